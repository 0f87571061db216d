#pragma once
// The story's world services over the content system.
//
// StoryServices loads the story graph of the content folder, preloads the small media the
// scene's components fetch when they awake (every timeline, sound, caption track and sprite
// of the catalog, the interlude screens' pictures) before the main scene opens, and then
// answers from memory: the media asset resolver (voice-overs, stills, photos, cue clips, the
// sounds of timers and buttons), the voice-overs' captions, the timeline source of the
// directors, the garbage collector of the timeline manager, and the story graph source of the
// playthrough driver.
//
// The large pictures the story's nodes name (the endings' stills, the photo sequences' photos
// and backgrounds) are not preloaded: the content loader has them loaded for the current node
// and the nodes that can come next (PictureLookahead, a world service of its own) and given
// back when the story has left them behind.
#include "content/PictureLookahead.h"
#include "engine/core/World.h"
#include "engine/timeline/TimelineSource.h"
#include "engine/ui/SpriteSource.h"
#include "services/MediaAssetResolver.h"
#include "services/PlaythroughInterfaces.h"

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

namespace Content
{

class StoryServices final : public Timeline::IMediaAssetResolver,
                            public Timeline::ICaptionSource,
                            public Timeline::IGarbageCollector,
                            public Engine::Timeline::ITimelineSource,
                            public Engine::Ui::ISpriteSource,
                            public StateMachine::IStoryGraphSource
{
public:
    // The reference the scene's driver names the content folder's story graph by.
    static constexpr const char* StoryGraphReference = "story";
    static constexpr const char* StoryGraphFile = "story.json";

    // Installs itself as the world's resolver, collector, timeline source and graph source. Without an asset
    // system (a content folder without a catalog) nothing resolves and nothing is preloaded.
    StoryServices(Engine::Core::World& world, Engine::Assets::AssetSystem* assets,
                  std::filesystem::path content);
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
    // The pictures the story's nodes name that are loaded on demand instead, in graph order.
    std::vector<std::string> PictureList() const;
    Nardel::Addressables::PictureLookahead& Pictures() { return _pictures; }

    std::shared_ptr<Engine::Media::AudioClip> FindAudioClip(const Engine::Core::AssetRef& reference) override;
    std::shared_ptr<Engine::Core::Texture> FindTexture(const Engine::Core::AssetRef& reference) override;
    std::shared_ptr<Engine::Media::VideoClip> FindVideoClip(const Engine::Core::AssetRef& reference) override;
    std::shared_ptr<const Engine::Media::CaptionTrack>
    FindCaptions(const Engine::Media::AudioClip& clip) override;
    std::shared_ptr<const Engine::Timeline::TimelineAsset>
    FindTimeline(const Engine::Core::AssetRef& reference) override;
    std::shared_ptr<Engine::Core::Texture> FindSprite(const Engine::Core::AssetRef& reference) override;
    bool IsLoading(const Engine::Core::AssetRef& reference) override;
    void CollectGarbage() override;
    void UnloadUnusedAssets() override;
    std::shared_ptr<::StateGraph::StateGraph> LoadGraph(const Engine::Core::AssetRef& reference) override;

private:
    const Engine::Assets::Asset* Held(const std::string& reference, const char* wanted);

    Engine::Core::World& _world;
    Engine::Assets::AssetSystem* _assets;
    std::filesystem::path _content;
    std::shared_ptr<::StateGraph::StateGraph> _graph;
    std::map<std::string, std::shared_ptr<Engine::Assets::Asset>, std::less<>> _held;
    std::vector<std::string> _reported;
    int _pending = 0;
    bool _preloadStarted = false;
    std::function<void()> _done;
    Nardel::Addressables::PictureLookahead _pictures;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace Content
