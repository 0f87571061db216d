#pragma once
// What a story needs on top of the platform: every component type and node processor
// registered, the tweening library, physics, audio, the stored settings, the content catalog
// with its assets, the scene manager, the debug keys and the story's services (its graph and
// preloaded media). Opens the content folder's main scene when it has one.
#include "app/PlayerOptions.h"

#include "engine/core/Event.h"
#include "engine/core/World.h"
#include "services/IStoryMediaState.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace Engine::Settings
{
class ISettingsStore;
}
namespace Engine::Assets
{
class AssetSystem;
class Operation;
} // namespace Engine::Assets
namespace Engine::Lang
{
class Localizer;
}
namespace Engine::Scene
{
class SceneManager;
class SceneLoadOperation;
} // namespace Engine::Scene

namespace StateMachine
{
class IKeyInput;
}

namespace Content
{
class StoryServices;
}
namespace Nardel::Addressables
{
struct ClipLookaheadSettings;
}

namespace App
{

// The scene the story plays in, and the address the start screen loads it by.
inline constexpr const char* MainSceneName = "Main_VideoPlayer";
// The scene the app opens on: continue, new game, the chapter downloads, the mode choice.
inline constexpr const char* StartSceneName = "Init";

void RegisterAllComponents();

// Where progress is stored: --data, else $XDG_DATA_HOME/storyplayer, else ~/.local/share/storyplayer.
std::filesystem::path DataFolder(const PlayerOptions& options);

class StoryRuntime final : public Shell::IStoryMediaState
{
public:
    StoryRuntime(Engine::Core::World& world, const PlayerOptions& options);
    ~StoryRuntime() override;
    StoryRuntime(const StoryRuntime&) = delete;
    StoryRuntime& operator=(const StoryRuntime&) = delete;

    // The content folder holds a main scene to play.
    bool HasStory() const { return _hasStory; }
    // The content folder holds the start screen's scene.
    bool HasStartScene() const { return _hasStartScene; }
    // Starts loading the main scene (once the story's media is in memory); false when the
    // content folder has none.
    bool OpenMainScene();
    // Opens the scene of that name the same way: after the story's media is in memory, so a
    // scene opened by name plays what the main scene would. `onCompleted` gets the load.
    void OpenScene(const std::string& name, std::function<void(Engine::Assets::Operation&)> onCompleted);

    // IStoryMediaState: the story services' preload has ended (the start screen's load of the
    // main scene waits for it).
    bool StoryMediaLoaded() const override;

    // A frame step of fixed-step runs: while content loads the game clock stands still.
    void HoldClockWhileLoading();

    // The story's title: story.json's, else the catalog's; empty when neither has one.
    std::string Title() const;

    Engine::Settings::ISettingsStore& Settings() { return *_settings; }
    Content::StoryServices& Services() { return *_services; }

    // Something the story needs is still loading or preparing (its media, the scene, a
    // scene's video, a chapter the start screen downloads).
    bool ContentPending() const;
    // What is pending, for the trace; null when nothing is.
    const char* PendingContent() const;
    // The input script's clock stands still with the game clock while content loads; not
    // while the game is paused by something else.
    bool InputScriptHeld() const;

private:
    void LoadScene(const std::string& name);

    Engine::Core::World& _world;
    std::unique_ptr<Engine::Settings::ISettingsStore> _settings;
    std::unique_ptr<Engine::Lang::Localizer> _localizer;
    std::unique_ptr<Engine::Assets::AssetSystem> _assets;
    std::unique_ptr<Engine::Scene::SceneManager> _scenes;
    std::unique_ptr<StateMachine::IKeyInput> _keys;
    std::unique_ptr<Content::StoryServices> _services;
    std::unique_ptr<Nardel::Addressables::ClipLookaheadSettings> _lookahead;
    bool _hasStory = false;
    bool _hasStartScene = false;
    bool _openWhenLoaded = false;
    std::string _sceneToOpen = MainSceneName;
    std::function<void(Engine::Assets::Operation&)> _onSceneOpened;
    std::shared_ptr<Engine::Scene::SceneLoadOperation> _sceneLoad;
    bool _holding = false;
};

} // namespace App
