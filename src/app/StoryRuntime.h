#pragma once
// What a story needs on top of the platform: every component type registered, the tweening
// library, physics, audio, the stored settings, the content catalog with its assets and the
// scene manager. Opens the content folder's main scene when it has one.
#include "app/PlayerOptions.h"

#include "engine/core/World.h"

#include <filesystem>
#include <memory>
#include <string>

namespace Engine::Settings
{
class ISettingsStore;
}
namespace Engine::Assets
{
class AssetSystem;
}
namespace Engine::Scene
{
class SceneManager;
}

namespace App
{

// The scene the story plays in, and the address the start screen loads it by.
inline constexpr const char* MainSceneName = "Main_VideoPlayer";

void RegisterAllComponents();

// Where progress is stored: --data, else $XDG_DATA_HOME/storyplayer, else ~/.local/share/storyplayer.
std::filesystem::path DataFolder(const PlayerOptions& options);

class StoryRuntime
{
public:
    StoryRuntime(Engine::Core::World& world, const PlayerOptions& options);
    ~StoryRuntime();
    StoryRuntime(const StoryRuntime&) = delete;
    StoryRuntime& operator=(const StoryRuntime&) = delete;

    // The content folder holds a main scene to play.
    bool HasStory() const { return _hasStory; }
    // Starts loading the main scene; false (with the reason logged) when it cannot.
    bool OpenMainScene();

    Engine::Settings::ISettingsStore& Settings() { return *_settings; }

private:
    Engine::Core::World& _world;
    std::unique_ptr<Engine::Settings::ISettingsStore> _settings;
    std::unique_ptr<Engine::Assets::AssetSystem> _assets;
    std::unique_ptr<Engine::Scene::SceneManager> _scenes;
    bool _hasStory = false;
};

} // namespace App
