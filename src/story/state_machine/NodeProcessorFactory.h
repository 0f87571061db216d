#pragma once
// Finds the processor for a runtime node, by the node's exact class. The factory builds the
// game manager of the playthrough and the processors from the scene references in
// NodeProcessorFactorySettings; each processor library adds a builder for its node kind.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/settings/ISettingsStore.h"
#include "game/GameManager.h"
#include "story/graph/RuntimeNodes.h"
#include "story/state_machine/NodeProcessor.h"

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

namespace StateMachine
{

class INodeProcessorFactory
{
public:
    virtual ~INodeProcessorFactory() = default;
    virtual bool TryGetNodeProcessor(const INode& node, INodeProcessor*& processor) = 0;
    // In registration order: timeline, decision, cut, memory-release, photo.
    virtual std::vector<INodeProcessor*> GetAllNodeProcessors() = 0;
};

using ComponentRef = Engine::Core::Handle<Engine::Core::Component>;

// The scene references the processors are built from, filled in the scene. The components
// are held weakly and cast by each processor to the interface it asks for.
struct NodeProcessorFactorySettings
{
    ComponentRef VideoPlayer;
    ComponentRef AddressablesManager;
    ComponentRef DecisionsHandler;
    ComponentRef GameOverHandler;
    ComponentRef LifeCountHandler;
    ComponentRef CutHandler;
    // Not from the scene: the factory puts the game manager it creates here.
    std::shared_ptr<GameManagers::GameManager> GameManager;
    ComponentRef StaticPhotoViewHandler;
    ComponentRef TransitionAudioPlayer;
    ComponentRef TimelineNodeReferencesHandler;
    ComponentRef TimelineManager;
    // The stored settings the game manager keeps progress in; must outlive the factory.
    Engine::Settings::ISettingsStore* SettingsStore = nullptr;
};

// How a processor for one node kind is made from the settings (after the game manager).
struct NodeProcessorBuilder
{
    std::type_index NodeType;
    std::function<std::shared_ptr<INodeProcessor>(NodeProcessorFactorySettings&)> Build;
};

// The builders a factory runs, kept in the order of the node kinds (timeline, decision,
// cut, memory-release, photo; other kinds after them in the order added).
class NodeProcessorBuilders
{
public:
    template <class TNode>
    void Add(std::function<std::shared_ptr<INodeProcessor>(NodeProcessorFactorySettings&)> build)
    {
        Add(NodeProcessorBuilder{std::type_index(typeid(TNode)), std::move(build)});
    }
    // A second builder for a kind replaces the first.
    void Add(NodeProcessorBuilder builder);
    const std::vector<NodeProcessorBuilder>& All() const { return _builders; }

    // The process-wide list each processor library adds its builder to.
    static NodeProcessorBuilders& Standard();

private:
    std::vector<NodeProcessorBuilder> _builders;
};

class NodeProcessorFactory : public INodeProcessorFactory
{
public:
    inline static const std::string InitialCheckpointName = "";

    // Creates the game manager ("CHECKPOINT", "", "LIVES", 3) over settings.SettingsStore,
    // stores it in settings.GameManager and as the lives display's manager, then builds the
    // processors. A null store raises an argument-null error.
    NodeProcessorFactory(NodeProcessorFactorySettings& settings,
                         const NodeProcessorBuilders& builders = NodeProcessorBuilders::Standard());

    bool TryGetNodeProcessor(const INode& node, INodeProcessor*& processor) override;
    std::vector<INodeProcessor*> GetAllNodeProcessors() override;

    // Registers (or replaces) the processor for nodes of exactly class TNode.
    template <class TNode> void Register(std::shared_ptr<INodeProcessor> processor)
    {
        Register(std::type_index(typeid(TNode)), std::move(processor));
    }
    void Register(std::type_index nodeType, std::shared_ptr<INodeProcessor> processor);

    NodeProcessorFactorySettings& Settings;

private:
    std::vector<std::pair<std::type_index, std::shared_ptr<INodeProcessor>>> _nodeProcessors;
};

} // namespace StateMachine
