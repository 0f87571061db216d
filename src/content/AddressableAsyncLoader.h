#pragma once
// The playthrough's content loader: loads a scene's video clip from the asset system, hands
// it to the scene's video player and announces VideoLoaded; gives clips back at once or on
// a game-time schedule, each time followed by garbage collection; loads and releases a
// chapter's content.
//
// At most one clip is held. A new video request gives back the clip held until then (the
// player has stopped showing it), and a load that a newer request overtook is given back
// as soon as it arrives. A scheduled release belongs to the clip held (or being loaded)
// when it was scheduled: if another clip has taken its place by the time it runs, it does
// nothing, so it never stops the scene that is playing. A release that finds a video load
// still running gives that load up as well (its clip is given back when it arrives) and
// tells whoever waits for it with VideoLoadFailed, so no scene waits for a clip that will
// never come.
//
// While a scene plays, the clips the story graph can go to next are prepared ahead
// (ClipLookahead): when a node asks for one of them, its load completes at once and the
// prepared decoder goes to the video player with the clip, so the scene's first picture comes
// in the frame the node is entered; VideoLoaded follows on the next frame, as soon as for a
// load of a checked file. The log lines, the events and the release timings are the same
// with and without it; only the wait is gone.
//
// The same walk gives the large pictures the nodes show (the endings' stills, the photo
// sequences' photos and backgrounds) to the story services' PictureLookahead each time the
// story moves: the current node's are needed, the coming nodes' are loaded ahead within a
// budget, the others go back. A scene whose still is not in yet when its clip has loaded hears
// VideoLoaded once it is (the load counts as running till then), so no scene sets up an ending
// without its picture.
//
// Before the story starts (the driver's start delay), the clip of the node it will start at
// is prepared ahead, so the story's first picture comes in the frame its first node is entered.
//
// Main thread only. The asset system is the world's service.
#include "content/ChapterAssetReference.h"
#include "content/ClipLookahead.h"
#include "content/PictureLookahead.h"
#include "engine/assets/Operation.h"
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "services/IAddressableLoader.h"
#include "story/graph/RuntimeNodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Assets
{
class AssetSystem;
}
namespace Engine::Media
{
class VideoPlayer;
}
namespace Timeline
{
class TimelineVideoPlayer;
}
namespace StateMachine
{
class StateRunnerMono;
}

namespace Nardel::Addressables
{

class AddressableAsyncLoader : public Engine::Core::Component, public IAddressableLoader
{
public:
    static void Describe(Engine::Core::TypeSchema<AddressableAsyncLoader>& s);

    void LoadReference(const std::string& reference, bool isVideo) override;
    Engine::Core::Event<>& Released() override { return _released; }
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*>&
    LoadedTimelineNode() override
    {
        return _loadedTimelineNode;
    }
    Engine::Core::Event<>& VideoLoaded() override { return _videoLoaded; }
    Engine::Core::Event<const std::string&, const std::string&>& VideoLoadFailed() override
    {
        return _videoLoadFailed;
    }
    void ReleaseAsset(const std::string& reference, bool isVideo) override;
    void UnloadTimelineNode(float delay) override;
    void LoadChapterReference(::StateGraph::Chapter nodeChapter) override;
    void UnLoadChapterReference() override;
    void ReleaseAll() override;

    // Gives the held clip back now (also the operation the schedule calls by name).
    void ReleaseVideo();

    // What the loader holds, for the story's tools and the tests.
    const std::shared_ptr<Engine::Media::VideoClip>& HeldClip() const { return _videoClip; }
    const std::string& HeldClipReference() const { return _videoClipReference; }
    bool IsLoadingVideo() const { return _pendingVideoRequest != 0; }
    bool HoldsChapterContent() const { return static_cast<bool>(_currentChapterContent); }
    const Engine::Assets::Asset& ChapterContent() const { return _currentChapterContent; }
    bool IsLoadingChapter() const { return _pendingChapterRequest != 0; }
    // Clips being prepared ahead have not reached their first picture yet.
    bool IsLookingAhead() const { return _lookahead.Pending(); }
    // Before the story enters its first node, that node's clip is still being prepared ahead.
    bool IsPreparingStartClip() const { return !_storyEntered && _lookahead.Pending(); }
    const ClipLookahead& Lookahead() const { return _lookahead; }

    // Scene set-up from code (the scene loader fills the fields instead).
    void SetVideoPlayer(Timeline::TimelineVideoPlayer* player);
    void SetEngineVideoPlayer(Engine::Media::VideoPlayer* player);
    void SetChapterAssetReferences(std::vector<ChapterAssetReference> references);
    // The asset system to load from; the world's service when none is set.
    void SetAssetSystem(Engine::Assets::AssetSystem* assets) { _assets = assets; }

    void Update() override;
    void OnDestroy() override;

private:
    struct HeldVideo
    {
        std::shared_ptr<Engine::Media::VideoClip> Clip;
        std::string Reference;
    };

    Engine::Assets::AssetSystem* Assets();
    HeldVideo TakeHeldVideo();
    // The release steps after the player let go: an incremental collection step, the clip
    // back to the asset system, a full collection.
    void GiveBack(const HeldVideo& held);
    void StopPlayerAndClearClip();
    void LoadVideoClip(const std::string& reference);
    void VideoLoadCompleted(std::uint64_t request, const std::string& reference,
                            Engine::Assets::LoadOperation& load);
    void AnnounceVideoLoaded();
    // VideoLoaded now, or once the pictures of the scene that asked are in.
    void AnnounceOrWait(std::uint64_t request);
    void FailVideoLoad(const std::string& reference, const std::string& reason);
    void ReleaseScheduled(std::uint64_t holding);
    void LoadChapter(const std::string& reference);
    void ChapterLoadCompleted(std::uint64_t request, Engine::Assets::LoadOperation& load);
    Engine::Media::VideoPlayer* EnginePlayer() const;
    void LookAhead();
    StateMachine::StateRunnerMono* Driver();
    void OnNodeEntered(const StateMachine::NodePtr& node);
    // The pictures of the current node (none between runs) and of those that can come next.
    void WantPictures(const StateMachine::NodePtr& node, bool answered);
    bool VideoWaitsForPictures() const;
    // The clips the story can play after `node`, and the nodes passed on the way to them
    // (interludes and the scenes themselves), nearest first.
    std::vector<std::string> NextClips(const StateMachine::NodePtr& node, bool answered,
                                       std::vector<StateMachine::NodePtr>* coming = nullptr) const;

    std::shared_ptr<Engine::Media::VideoClip> _videoClip;
    std::string _videoClipReference;
    std::uint64_t _videoClipHolding = 0; // the request the held clip came from
    std::vector<ChapterAssetReference> _chapterAssetReferences;
    Engine::Core::Handle<Timeline::TimelineVideoPlayer> _videoPlayer;
    Engine::Core::Handle<Engine::Media::VideoPlayer> _engineVideoPlayer;
    Engine::Assets::Asset _currentChapterContent;

    Engine::Assets::AssetSystem* _assets = nullptr;
    std::uint64_t _nextRequest = 0;
    std::uint64_t _pendingVideoRequest = 0; // 0: no video load running
    std::string _pendingVideoReference;
    std::uint64_t _pendingChapterRequest = 0; // 0: no chapter load running

    Engine::Core::Event<> _released;
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*>
        _loadedTimelineNode;
    Engine::Core::Event<> _videoLoaded;
    Engine::Core::Event<const std::string&, const std::string&> _videoLoadFailed;

    ClipLookahead _lookahead;
    Engine::Core::Handle<StateMachine::StateRunnerMono> _driver;
    StateMachine::NodePtr _lookaheadNode; // the node the lookahead last looked from
    bool _lookaheadStarted = false;
    bool _choiceMade = false; // a release was asked for while this node was current
    bool _answered = false;   // the current decision has its answer
    Engine::Core::SubscriptionId _nodeEnteredSubscription = 0;
    StateMachine::NodePtr _enteringNode; // the node the runner entered last
    bool _storyEntered = false;          // the runner has entered a node
    StateMachine::NodePtr _picturesNode; // the node the pictures were last asked for from
    bool _picturesAnswered = false;
    bool _picturesAsked = false;              // asked for once (before the start the node is none as well)
    bool _picturesLoading = false;            // loads of pictures were on their way last frame
    std::vector<std::string> _videoPictures;  // the pictures the scene asking for the clip shows
    std::uint64_t _announceAfterPictures = 0; // the clip request whose VideoLoaded waits for them
};

} // namespace Nardel::Addressables
