#include "app/StoryRuntime.h"

#include "engine/assets/AssetSystem.h"
#include "engine/assets/Catalog.h"
#include "engine/core/Log.h"
#include "engine/core/Registry.h"
#include "engine/media/AudioBackend.h"
#include "engine/media/MediaComponents.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/render/Components.h"
#include "engine/scene/SceneManager.h"
#include "engine/settings/SqliteSettingsStore.h"
#include "engine/timeline/TimelineDirector.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/UiComponents.h"
#include "interaction/InteractionComponents.h"
#include "story/state_machine/StateRunnerMono.h"
#include "timeline/TimelineMediaComponents.h"
#include "views/overlays/FadeableElement.h"

#include <cstdlib>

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
    Engine::Timeline::RegisterTimelineComponents(registry);
    ::Timeline::RegisterTimelineMediaComponents(registry);
    StateMachine::RegisterStateMachineComponents(registry);
    Interaction::RegisterInteractionComponents(registry);
    Views::RegisterOverlayComponents(registry);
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
    Media::InstallDefaultAudio(world);
    _settings = OpenSettings(options);
    world.SetService<Settings::ISettingsStore>(_settings.get());

    const fs::path content = options.Content;
    const fs::path catalogFile = content / "catalog.json";
    if (fs::exists(catalogFile))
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
        _assets = std::make_unique<Assets::AssetSystem>(world, std::move(*catalog.Value), assetOptions);
        world.SetService<Assets::AssetSystem>(_assets.get());
    }
    _scenes = std::make_unique<Scene::SceneManager>(world, _assets.get());
    world.SetService<Scene::SceneManager>(_scenes.get());
    if (fs::is_directory(content / "scenes"))
        _scenes->AddSceneFolder(content / "scenes");
    _hasStory = fs::exists(content / "scenes" / (std::string(MainSceneName) + ".scene.json"));
}

StoryRuntime::~StoryRuntime()
{
    // Scenes go before the services their components use.
    for (Core::Scene* scene : _world.Scenes())
        _world.UnloadScene(*scene);
    _world.SetService<Scene::SceneManager>(nullptr);
    _world.SetService<Assets::AssetSystem>(nullptr);
    _world.SetService<Settings::ISettingsStore>(nullptr);
}

bool StoryRuntime::OpenMainScene()
{
    if (!_hasStory)
        return false;
    _scenes->LoadScene(MainSceneName);
    return true;
}

} // namespace App
