#include "app/StoryRuntime.h"

#include "content/AddressableAsyncLoader.h"
#include "content/ContentComponents.h"
#include "content/StoryLanguage.h"
#include "content/StoryServices.h"

#include "engine/assets/AssetSystem.h"
#include "engine/assets/Catalog.h"
#include "engine/assets/RemoteCatalog.h"
#include "engine/core/Log.h"
#include "engine/core/Registry.h"
#include "engine/input/InputState.h"
#include "engine/media/AudioBackend.h"
#include "engine/media/MediaComponents.h"
#include "engine/media/VideoPlayer.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/render/Components.h"
#include "engine/render/VideoMaterialBinding.h"
#include "engine/scene/SceneManager.h"
#include "engine/settings/SqliteSettingsStore.h"
#include "engine/timeline/TimelineDirector.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/UiComponents.h"
#include "interaction/InteractionComponents.h"
#include "shell/AddressablesPreloader.h"
#include "shell/ShellComponents.h"
#include "story/graph/StateGraph.h"
#include "story/state_machine/InputStateKeyInput.h"
#include "story/state_machine/StateRunnerMono.h"
#include "timeline/ClipBindings.h"
#include "timeline/TimelineComponents.h"
#include "timeline/TimelineNodeProcessor.h"
#include "views/decisions/DecisionComponents.h"
#include "views/interludes/InterludeComponents.h"
#include "views/overlays/OverlayComponents.h"
#include "views/screens/ScreenComponents.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace App
{

using namespace Engine;
namespace fs = std::filesystem;

void RegisterAllComponents()
{
    auto& registry = Core::ComponentRegistry::Instance();
    Render::RegisterRenderComponents(registry);
    Physics::RegisterPhysicsComponents(registry);
    Ui::RegisterUiComponents(registry);
    Media::RegisterMediaComponents(registry);
    Engine::Timeline::RegisterTimelineDirectorComponents(registry);
    ::Timeline::RegisterTimelineComponents(registry);
    StateMachine::RegisterStateMachineComponents(registry);
    Interaction::RegisterInteractionComponents(registry);
    Views::RegisterOverlayComponents(registry);
    Views::RegisterDecisionComponents(registry);
    Views::RegisterScreenComponents(registry);
    Views::RegisterInterludeComponents(registry);
    Nardel::Addressables::RegisterContentComponents(registry);
    Shell::RegisterShellComponents(registry);
    Render::RegisterVideoMaterialBinding(registry);
    ::Timeline::RegisterClipBindingComponents(registry);
    // The story's node processors, built by the playthrough driver's factory.
    static const bool processorsRegistered = []
    {
        ::Timeline::RegisterTimelineNodeProcessor();
        Views::RegisterDecisionNodeProcessor(StateMachine::NodeProcessorBuilders::Standard());
        Nardel::Addressables::RegisterContentNodeProcessors(StateMachine::NodeProcessorBuilders::Standard());
        Views::RegisterInterludeNodeProcessors(StateMachine::NodeProcessorBuilders::Standard());
        return true;
    }();
    (void)processorsRegistered;
}

fs::path DataFolder(const PlayerOptions& options)
{
    if (!options.DataDir.empty())
        return options.DataDir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / "storyplayer";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "storyplayer";
    return fs::current_path() / ".storyplayer";
}

namespace
{
std::unique_ptr<Settings::ISettingsStore> OpenSettings(const PlayerOptions& options)
{
    const fs::path folder = DataFolder(options);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw std::runtime_error("Cannot create the data folder " + folder.string() + ": " + error.message());
    const fs::path file = folder / "settings.db";
    if (options.ResetProgress)
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(file.string() + suffix, error);
        Core::Log::Info("Stored progress reset");
    }
    return Settings::SqliteSettingsStore::OpenOrRecreate(file.string());
}
} // namespace

StoryRuntime::StoryRuntime(Core::World& world, const PlayerOptions& options) : _world(world)
{
    RegisterAllComponents();
    Tween::Tweens(world);
    Physics::Physics::Install(world);

    const fs::path content = options.Content;
    const fs::path catalogFile = content / "catalog.json";
    if (!options.ContentUrl.empty())
    {
        Assets::CatalogParseResult catalog = Assets::FetchCatalog(options.ContentUrl);
        if (!catalog.Ok())
        {
            for (const auto& e : catalog.Errors)
                Core::Log::Error(e.ToString());
            throw std::runtime_error("The catalog of " + options.ContentUrl + " cannot be used");
        }
        Core::Log::Info("content from " + options.ContentUrl);
        Assets::AssetSystemOptions assetOptions;
        assetOptions.ContentRoot = content.string();
        assetOptions.CacheRoot = (DataFolder(options) / "cache").string();
        assetOptions.BaseUrl = options.ContentUrl;
        assetOptions.LocalOnly = false;
        _assets = std::make_unique<Assets::AssetSystem>(world, std::move(*catalog.Value), assetOptions);
        world.SetService<Assets::AssetSystem>(_assets.get());
    }
    else if (fs::exists(catalogFile))
    {
        Assets::CatalogParseResult catalog = Assets::LoadCatalogFile(catalogFile.string());
        if (!catalog.Ok())
        {
            for (const auto& e : catalog.Errors)
                Core::Log::Error(e.ToString());
            throw std::runtime_error("The catalog " + catalogFile.string() + " cannot be used");
        }
        Assets::AssetSystemOptions assetOptions;
        assetOptions.ContentRoot = content.string();
        assetOptions.CacheRoot = (DataFolder(options) / "cache").string();
        assetOptions.BaseUrl = "file://" + fs::absolute(content).string();
        assetOptions.LocalOnly = true;
        // The main scene opens once the story's small media is in: more workers check and
        // decode it side by side (the demo's about 70 sounds, sprites and timelines).
        assetOptions.WorkerThreads =
            static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
        _assets = std::make_unique<Assets::AssetSystem>(world, std::move(*catalog.Value), assetOptions);
        world.SetService<Assets::AssetSystem>(_assets.get());
    }
    _scenes = std::make_unique<Scene::SceneManager>(world, _assets.get());
    world.SetService<Scene::SceneManager>(_scenes.get());
    if (fs::is_directory(content / "scenes"))
        _scenes->AddSceneFolder(content / "scenes");
    _hasStory = fs::exists(content / "scenes" / (std::string(MainSceneName) + ".scene.json"));
    _hasStartScene = fs::exists(content / "scenes" / (std::string(StartSceneName) + ".scene.json"));

    if (auto* input = world.FindService<Input::InputState>())
    {
        _keys = std::make_unique<StateMachine::InputStateKeyInput>(*input);
        world.SetService<StateMachine::IKeyInput>(_keys.get());
    }
    _lookahead = std::make_unique<Nardel::Addressables::ClipLookaheadSettings>();
    _lookahead->Enabled = !options.NoLookahead;
    world.SetService<Nardel::Addressables::ClipLookaheadSettings>(_lookahead.get());
    if (options.NoLookahead)
        Core::Log::Info("Lookahead off: each scene's video opens when its node asks for it");
    _services = std::make_unique<Content::StoryServices>(world, _assets.get(), content);
    world.SetService<Shell::IStoryMediaState>(this);
    // A scene opened before its story's media is in memory would find nothing to play.
    _services->Preload(
        [this]
        {
            Core::Log::Info("Story media loaded");
            if (_openWhenLoaded)
                LoadScene(_sceneToOpen);
            _openWhenLoaded = false;
        });
    // The stored settings (10-20 ms: the store syncs its files to disk as it opens) and the
    // story's language come while the workers read the media; both are in before any scene,
    // whose texts take their language when their components wake.
    _settings = OpenSettings(options);
    world.SetService<Settings::ISettingsStore>(_settings.get());
    _localizer = Content::LoadStoryLanguage(content, _assets.get(),
                                            Content::ChosenLanguage(options.Language, _settings.get()));
    world.SetService<Lang::Localizer>(_localizer.get());
}

void StoryRuntime::LoadScene(const std::string& name)
{
    Core::Log::Info("load scene " + name);
    _sceneLoad = _scenes->LoadScene(name);
    _sceneLoad->OnCompleted(
        [name, done = _onSceneOpened](Assets::Operation& operation)
        {
            if (operation.Succeeded())
                Core::Log::Info("scene " + name + " loaded");
            if (done)
                done(operation);
        });
}

void StoryRuntime::OpenScene(const std::string& name, std::function<void(Assets::Operation&)> onCompleted)
{
    _sceneToOpen = name;
    _onSceneOpened = std::move(onCompleted);
    if (_services->Preloaded())
        LoadScene(name);
    else
        _openWhenLoaded = true;
}

bool StoryRuntime::StoryMediaLoaded() const
{
    return _services && _services->Preloaded();
}

std::string StoryRuntime::Title() const
{
    if (_services && _services->Graph() && !_services->Graph()->Title().empty())
        return _services->Graph()->Title();
    return _assets ? _assets->GetCatalog().Title() : std::string();
}

bool StoryRuntime::ContentPending() const
{
    return PendingContent() != nullptr;
}

const char* StoryRuntime::PendingContent() const
{
    if (!_services->Preloaded())
        return "the story's media";
    // Also the loads the start screen and the menu ask the scene manager for, and the first
    // scene a run opens by name: the story's media no longer take longer than that scene, so
    // game time that ran during its load would be however long the machine took.
    if ((_sceneLoad && !_sceneLoad->IsDone()) || _scenes->IsLoading())
        return "a scene";
    // A node entered before its still or photos arrived waits for them, as for its clip.
    if (_services->Pictures().NeededPending())
        return "a node's pictures";
    for (Core::Scene* scene : _world.Scenes())
    {
        for (auto* loader : scene->FindComponents<Nardel::Addressables::AddressableAsyncLoader>(true))
        {
            // Not the clips prepared ahead: a scene asking for one still on its way waits as for
            // any load, so holding for them would only shift real-time waits (a decision's)
            // against game time by however long the machine takes.
            if (loader->IsLoadingVideo() || loader->IsLoadingChapter())
                return "a scene's video or chapter";
            // Except the first node's: no choice comes before it, so its clip prepared during
            // the start delay is the first scene's own load.
            if (loader->IsPreparingStartClip())
                return "the first scene's video";
        }
        for (auto* player : scene->FindComponents<Media::VideoPlayer>(true))
            if (player->IsPreparing())
                return "a video preparing";
        // A chapter downloading on the start screen: its length is the network's, not the game's.
        for (auto* widget : scene->FindComponents<Shell::AddressablesPreloader>(true))
        {
            if (const auto& download = widget->DownloadOperation(); download && !download->IsDone())
                return "a chapter download";
            if (widget->IsAskingSize())
                return "a chapter's size";
        }
    }
    return nullptr;
}

bool StoryRuntime::InputScriptHeld() const
{
    if (!ContentPending())
        return false;
    // While the game is paused by something else (the menu), a load may itself wait for game
    // time: a scripted key must still be able to resume the game, or both would wait for ever.
    return _world.Clock().TimeScale() != 0.0f;
}

void StoryRuntime::HoldClockWhileLoading()
{
    // A fixed-step run goes faster than the workers that load content: without the hold, how
    // many frames a load takes would depend on the machine. While anything loads the game
    // clock stands still, so every load ends one frame step after it began, in game time.
    const char* waitingFor = PendingContent();
    const bool pending = waitingFor != nullptr;
    Core::Clock& clock = _world.Clock();
    if (pending && !_holding)
    {
        Core::Log::Debug(std::string("clock held while loading ") + waitingFor);
        _holding = true;
        clock.SetHeld(true);
    }
    else if (!pending && _holding)
    {
        Core::Log::Debug("clock released");
        _holding = false;
        clock.SetHeld(false);
    }
    if (pending)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // let the workers run
}

StoryRuntime::~StoryRuntime()
{
    // A story replaced while it loads (--watch) leaves no hold on the world's clock behind.
    if (_holding)
        _world.Clock().SetHeld(false);
    // Scenes go before the services their components use.
    for (Core::Scene* scene : _world.Scenes())
        _world.UnloadScene(*scene);
    if (_world.FindService<Shell::IStoryMediaState>() == this)
        _world.SetService<Shell::IStoryMediaState>(nullptr);
    _services.reset();
    if (_keys && _world.FindService<StateMachine::IKeyInput>() == _keys.get())
        _world.SetService<StateMachine::IKeyInput>(nullptr);
    _world.SetService<Scene::SceneManager>(nullptr);
    if (_world.FindService<Nardel::Addressables::ClipLookaheadSettings>() == _lookahead.get())
        _world.SetService<Nardel::Addressables::ClipLookaheadSettings>(nullptr);
    _world.SetService<Assets::AssetSystem>(nullptr);
    _world.SetService<Settings::ISettingsStore>(nullptr);
    _world.SetService<Lang::Localizer>(nullptr);
}

bool StoryRuntime::OpenMainScene()
{
    if (!_hasStory)
        return false;
    OpenScene(MainSceneName, nullptr);
    return true;
}

} // namespace App
