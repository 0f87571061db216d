/*
 * Connects the state runner to the scene, the stored progress and the game manager's events. Awake
 * builds the object chain, Start schedules Init, and Init subscribes to the events and starts the
 * first run; after that Update steps the runner. A lost life or a lost game comes back as an
 * event, which shows the screen and schedules a delayed restart through StartAt. The settings
 * record is the shared state: the handlers look up their scene collaborators in it on each use and
 * carry on without those that are absent.
 */
#include "story/state_machine/StateRunnerMono.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioSource.h"
#include "engine/media/VideoPlayer.h"
#include "engine/settings/MemorySettingsStore.h"
#include "engine/tween/TweenManager.h"
#include "game/IGameOverScreen.h"
#include "game/ILifeCountHandler.h"
#include "services/IVideoPlayer.h"

namespace StateMachine
{

using Engine::Input::Key;

namespace
{
constexpr float InitDelay = 0.5f;
constexpr float VolumeFadeSeconds = 5.0f;

// A losing or the final ending: a scene or photo sequence the story ends at.
bool IsEnding(const INode& node)
{
    using ::StateGraph::StateNodeType;
    auto ends = [](StateNodeType type)
    { return type == StateNodeType::End || type == StateNodeType::Finish; };
    // Only timeline and static photo nodes carry a type that can mark an ending, so a node of
    // another kind is recorded as an ordinary one.
    if (auto* timeline = dynamic_cast<const TimelineNode*>(&node))
        return ends(timeline->StateNodeType);
    if (auto* photos = dynamic_cast<const StaticPhotoNode*>(&node))
        return ends(photos->NodeType);
    return false;
}
} // namespace

void StateRunnerMono::Describe(Engine::Core::TypeSchema<StateRunnerMono>& s)
{
    // The three operations carry the same names that the Invoke calls below use for their delayed
    // calls.
    s.Field("_stateGraph", &StateRunnerMono::_stateGraph)
        .Field("_restartTimer", &StateRunnerMono::_restartTimer)
        .Field("_menuView", &StateRunnerMono::_menuView)
        .Operation("Init", &StateRunnerMono::Init)
        .Operation("RestartGame", &StateRunnerMono::RestartGame)
        .Operation("ResetGame", &StateRunnerMono::ResetGame);
    // The scene references of the processor factory, authored as members of the settings
    // record ("_nodeProcessorFactorySettings.VideoPlayer", ...). The game manager and the
    // settings store are not the scene's: the factory and the world give them.
    using Settings = NodeProcessorFactorySettings;
    // Binds a field that lies one level down: the first member pointer selects the settings
    // record, the second the reference inside it. The name and the member are given separately, so
    // both must be changed together.
    auto reference = [&s](const char* name, ComponentRef Settings::*member)
    {
        s.Field(std::string("_nodeProcessorFactorySettings.") + name,
                &StateRunnerMono::_nodeProcessorFactorySettings, member);
    };
    reference("VideoPlayer", &Settings::VideoPlayer);
    reference("AddressablesManager", &Settings::AddressablesManager);
    reference("DecisionsHandler", &Settings::DecisionsHandler);
    reference("GameOverHandler", &Settings::GameOverHandler);
    reference("LifeCountHandler", &Settings::LifeCountHandler);
    reference("CutHandler", &Settings::CutHandler);
    reference("StaticPhotoViewHandler", &Settings::StaticPhotoViewHandler);
    reference("TransitionAudioPlayer", &Settings::TransitionAudioPlayer);
    reference("TimelineNodeReferencesHandler", &Settings::TimelineNodeReferencesHandler);
    reference("TimelineManager", &Settings::TimelineManager);
}

void RegisterStateMachineComponents(Engine::Core::ComponentRegistry& registry)
{
    registry.Register<StateRunnerMono>("StateRunnerMono");
}

StateRunnerMono::StateRunnerMono(std::shared_ptr<::StateGraph::StateGraph> graph,
                                 NodeProcessorFactorySettings settings)
    : _nodeProcessorFactorySettings(std::move(settings)), _graph(std::move(graph))
{
}

StateRunnerMono::~StateRunnerMono() = default;

void StateRunnerMono::Missing(const std::string& what)
{
    // insert reports true only for a text not seen before, so each distinct message is logged once
    // per component. Without this, a lookup repeated at every key press or game over would log the
    // same line again and again.
    if (_reported.insert(what).second)
        Engine::Core::Log::Error("StateRunnerMono: " + what);
}

// Turns a scene reference into the interface a caller needs, or null when the reference is empty
// or its component does not implement T. Both cases are reported here, so callers only test for
// null and skip their step.
template <class T>
T* StateRunnerMono::Collaborator(const Engine::Core::Handle<Engine::Core::Component>& ref, const char* field)
{
    if (!ref)
    {
        Missing(std::string("no ") + field + " in the scene references; skipping it");
        return nullptr;
    }
    T* typed = dynamic_cast<T*>(ref.Get());
    if (!typed)
        Missing(std::string(field) + " " + ref->TypeName() +
                " does not offer what the driver needs; skipping it");
    return typed;
}

// Builds in order of dependency: graph, settings store, node factory, processor factory, runner,
// progress record. The store has to be settled before the processor factory receives the settings
// and before the progress record dereferences it.
void StateRunnerMono::Awake()
{
    // A graph passed to the constructor or to SetStateGraph takes precedence, and the source is
    // then not asked.
    if (!_graph)
    {
        // Without an authored reference the source's own story is played (the content
        // folder's graph, which is no catalog asset a scene file could name).
        if (auto* source = World().FindService<IStoryGraphSource>())
            _graph = source->LoadGraph(_stateGraph);
        else if (!_stateGraph.Reference.empty())
            Missing("no story graph source to load " + _stateGraph.Reference + " from");
    }
    if (!_graph)
    {
        Missing("no story graph assigned; the story cannot start");
        _cannotStartReason = _stateGraph.Reference.empty()
                                 ? "no story graph could be loaded"
                                 : "the story graph " + _stateGraph.Reference + " cannot be loaded";
        // An empty graph stands in so that the remaining objects can still be built. The reason is
        // kept until a start is attempted, where StartAt prefers it to the general message about a
        // missing start node.
        _graph = std::make_shared<::StateGraph::StateGraph>();
    }

    auto& settings = _nodeProcessorFactorySettings;
    if (!settings.SettingsStore)
        settings.SettingsStore = World().FindService<Engine::Settings::ISettingsStore>();
    if (!settings.SettingsStore)
    {
        Missing("no stored settings installed; progress is kept in memory only");
        // The settings take only a plain pointer, so the member owns the store. It is declared
        // before the factory and the progress record and is therefore destroyed after them.
        _fallbackStore = std::make_unique<Engine::Settings::MemorySettingsStore>();
        settings.SettingsStore = _fallbackStore.get();
    }
    const NodeProcessorBuilders* builders = World().FindService<NodeProcessorBuilders>();

    _nodeFactory = std::make_unique<StateGraphGraphNodeFactory>(_graph);
    _nodeProcessorFactory = std::make_unique<NodeProcessorFactory>(
        settings, builders ? *builders : NodeProcessorBuilders::Standard());
    // The runner keeps a reference to the processor factory, so the factory must be declared
    // before it in the class and outlive it.
    _stateRunner = std::make_unique<StateRunner>(*_nodeProcessorFactory);
    _storyMapProgress = std::make_unique<GameManagers::StoryMapProgress>(*settings.SettingsStore);
    // Runs inside the runner's Update before the processor enters the node, so a node counts as
    // reached even if it is not played to its end. Capturing this is enough here, as the runner
    // belongs to this component.
    _stateRunner->NodeEntered().Subscribe(
        [this](const NodePtr& node) { _storyMapProgress->RecordEntered(node->Name(), IsEnding(*node)); });
}

void StateRunnerMono::Start()
{
    if (!_keys)
        _keys = World().FindService<IKeyInput>();
    if (!_keys)
        Missing("no key input installed; the debug keys X, P and O are off");
    // Update already steps the runner during this delay; with no node handed over yet, the runner
    // returns without doing anything.
    Invoke("Init", InitDelay, [this] { Init(); });
}

// Has to run once per component: each call adds another set of subscriptions, and starting a node
// while a run is going makes the runner throw.
void StateRunnerMono::Init()
{
    if (!_stateRunner)
        return;
    auto* gameManager = GameManager();
    auto self = HandleTo(this);
    gameManager->Retry().Subscribe([this](const std::string& node) { Retry(node); });
    gameManager->Restart().Subscribe([this] { Restart(); });
    gameManager->Finished().Subscribe([this] { Finished(); });

    auto& settings = _nodeProcessorFactorySettings;
    if (auto* screen =
            Collaborator<GameManagers::IGameOverScreen>(settings.GameOverHandler, "GameOverHandler"))
    {
        if (auto* button = screen->DecisionButton())
            // The button belongs to another component and may outlive this one.
            button->Clicked().Subscribe(
                [self]
                {
                    if (auto* driver = self.Get())
                        driver->OnFinishButtonClicked();
                });
        else
            Missing("the game-over screen has no finish button; the finish screen cannot return to the menu");
    }

    // This check comes before the checkpoint is read, so that a lost game's checkpoint is not
    // taken up again. StartingNode applies the same rule without resetting anything.
    if (gameManager->StoredGameIsLost())
    {
        // The last life was lost and the game ended before the game-over timer reset the
        // progress: that game is over, so this one starts from the beginning with full lives.
        Engine::Core::Log::Info("lives spent, starting a new game");
        gameManager->ResetStoredProgress();
        if (auto* lives =
                Collaborator<GameManagers::ILifeCountHandler>(settings.LifeCountHandler, "LifeCountHandler"))
            lives->UpdateLifePoints(false, 0.0f);
    }
    const std::string checkpoint = gameManager->GetLatestCheckpoint();
    if (checkpoint.empty())
        Engine::Core::Log::Info("no checkpoint saved");
    StartAt(CheckpointOrStart(checkpoint));
}

// Must arrive at the same node as Init, so a change to the choice there belongs here too. A lost
// game counts as having no checkpoint, because Init would reset it first.
NodePtr StateRunnerMono::StartingNode() const
{
    GameManagers::GameManager* gameManager = GameManager();
    if (!_stateRunner || !_nodeFactory || !gameManager)
        return nullptr;
    const std::string checkpoint = gameManager->StoredGameIsLost() ? "" : gameManager->GetLatestCheckpoint();
    // Compares names in the graph directly instead of going through CheckpointOrStart, which logs
    // a warning for an unknown name. A checkpoint without a match falls through to the first node.
    if (!checkpoint.empty() && _nodeFactory->StateGraph)
        for (const auto& node : _nodeFactory->StateGraph->Nodes())
            if (node && node->Name() == checkpoint)
                return _nodeFactory->GetNode(node.get());
    return _nodeFactory->GetFirstNode();
}

// May return null when the story has no first node; StartAt turns that into a report.
NodePtr StateRunnerMono::CheckpointOrStart(const std::string& checkpoint)
{
    if (checkpoint.empty())
        return _nodeFactory->GetFirstNode();
    if (NodePtr node = _nodeFactory->GetNode(checkpoint))
        return node;
    // The story was edited or updated since the checkpoint was saved. Starting over beats a
    // story that never starts; the lives are kept, and the next checkpoint passed replaces it.
    Engine::Core::Log::Info("Warning: the saved checkpoint " + checkpoint +
                            " is no longer in the story; starting from the beginning (the lives stay)");
    return _nodeFactory->GetFirstNode();
}

// The common way into the runner for first starts and restarts. A null node is reported here
// because the runner would throw on it. The previous run must have ended by now, or the runner
// refuses the new one.
void StateRunnerMono::StartAt(const NodePtr& node)
{
    if (!node)
    {
        CannotStart(_cannotStartReason.empty() ? "the story has no start node" : _cannotStartReason);
        return;
    }
    _stateRunner->Start(node);
}

void StateRunnerMono::CannotStart(const std::string& reason)
{
    // The flag is not cleared again, so later restart attempts that fail neither log nor notify
    // the listener a second time.
    if (_cannotStartReported)
        return;
    _cannotStartReported = true;
    Engine::Core::Log::Error("The story cannot start: " + reason);
    if (auto* listener = World().FindService<IStoryStartFailureListener>())
        listener->StoryCannotStart(reason);
}

void StateRunnerMono::Update()
{
    if (!_stateRunner)
        return;
    // The runner steps before the keys are read, so a skip applies to the node entered in this
    // same frame.
    _stateRunner->Update();
    if (!_keys)
        return;
    if (_keys->GetKeyUp(Key::X))
    {
        _stateRunner->SkipCurrentNode();
        // An injected clearer replaces the world's tween library altogether. The clearing also
        // happens when the skip had nothing to do, for example with no node playing.
        if (_clearCachedTweens)
            _clearCachedTweens();
        else
            Engine::Tween::Tweens(World()).ClearCachedTweens();
    }
    if (_keys->GetKeyUp(Key::P))
    {
        if (auto* video = Collaborator<Timeline::IVideoPlayer>(_nodeProcessorFactorySettings.VideoPlayer,
                                                               "VideoPlayer"))
            video->Pause();
        World().Clock().SetTimeScale(0.0f);
    }
    if (_keys->GetKeyUp(Key::O))
    {
        if (auto* video = Collaborator<Timeline::IVideoPlayer>(_nodeProcessorFactorySettings.VideoPlayer,
                                                               "VideoPlayer"))
            video->Play();
        // Sets normal speed, not the scale that was in force before the pause.
        World().Clock().SetTimeScale(1.0f);
    }
}

// Asked anew at each game over. With a game-over screen its own timer decides; without one the
// authored value applies, 3 seconds by default.
float StateRunnerMono::GameOverDelay()
{
    if (auto* screen = Collaborator<GameManagers::IGameOverScreen>(
            _nodeProcessorFactorySettings.GameOverHandler, "GameOverHandler"))
        return screen->GameOverTimer();
    return _restartTimer;
}

// Answers a lost life: shows the lives that remain, remembers where to resume and schedules the
// replay. RestartGame reads _checkpointNode only when the delay is over, so a later change to it
// decides the node; an empty name leads to the start of the story.
void StateRunnerMono::Retry(const std::string& node)
{
    auto& settings = _nodeProcessorFactorySettings;
    auto* gameManager = GameManager();
    if (auto* screen =
            Collaborator<GameManagers::IGameOverScreen>(settings.GameOverHandler, "GameOverHandler"))
        screen->ShowScreen(gameManager->GetCurrentLifePoints());
    _checkpointNode = node;
    if (auto* lives =
            Collaborator<GameManagers::ILifeCountHandler>(settings.LifeCountHandler, "LifeCountHandler"))
        lives->UpdateLifePoints(true, gameManager->AudioDelay());
    Invoke("RestartGame", GameOverDelay(), [this] { RestartGame(); });
}

// Answers the loss of the last life, hence the fixed 0 on the screen. The stored progress is
// untouched until ResetGame runs after the delay; if the game closes before that, Init finds the
// lost game at the next launch and resets it.
void StateRunnerMono::Restart()
{
    auto& settings = _nodeProcessorFactorySettings;
    _checkpointNode.clear();
    if (auto* screen =
            Collaborator<GameManagers::IGameOverScreen>(settings.GameOverHandler, "GameOverHandler"))
        screen->ShowScreen(0);
    if (auto* lives =
            Collaborator<GameManagers::ILifeCountHandler>(settings.LifeCountHandler, "LifeCountHandler"))
        lives->UpdateLifePoints(true, GameManager()->AudioDelay());
    Invoke("ResetGame", GameOverDelay(), [this] { ResetGame(); });
}

// Replays from the remembered node and leaves the stored progress alone, unlike ResetGame.
void StateRunnerMono::RestartGame()
{
    if (!_stateRunner)
        return;
    StartAt(CheckpointOrStart(_checkpointNode));
}

void StateRunnerMono::ResetGame()
{
    if (!_stateRunner)
        return;
    // Cleared before the new run starts, so that progress saved by the new run is not wiped. The
    // first node is taken directly, whatever _checkpointNode holds.
    GameManager()->ResetStoredProgress();
    StartAt(_nodeFactory->GetFirstNode());
}

void StateRunnerMono::Finished()
{
    if (auto* screen = Collaborator<GameManagers::IGameOverScreen>(
            _nodeProcessorFactorySettings.GameOverHandler, "GameOverHandler"))
        screen->ShowFinishScreen();
    // The sound fades to silence over 5 seconds behind the finish screen; OnFinishButtonClicked
    // brings it back.
    FadeVideoVolume(0.0f, VolumeFadeSeconds);
}

void StateRunnerMono::RestartAfterCompletion()
{
    _checkpointNode.clear();
    if (auto* lives = Collaborator<GameManagers::ILifeCountHandler>(
            _nodeProcessorFactorySettings.LifeCountHandler, "LifeCountHandler"))
        lives->UpdateLifePoints(false, 0.0f);
    Invoke("RestartGame", 1.0f, [this] { RestartGame(); });
}

void StateRunnerMono::OnFinishButtonClicked()
{
    auto* screen = Collaborator<GameManagers::IGameOverScreen>(_nodeProcessorFactorySettings.GameOverHandler,
                                                               "GameOverHandler");
    if (screen)
        if (auto* button = screen->DecisionButton())
            button->DisableButton();
    // Undoes the fade from Finished. Without it the video's sound would stay at 0 in the next
    // playthrough.
    FadeVideoVolume(1.0f, VolumeFadeSeconds);
    if (screen)
        screen->HideScreen();
    // The empty reference is tested before Collaborator is called, which would only report it and
    // leave the player on a closed screen.
    if (!_menuView)
    {
        // A scene without the in-game menu has no main menu to return to: the player still
        // gets a way on, a new playthrough.
        Engine::Core::Log::Error(
            "StateRunnerMono: no in-game menu to return to; the story starts again from the beginning");
        ResetGame();
        return;
    }
    if (auto* menu = Collaborator<IMenuView>(_menuView, "MenuView"))
        menu->ReturnToMainMenu();
}

void StateRunnerMono::FadeVideoVolume(float target, float seconds)
{
    // An injected fader takes over completely, so neither the video player nor its audio output is
    // looked up.
    if (_fadeVideoVolume)
    {
        _fadeVideoVolume(target, seconds);
        return;
    }
    // The engine player's audio output: the source it feeds, else one beside it.
    auto* video =
        Collaborator<Timeline::IVideoPlayer>(_nodeProcessorFactorySettings.VideoPlayer, "VideoPlayer");
    Engine::Media::VideoPlayer* engine = video ? video->EngineVideoPlayer() : nullptr;
    Engine::Media::AudioSource* output = engine ? engine->GetTargetAudioSource(0) : nullptr;
    if (!output && engine)
        output = engine->GetComponent<Engine::Media::AudioSource>();
    if (!output)
    {
        // A missing video player has already been reported by Collaborator; this message covers a
        // player that is there but offers no output.
        if (video)
            Missing("the video player has no audio output to fade");
        return;
    }
    // The fade runs on after this call returns, so its getter and setter hold a handle to the
    // source and not a local pointer.
    Engine::Core::Handle<Engine::Media::AudioSource> source = output->HandleTo(output);
    Engine::Tween::Tweens(World()).To<float>(
        source, [source] { return source->Volume(); }, [source](float v) { source->SetVolume(v); }, target,
        seconds);
}

void StateRunnerMono::OnDestroy()
{
    // The factory is null if Awake has not run. Only processors that implement IDisposable need
    // this step, and it happens while the factory still exists.
    if (!_nodeProcessorFactory)
        return;
    for (INodeProcessor* processor : _nodeProcessorFactory->GetAllNodeProcessors())
        if (auto* disposable = dynamic_cast<IDisposable*>(processor))
            disposable->Dispose();
}

} // namespace StateMachine
