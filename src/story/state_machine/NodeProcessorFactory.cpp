/*
 * Keeps an ordered list of processor builders and, from it, a table of processors looked up by
 * node class. Constructing a factory creates the game manager, runs each builder once and
 * registers what it returns. The builder list is read only then, so a builder added later does not
 * reach an existing factory.
 */
#include "story/state_machine/NodeProcessorFactory.h"

#include "engine/core/Errors.h"
#include "game/ILifeCountHandler.h"
#include "story/graph/NodeKinds.h"

#include <algorithm>
#include <array>

namespace StateMachine
{

namespace
{
// A type not found in the table keeps the table's size as its rank, which places it behind kinds
// of smaller rank.
int KindRank(std::type_index type)
{
    int rank = static_cast<int>(std::tuple_size_v<decltype(StoryGraph::NodeKinds)>);
    StoryGraph::AnyNodeKind(
        [&](const auto& kind)
        {
            if (type != std::type_index(typeid(typename std::decay_t<decltype(kind)>::Runtime)))
                return false;
            rank = kind.ProcessorRank;
            return true;
        });
    return rank;
}
} // namespace

void NodeProcessorBuilders::Add(NodeProcessorBuilder builder)
{
    if (!builder.Build)
        throw Engine::Core::ArgumentNullException("builder");
    for (auto& existing : _builders)
        if (existing.NodeType == builder.NodeType)
        {
            existing = std::move(builder);
            return;
        }
    const int rank = KindRank(builder.NodeType);
    // Inserting before the first greater rank keeps equal ranks in the order they were added.
    auto at = std::find_if(_builders.begin(), _builders.end(),
                           [&](const NodeProcessorBuilder& b) { return KindRank(b.NodeType) > rank; });
    _builders.insert(at, std::move(builder));
}

NodeProcessorBuilders& NodeProcessorBuilders::Standard()
{
    // Created on the first call, so static initializers in other files can add builders whatever
    // order they run in.
    static NodeProcessorBuilders builders;
    return builders;
}

NodeProcessorFactory::NodeProcessorFactory(NodeProcessorFactorySettings& settings,
                                           const NodeProcessorBuilders& builders)
    : Settings(settings)
{
    if (!settings.SettingsStore)
        throw Engine::Core::ArgumentNullException("SettingsStore");
    auto gameManager = std::make_shared<GameManagers::GameManager>(
        *settings.SettingsStore, GameManagers::GameManager::CheckpointKey, InitialCheckpointName,
        GameManagers::GameManager::LivesKey, GameManagers::GameManager::StartingLives);
    // Must be set before the loop below, since the builders receive these settings.
    settings.GameManager = gameManager;
    GameManagers::ILifeCountHandler::SetSharedGameManager(gameManager);
    for (auto& builder : builders.All())
        if (auto processor = builder.Build(settings))
            Register(builder.NodeType, std::move(processor));
}

void NodeProcessorFactory::Register(std::type_index nodeType, std::shared_ptr<INodeProcessor> processor)
{
    if (!processor)
        throw Engine::Core::ArgumentNullException("processor");
    for (auto& [type, existing] : _nodeProcessors)
        if (type == nodeType)
        {
            // Replacing in place keeps the kind's position in GetAllNodeProcessors.
            existing = std::move(processor);
            return;
        }
    _nodeProcessors.emplace_back(nodeType, std::move(processor));
}

bool NodeProcessorFactory::TryGetNodeProcessor(const INode& node, INodeProcessor*& processor)
{
    // Takes the object's runtime class, so a node of a class derived from a registered one is not
    // found.
    const std::type_index type(typeid(node));
    for (auto& [registered, p] : _nodeProcessors)
        if (registered == type)
        {
            // Borrowed pointer: the factory's table holds the ownership, so do not keep it past a
            // replacement or the factory's life.
            processor = p.get();
            return true;
        }
    processor = nullptr;
    return false;
}

std::vector<INodeProcessor*> NodeProcessorFactory::GetAllNodeProcessors()
{
    std::vector<INodeProcessor*> result;
    for (auto& [type, p] : _nodeProcessors)
        result.push_back(p.get());
    return result;
}

} // namespace StateMachine
