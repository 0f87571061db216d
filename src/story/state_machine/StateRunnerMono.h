#pragma once
// The scene component that plays the story: builds the node converter, the processor factory
// (with the game manager and processors) and the state runner when it is created, starts at
// the saved checkpoint or the beginning 0.5 s after start-up, steps the runner every frame,
// and answers the game manager: game-over screen and replay after a lost life, reset and
// restart after the last one, finish screen after the final ending. Debug keys: X skips the
// current scene, P pauses, O resumes.
//
// Collaborators the scene leaves empty are reported with one error line each and skipped.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/settings/ISettingsStore.h"
#include "game/GameManager.h"
#include "game/StoryMapProgress.h"
#include "services/PlaythroughInterfaces.h"
#include "story/graph/GraphNodeFactory.h"
#include "story/state_machine/NodeProcessorFactory.h"
#include "story/state_machine/StateRunner.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace StateMachine
{

class StateRunnerMono : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<StateRunnerMono>& s);

    StateRunnerMono() = default;
    StateRunnerMono(std::shared_ptr<::StateGraph::StateGraph> graph, NodeProcessorFactorySettings settings);
    ~StateRunnerMono() override;

    // Scene set-up, before the component awakes.
    void SetStateGraph(std::shared_ptr<::StateGraph::StateGraph> graph) { _graph = std::move(graph); }
    NodeProcessorFactorySettings& FactorySettings() { return _nodeProcessorFactorySettings; }
    void SetMenuView(Engine::Core::Handle<Engine::Core::Component> menuView)
    {
        _menuView = std::move(menuView);
    }

    // Replaceable collaborators; by default the world's services are used where installed,
    // the world's tweening library clears its cached tweens (the X key) and fades the volume
    // of the video player's audio output.
    void SetKeyInput(const IKeyInput* keys) { _keys = keys; }
    void SetTweenCacheClearer(std::function<void()> clear) { _clearCachedTweens = std::move(clear); }
    // Fades the volume of the video player's audio output to `target` over `seconds`.
    void SetVideoVolumeFader(std::function<void(float target, float seconds)> fade)
    {
        _fadeVideoVolume = std::move(fade);
    }

    // Inspection
    StateRunner* Runner() const { return _stateRunner.get(); }
    IGraphNodeFactory* NodeFactory() const { return _nodeFactory.get(); }
    INodeProcessorFactory* ProcessorFactory() const { return _nodeProcessorFactory.get(); }
    GameManagers::GameManager* GameManager() const { return _nodeProcessorFactorySettings.GameManager.get(); }
    const std::string& CheckpointNode() const { return _checkpointNode; }
    // The node the story starts at when Init runs: the stored checkpoint's, else the start
    // node; null when it cannot start. Logs nothing, so what is prepared for it ahead (its
    // clip during the start delay) leaves the start's log lines as they are.
    NodePtr StartingNode() const;
    // The nodes and endings reached across playthroughs (the story map's record).
    GameManagers::StoryMapProgress* StoryMapProgress() const { return _storyMapProgress.get(); }

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // Scheduled by name on game time.
    void Init();
    void RestartGame();
    void ResetGame();

private:
    void Retry(const std::string& node);
    void Restart();
    void Finished();
    void RestartAfterCompletion();
    void OnFinishButtonClicked();
    void StartAt(const NodePtr& node);
    // The node saved under `checkpoint`, or the start node when none is saved or the saved
    // one is no longer in the story (a warning names it; the lives stay as they are).
    NodePtr CheckpointOrStart(const std::string& checkpoint);
    void CannotStart(const std::string& reason);

    template <class T>
    T* Collaborator(const Engine::Core::Handle<Engine::Core::Component>& ref, const char* field);
    void Missing(const std::string& what);
    void FadeVideoVolume(float target, float seconds);
    float GameOverDelay();

    // Authored
    Engine::Core::AssetRef _stateGraph;
    NodeProcessorFactorySettings _nodeProcessorFactorySettings;
    // Used as the replay delay when the scene has no game-over screen to take it from.
    float _restartTimer = 3.0f;
    Engine::Core::Handle<Engine::Core::Component> _menuView;

    // Built when created
    std::shared_ptr<::StateGraph::StateGraph> _graph;
    std::unique_ptr<Engine::Settings::ISettingsStore> _fallbackStore;
    std::unique_ptr<StateGraphGraphNodeFactory> _nodeFactory;
    std::unique_ptr<NodeProcessorFactory> _nodeProcessorFactory;
    std::unique_ptr<StateRunner> _stateRunner;
    std::unique_ptr<GameManagers::StoryMapProgress> _storyMapProgress;
    std::string _checkpointNode;

    const IKeyInput* _keys = nullptr;
    std::function<void()> _clearCachedTweens;
    std::function<void(float, float)> _fadeVideoVolume;
    std::set<std::string> _reported;
    std::string _cannotStartReason; // set when the graph could not be loaded
    bool _cannotStartReported = false;
};

// Registers the state machine's scene components.
void RegisterStateMachineComponents(Engine::Core::ComponentRegistry& registry);

} // namespace StateMachine
