#pragma once
// The story's world services over the content system, and the few scene components that hand
// a scene's objects what a scene file can only name by reference.
//
// StoryServices loads the story graph of the content folder, preloads what the story names
// (every timeline, audio clip and end still of the catalog's story) before the main scene
// opens, and then answers from memory: the media asset resolver (voice-overs, stills, cue
// clips), the garbage collector of the timeline manager, and the story graph source of the
// playthrough driver. When a scene has loaded it gives every timeline director its timeline
// and every ticking timer and answer button its sound.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "story/state_machine/NodeProcessorFactory.h"
#include "services/PlaythroughInterfaces.h"
#include "services/MediaAssetResolver.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Assets
{
class AssetSystem;
class Asset;
} // namespace Engine::Assets
namespace Engine::Media
{
class AudioSource;
class VideoPlayer;
} // namespace Engine::Media
namespace Engine::Render
{
class MeshRenderer;
}
namespace StateMachine
{
class StateRunnerMono;
}
namespace Timeline
{
class VoiceOverHandler;
}

namespace App
{

class StoryServices final : public Timeline::IMediaAssetResolver,
                            public Timeline::IGarbageCollector,
                            public StateMachine::IStoryGraphSource
{
public:
    // The reference the scene's driver names the content folder's story graph by.
    static constexpr const char* StoryGraphReference = "story";
    static constexpr const char* StoryGraphFile = "story.json";

    // Installs itself as the world's resolver, collector and graph source. Without an asset
    // system (a content folder without a catalog) nothing resolves and nothing is preloaded.
    StoryServices(Engine::Core::World& world, Engine::Assets::AssetSystem* assets, std::filesystem::path content);
    ~StoryServices() override;
    StoryServices(const StoryServices&) = delete;
    StoryServices& operator=(const StoryServices&) = delete;

    // Null (with the file's errors logged) when the folder has no loadable story graph.
    const std::shared_ptr<::StateGraph::StateGraph>& Graph() const { return _graph; }

    // Loads what the story names; `done` runs on the main thread once every load has ended,
    // successfully or not (at once when there is nothing to load). A failed load leaves an
    // error line and that reference unresolved.
    void Preload(std::function<void()> done);
    bool Preloaded() const { return _pending == 0 && _preloadStarted; }
    // The references Preload loads, in load order.
    std::vector<std::string> PreloadList() const;

    // Timelines onto the scene's directors, sounds onto its timers and answer buttons.
    void BindScene(Engine::Core::Scene& scene);

    std::shared_ptr<Engine::Media::AudioClip> FindAudioClip(const Engine::Core::AssetRef& reference) override;
    std::shared_ptr<Engine::Core::Texture> FindTexture(const Engine::Core::AssetRef& reference) override;
    std::shared_ptr<Engine::Media::VideoClip> FindVideoClip(const Engine::Core::AssetRef& reference) override;
    void CollectGarbage() override;
    std::shared_ptr<::StateGraph::StateGraph> LoadGraph(const Engine::Core::AssetRef& reference) override;

private:
    const Engine::Assets::Asset* Held(const std::string& reference, const char* wanted);
    void RegisterDecoders();

    Engine::Core::World& _world;
    Engine::Assets::AssetSystem* _assets;
    std::filesystem::path _content;
    std::shared_ptr<::StateGraph::StateGraph> _graph;
    std::map<std::string, std::shared_ptr<Engine::Assets::Asset>, std::less<>> _held;
    std::vector<std::string> _reported;
    int _pending = 0;
    bool _preloadStarted = false;
    std::function<void()> _done;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Hands the playthrough driver its scene references and story graph before the driver
// awakes, so it must come before the driver in the scene file. The references are authored
// under the driver's own names ("_nodeProcessorFactorySettings.VideoPlayer", ...).
class PlaythroughSetup : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<PlaythroughSetup>& s);
    void Awake() override;

private:
    void FadeVideoVolume(float target, float seconds);

    Engine::Core::Handle<StateMachine::StateRunnerMono> _driver;
    std::string _storyGraph = StoryServices::StoryGraphReference;
    StateMachine::NodeProcessorFactorySettings _nodeProcessorFactorySettings;
};

// Points a video player's picture at a mesh's material (the video sphere's).
class VideoMaterialBinding : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<VideoMaterialBinding>& s);
    void Awake() override;

private:
    Engine::Core::Handle<Engine::Media::VideoPlayer> _videoPlayer;
    Engine::Core::Handle<Engine::Render::MeshRenderer> _renderer;
};

// Gives an audio source the clip of a content reference.
class AudioClipBinding : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<AudioClipBinding>& s);
    void Awake() override;

private:
    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;
    Engine::Core::AssetRef _clip;
};

// Gives a voice-over handler its list of named clips (cues ask for them by name).
class VoiceOverClips : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<VoiceOverClips>& s);
    void Awake() override;

private:
    Engine::Core::Handle<Timeline::VoiceOverHandler> _voiceOverHandler;
    std::vector<Engine::Core::AssetRef> _voiceOvers;
};

void RegisterStoryServiceComponents(Engine::Core::ComponentRegistry& registry);

} // namespace App
