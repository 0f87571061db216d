#pragma once
// Loads and releases the story's scene videos and chapter content by content reference, as
// the processors and screens use it. At most one video clip is held at a time.
#include "engine/core/Event.h"
#include "story/graph/StateGraph.h"

#include <memory>
#include <string>

namespace Engine::Media
{
class VideoClip;
}

namespace Timeline
{
class IPlayableDirector;
}

namespace Nardel::Addressables
{

class IAddressableLoader
{
public:
    virtual ~IAddressableLoader() = default;

    // Stops the video player and clears its clip at once; with isVideo set, loads the clip
    // behind `reference` in the background, assigns it to the video player and raises
    // VideoLoaded (possibly before this call returns). With isVideo clear nothing is loaded.
    virtual void LoadReference(const std::string& reference, bool isVideo) = 0;

    // Part of the contract; the playthrough's loader never raises them.
    virtual Engine::Core::Event<>& Released() = 0;
    virtual Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&,
                                Timeline::IPlayableDirector*>&
    LoadedTimelineNode() = 0;

    // A requested clip has loaded and is the video player's clip now.
    virtual Engine::Core::Event<>& VideoLoaded() = 0;
    // A requested clip could not be loaded (reference, reason); no VideoLoaded follows for it.
    virtual Engine::Core::Event<const std::string&, const std::string&>& VideoLoadFailed() = 0;

    // With isVideo set, releases the one clip held now (whatever its reference); with isVideo
    // clear, nothing happens.
    virtual void ReleaseAsset(const std::string& reference, bool isVideo) = 0;
    // Releases the clip held when `delay` seconds of game time have passed. Each call
    // schedules one more release.
    virtual void UnloadTimelineNode(float delay) = 0;

    virtual void LoadChapterReference(::StateGraph::Chapter nodeChapter) = 0;
    virtual void UnLoadChapterReference() = 0;

    // Stops the video, gives back the chapter content and the clip, and unloads every asset
    // nothing references any more.
    virtual void ReleaseAll() = 0;
};

} // namespace Nardel::Addressables
