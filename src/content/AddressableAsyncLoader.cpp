#include "content/AddressableAsyncLoader.h"

#include "engine/assets/AssetDecoders.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoDecoder.h"
#include "engine/media/VideoPlayer.h"
#include "story/state_machine/StateRunnerMono.h"
#include "timeline/TimelineVideoPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Nardel::Addressables
{

using Engine::Assets::Asset;
using Engine::Assets::AssetSystem;
using Engine::Assets::LoadOperation;
using Engine::Core::Log;

namespace
{
// The budget of the incremental collection step that precedes each release.
constexpr std::chrono::nanoseconds IncrementalCollectionBudget{1000000000};
// The clips prepared ahead: a decision's answers at most.
constexpr std::size_t MaxNextClips = 3;
// Cuts, photo sequences and memory releases passed on the way to the next scene.
constexpr int MaxInterludes = 4;

// The catalog's video clips come as the verified file's path; a decoder registered by the
// media side may hand out a clip object directly.
std::shared_ptr<Engine::Media::VideoClip> ToVideoClip(const Asset& asset)
{
    if (auto clip = asset.As<Engine::Media::VideoClip>())
        return clip;
    if (auto file = asset.As<Engine::Assets::VideoClipAsset>())
        return Engine::Media::VideoClip::FromFile(file->Path);
    return nullptr;
}
} // namespace

void AddressableAsyncLoader::Describe(Engine::Core::TypeSchema<AddressableAsyncLoader>& s)
{
    s.Field("_chapterAssetReferences", &AddressableAsyncLoader::_chapterAssetReferences)
        .Field("_videoPlayer", &AddressableAsyncLoader::_videoPlayer)
        .Field("_engineVideoPlayer", &AddressableAsyncLoader::_engineVideoPlayer)
        .Operation("ReleaseVideo", &AddressableAsyncLoader::ReleaseVideo)
        .Operation("ReleaseAll", &AddressableAsyncLoader::ReleaseAll)
        .Operation("UnLoadChapterReference", &AddressableAsyncLoader::UnLoadChapterReference);
}

void AddressableAsyncLoader::SetVideoPlayer(Timeline::TimelineVideoPlayer* player)
{
    _videoPlayer = player ? player->HandleTo(player) : Engine::Core::Handle<Timeline::TimelineVideoPlayer>();
}

void AddressableAsyncLoader::SetEngineVideoPlayer(Engine::Media::VideoPlayer* player)
{
    _engineVideoPlayer =
        player ? player->HandleTo(player) : Engine::Core::Handle<Engine::Media::VideoPlayer>();
}

void AddressableAsyncLoader::SetChapterAssetReferences(std::vector<ChapterAssetReference> references)
{
    _chapterAssetReferences = std::move(references);
}

// Looked up on each use: the app takes the service away before the system goes.
AssetSystem* AddressableAsyncLoader::Assets()
{
    return _assets ? _assets : World().FindService<AssetSystem>();
}

Engine::Media::VideoPlayer* AddressableAsyncLoader::EnginePlayer() const
{
    Engine::Media::VideoPlayer* engine = _engineVideoPlayer.Get();
    if (!engine && _videoPlayer)
        engine = _videoPlayer->EngineVideoPlayer();
    return engine;
}

void AddressableAsyncLoader::StopPlayerAndClearClip()
{
    Engine::Media::VideoPlayer* engine = EnginePlayer();
    if (!engine)
        return;
    engine->Stop();
    engine->SetClip(nullptr);
}

// ---- scene videos ---------------------------------------------------------------------

void AddressableAsyncLoader::LoadReference(const std::string& reference, bool isVideo)
{
    StopPlayerAndClearClip();
    if (!isVideo)
        return;
    // The player no longer shows the clip held until now: it is given back, so only one scene
    // video is held. After the new load has started, so that replaying a scene keeps its
    // clip loaded instead of reading and checking the file again.
    HeldVideo previous = TakeHeldVideo();
    // The scene entered now shows its still at its ending: VideoLoaded waits for it.
    _videoPictures.clear();
    _announceAfterPictures = 0;
    Driver();
    if (const auto* scene = dynamic_cast<const StateMachine::TimelineNode*>(_enteringNode.get());
        scene && scene->VideoAssetReference.Reference == reference && !scene->EndTexture.Reference.empty())
        _videoPictures.push_back(scene->EndTexture.Reference);
    LoadVideoClip(reference);
    if (previous.Clip)
        GiveBack(previous);
}

AddressableAsyncLoader::HeldVideo AddressableAsyncLoader::TakeHeldVideo()
{
    HeldVideo held{std::move(_videoClip), std::move(_videoClipReference)};
    _videoClip = nullptr;
    _videoClipReference.clear();
    _videoClipHolding = 0;
    return held;
}

void AddressableAsyncLoader::GiveBack(const HeldVideo& held)
{
    AssetSystem* assets = Assets();
    if (assets)
        assets->CollectIncremental(IncrementalCollectionBudget);
    if (held.Clip)
    {
        if (assets)
            assets->Release(held.Reference);
        Log::Debug("content: released video " + held.Reference);
    }
    if (assets)
        assets->CollectGarbage();
}

void AddressableAsyncLoader::LoadVideoClip(const std::string& reference)
{
    const std::uint64_t request = ++_nextRequest;
    // A load still running is overtaken: it is given back when it arrives.
    _pendingVideoRequest = request;
    _pendingVideoReference = reference;
    AssetSystem* assets = Assets();
    if (!assets)
    {
        Log::Error("Cannot load " + reference + ": no asset system is installed");
        FailVideoLoad(reference, "no asset system is installed");
        return;
    }
    Log::Debug("content: loading video " + reference);
    std::shared_ptr<LoadOperation> load = assets->LoadAsset(reference);
    // May run before LoadAsset's caller continues: an asset loaded already completes at once.
    load->OnCompleted(
        [self = HandleTo(this), assets, request, reference](Engine::Assets::Operation& done)
        {
            auto& result = static_cast<LoadOperation&>(done);
            if (AddressableAsyncLoader* loader = self.Get())
                loader->VideoLoadCompleted(request, reference, result);
            else if (result.Succeeded())
                assets->Release(result.Result());
        });
}

void AddressableAsyncLoader::VideoLoadCompleted(std::uint64_t request, const std::string& reference,
                                                LoadOperation& load)
{
    AssetSystem* assets = Assets();
    if (request != _pendingVideoRequest)
    {
        if (load.Succeeded() && assets)
        {
            assets->Release(load.Result());
            Log::Debug("content: gave back " + reference + ", a later request replaced it");
        }
        return;
    }
    _pendingVideoRequest = 0;
    if (!load.Succeeded())
    {
        // The asset system has written the reason to the log.
        FailVideoLoad(reference, load.Error());
        return;
    }
    std::shared_ptr<Engine::Media::VideoClip> clip = ToVideoClip(load.Result());
    if (!clip)
    {
        if (assets)
            assets->Release(load.Result());
        const std::string reason = "the catalog entry is not a video clip";
        Log::Error("Cannot load " + reference + ": " + reason);
        FailVideoLoad(reference, reason);
        return;
    }
    _videoClip = std::move(clip);
    _videoClipReference = load.Result().Reference();
    _videoClipHolding = request;
    if (_videoPlayer)
        _videoPlayer->SetClip(_videoClip);
    else if (Engine::Media::VideoPlayer* engine = _engineVideoPlayer.Get())
        engine->SetClip(_videoClip);
    // Prepared ahead: the player shows the first picture now and its preparation takes the
    // decoder over instead of opening the file. The story hears of the clip on the next frame,
    // when a load of a checked file completes at the soonest, so what it schedules from there
    // (the scene's ending, the release) keeps to the game time it has without the lookahead;
    // until then the load counts as running.
    std::unique_ptr<Engine::Media::VideoDecoder> decoder = _lookahead.Take(reference, assets);
    Engine::Media::VideoPlayer* engine = EnginePlayer();
    if (decoder && engine)
    {
        engine->HandOver(std::move(decoder));
        _pendingVideoRequest = request;
        World().Post(
            [self = HandleTo(this), request]
            {
                if (AddressableAsyncLoader* loader = self.Get();
                    loader && loader->_pendingVideoRequest == request)
                    loader->AnnounceOrWait(request);
            });
        return;
    }
    AnnounceOrWait(request);
}

void AddressableAsyncLoader::AnnounceOrWait(std::uint64_t request)
{
    if (!VideoWaitsForPictures())
    {
        AnnounceVideoLoaded();
        return;
    }
    // Until then the load counts as running (a fixed-step run holds its clock meanwhile).
    _pendingVideoRequest = request;
    _announceAfterPictures = request;
    Log::Debug("content: video " + _videoClipReference + " waits for its scene's pictures");
}

bool AddressableAsyncLoader::VideoWaitsForPictures() const
{
    auto* pictures = World().FindService<PictureLookahead>();
    if (!pictures)
        return false;
    return std::any_of(_videoPictures.begin(), _videoPictures.end(),
                       [pictures](const std::string& reference) { return pictures->IsLoading(reference); });
}

void AddressableAsyncLoader::AnnounceVideoLoaded()
{
    _pendingVideoRequest = 0;
    Log::Debug("content: video loaded " + _videoClipReference);
    if (_videoLoaded.HasSubscribers())
        _videoLoaded.Raise();
}

void AddressableAsyncLoader::FailVideoLoad(const std::string& reference, const std::string& reason)
{
    _pendingVideoRequest = 0;
    if (_videoLoadFailed.HasSubscribers())
        _videoLoadFailed.Raise(reference, reason);
}

void AddressableAsyncLoader::ReleaseAsset(const std::string& /*reference*/, bool isVideo)
{
    // Only videos are loaded here; the one held is released whatever reference is named.
    if (isVideo)
        ReleaseVideo();
}

void AddressableAsyncLoader::UnloadTimelineNode(float delay)
{
    if (!std::isfinite(delay))
        throw Engine::Core::ArgumentException("The delay must be a finite number of seconds.", "delay");
    // The release belongs to the clip of this moment (held, or still loading).
    const std::uint64_t holding = _videoClip ? _videoClipHolding : _pendingVideoRequest;
    // At a decision this is the answer being chosen: the branches not taken close.
    _choiceMade = true;
    Invoke("ReleaseVideo", delay, [this, holding] { ReleaseScheduled(holding); });
}

void AddressableAsyncLoader::ReleaseScheduled(std::uint64_t holding)
{
    if (holding == 0 || !_videoClip || _videoClipHolding != holding)
    {
        Log::Debug("content: scheduled video release skipped, its clip is no longer held");
        return;
    }
    ReleaseVideo();
}

void AddressableAsyncLoader::ReleaseVideo()
{
    const bool gaveUpLoad = _pendingVideoRequest != 0;
    const std::string givenUp = std::move(_pendingVideoReference);
    _pendingVideoRequest = 0;
    _pendingVideoReference.clear();
    if (_videoPlayer)
        _videoPlayer->Stop();
    if (Engine::Media::VideoPlayer* engine = _engineVideoPlayer.Get())
    {
        engine->Stop();
        engine->SetClip(nullptr);
    }
    if (_videoPlayer)
        _videoPlayer->SetClip(nullptr);
    GiveBack(TakeHeldVideo());
    if (gaveUpLoad)
    {
        const std::string reason = "the video was released while it was loading";
        Log::Info("content: the load of " + givenUp + " was given up: " + reason);
        if (_videoLoadFailed.HasSubscribers())
            _videoLoadFailed.Raise(givenUp, reason);
    }
}

// ---- chapter content ------------------------------------------------------------------

void AddressableAsyncLoader::LoadChapterReference(::StateGraph::Chapter nodeChapter)
{
    if (_currentChapterContent || _pendingChapterRequest != 0)
    {
        Log::Debug("content: chapter content is held already; " +
                   std::string(::StateGraph::ToString(nodeChapter)) + " is not loaded");
        return;
    }
    for (const ChapterAssetReference& entry : _chapterAssetReferences)
        if (entry.Chapter == nodeChapter)
        {
            LoadChapter(entry.ChapterReference.Reference);
            return;
        }
    Log::Error("Cannot load the content of " + std::string(::StateGraph::ToString(nodeChapter)) +
               ": no content reference is set for it");
}

void AddressableAsyncLoader::LoadChapter(const std::string& reference)
{
    AssetSystem* assets = Assets();
    if (!assets)
    {
        Log::Error("Cannot load " + reference + ": no asset system is installed");
        return;
    }
    const Engine::Assets::CatalogEntry* entry = assets->GetCatalog().Find(reference);
    if (entry && entry->Type != Engine::Assets::AssetType::ObjectTemplate)
    {
        Log::Error("Cannot load " + reference + " as chapter content: it is a " +
                   std::string(Engine::Assets::AssetTypeName(entry->Type)) + ", not an object template");
        return;
    }
    const std::uint64_t request = ++_nextRequest;
    _pendingChapterRequest = request;
    std::shared_ptr<LoadOperation> load = assets->LoadAsset(reference);
    load->OnCompleted(
        [self = HandleTo(this), assets, request](Engine::Assets::Operation& done)
        {
            auto& result = static_cast<LoadOperation&>(done);
            if (AddressableAsyncLoader* loader = self.Get())
                loader->ChapterLoadCompleted(request, result);
            else if (result.Succeeded())
                assets->Release(result.Result());
        });
}

void AddressableAsyncLoader::ChapterLoadCompleted(std::uint64_t request, LoadOperation& load)
{
    if (request != _pendingChapterRequest)
    {
        // Given up (UnLoadChapterReference) while it was loading.
        if (load.Succeeded())
            if (AssetSystem* assets = Assets())
                assets->Release(load.Result());
        return;
    }
    _pendingChapterRequest = 0;
    if (load.Succeeded())
        _currentChapterContent = load.Result();
}

void AddressableAsyncLoader::UnLoadChapterReference()
{
    _pendingChapterRequest = 0;
    if (!_currentChapterContent)
        return;
    if (AssetSystem* assets = Assets())
        assets->Release(_currentChapterContent);
    _currentChapterContent = Asset();
}

// ---- everything -----------------------------------------------------------------------

void AddressableAsyncLoader::ReleaseAll()
{
    _lookahead.CloseAll(Assets());
    StopPlayerAndClearClip();
    UnLoadChapterReference();
    ReleaseVideo();
    if (AssetSystem* assets = Assets())
        assets->UnloadUnusedAssets();
}

void AddressableAsyncLoader::OnDestroy()
{
    if (_nodeEnteredSubscription != 0)
        if (StateMachine::StateRunnerMono* driver = _driver.Get(); driver && driver->Runner())
            driver->Runner()->NodeEntered().Unsubscribe(_nodeEnteredSubscription);
    _nodeEnteredSubscription = 0;
    ReleaseAll();
}

// ---- the next scenes ------------------------------------------------------------------

void AddressableAsyncLoader::Update()
{
    if (_announceAfterPictures != 0)
    {
        if (_pendingVideoRequest != _announceAfterPictures)
            _announceAfterPictures = 0; // released or overtaken meanwhile
        else if (!VideoWaitsForPictures())
        {
            _announceAfterPictures = 0;
            AnnounceVideoLoaded();
        }
    }
    LookAhead();
}

StateMachine::StateRunnerMono* AddressableAsyncLoader::Driver()
{
    if (!_driver)
    {
        auto drivers = Object().Scene().FindComponents<StateMachine::StateRunnerMono>(true);
        if (drivers.empty())
            return nullptr;
        _driver = drivers.front()->HandleTo(drivers.front());
    }
    StateMachine::StateRunnerMono* driver = _driver.Get();
    if (driver && driver->Runner() && _nodeEnteredSubscription == 0)
        // Raised before the node's processor enters it: what the node shows is asked for
        // before the node asks for it.
        _nodeEnteredSubscription = driver->Runner()->NodeEntered().Subscribe(
            [self = HandleTo(this)](const StateMachine::NodePtr& node)
            {
                if (AddressableAsyncLoader* loader = self.Get())
                    loader->OnNodeEntered(node);
            });
    return driver;
}

void AddressableAsyncLoader::OnNodeEntered(const StateMachine::NodePtr& node)
{
    _enteringNode = node;
    _storyEntered = true;
    WantPictures(node, false);
}

namespace
{
void AddPictures(const StateMachine::INode& node, std::vector<std::string>& list)
{
    auto add = [&list](const std::string& reference)
    {
        if (!reference.empty() && std::find(list.begin(), list.end(), reference) == list.end())
            list.push_back(reference);
    };
    if (const auto* scene = dynamic_cast<const StateMachine::TimelineNode*>(&node))
        add(scene->EndTexture.Reference);
    else if (const auto* photos = dynamic_cast<const StateMachine::StaticPhotoNode*>(&node))
    {
        if (photos->PhotoSprites)
            for (const Engine::Core::AssetRef& photo : *photos->PhotoSprites)
                add(photo.Reference);
        add(photos->BackgroundTexture.Reference);
    }
}
} // namespace

void AddressableAsyncLoader::WantPictures(const StateMachine::NodePtr& node, bool answered)
{
    _picturesAsked = true;
    _picturesNode = node;
    _picturesAnswered = answered;
    auto* pictures = World().FindService<PictureLookahead>();
    if (!pictures)
        return;
    const auto* settings = World().FindService<ClipLookaheadSettings>();
    const ClipLookaheadSettings defaults;
    if (!settings)
        settings = &defaults;
    std::vector<std::string> needed;
    std::vector<std::string> coming;
    StateMachine::NodePtr from = node;
    if (node)
        AddPictures(*node, needed);
    else if (!_storyEntered && _driver)
    {
        // The start delay: the node the story starts at comes next.
        from = _driver->StartingNode();
        if (from)
            AddPictures(*from, coming);
    }
    if (from)
    {
        std::vector<StateMachine::NodePtr> nodes;
        NextClips(from, node && answered, &nodes);
        for (const StateMachine::NodePtr& next : nodes)
            AddPictures(*next, coming);
    }
    pictures->Want(needed, coming, settings->PictureBudgetBytes);
}

void AddressableAsyncLoader::LookAhead()
{
    const auto* settings = World().FindService<ClipLookaheadSettings>();
    const ClipLookaheadSettings defaults;
    if (!settings)
        settings = &defaults;
    AssetSystem* assets = Assets();
    StateMachine::StateRunnerMono* driver = assets ? Driver() : nullptr;
    if (!driver)
        return;
    StateMachine::StateRunner* runner = driver->Runner();
    StateMachine::NodePtr node = runner ? runner->CurrentNode() : nullptr;
    if (node != _lookaheadNode)
    {
        _lookaheadNode = node;
        _lookaheadStarted = false;
        _choiceMade = false;
        _answered = false;
    }
    const bool decision = dynamic_cast<const StateMachine::DecisionNode*>(node.get()) != nullptr;
    if (decision && _choiceMade && !_answered)
    {
        // Only the chosen answer's scene stays prepared.
        _answered = true;
        _lookaheadStarted = false;
    }
    // The pictures follow the story, with the clips' lookahead or without it. Loads that end
    // free the budget their estimate took: what did not fit may fit now.
    if (auto* pictures = World().FindService<PictureLookahead>())
    {
        if (!_picturesAsked || node != _picturesNode || _answered != _picturesAnswered ||
            (_picturesLoading && !pictures->AnyLoading()))
            WantPictures(node, _answered);
        _picturesLoading = pictures->AnyLoading();
    }
    if (!settings->Enabled)
        return;
    // Between runs nothing comes next; before the story's start its first node does.
    const bool beforeStart = !node && !_storyEntered;
    if (!node && !beforeStart)
        return;
    // Once the current scene plays: its own load and preparation go first.
    Engine::Media::VideoPlayer* engine = EnginePlayer();
    if (_lookaheadStarted || !engine || IsLoadingVideo() || engine->IsPreparing())
        return;
    _lookaheadStarted = true;
    std::vector<std::string> clips;
    if (beforeStart)
    {
        StateMachine::NodePtr start = driver->StartingNode();
        if (!start)
            return;
        if (const auto* scene = dynamic_cast<const StateMachine::TimelineNode*>(start.get()))
            clips = {scene->VideoAssetReference.Reference};
        else
            clips = NextClips(start, false);
    }
    else
        clips = NextClips(node, _answered);
    const Engine::Media::VideoDecoderSettings decoder = engine->PreparationSettings();
    // Each branch is charged what a decoder primed on one thread holds after its first picture,
    // measured: that picture and one more (the codec's reference and tables). The story's clips
    // share one size; before the first one is known, 4K is assumed.
    const std::size_t width =
        engine->Info().Width > 0 ? static_cast<std::size_t>(engine->Info().Width) : 3840;
    const std::size_t height =
        engine->Info().Height > 0 ? static_cast<std::size_t>(engine->Info().Height) : 1920;
    const std::size_t perBranch = width * height * 3 / 2 * 2;
    _lookahead.Want(clips, *assets, decoder, perBranch, settings->BudgetBytes);
}

// The clips the story can play after `node`: its successors' videos, through a decision (all
// its answers', or the chosen one's once it is answered) and the interludes on the way.
std::vector<std::string> AddressableAsyncLoader::NextClips(const StateMachine::NodePtr& node, bool answered,
                                                           std::vector<StateMachine::NodePtr>* coming) const
{
    std::vector<std::string> clips;
    auto successors = [](const StateMachine::NodePtr& from, bool chosenOnly)
    {
        if (const auto* decision = dynamic_cast<const StateMachine::DecisionNode*>(from.get()))
        {
            const StateMachine::NodeList& options = decision->Options();
            if (chosenOnly && decision->Decision < options.size())
                return StateMachine::NodeList{options[decision->Decision]};
            return options;
        }
        return from->Outputs().ToVector();
    };
    std::vector<StateMachine::NodePtr> visited{node};
    std::vector<StateMachine::NodePtr> frontier = successors(node, answered);
    for (int depth = 0; depth <= MaxInterludes && !frontier.empty() && clips.size() < MaxNextClips; ++depth)
    {
        std::vector<StateMachine::NodePtr> next;
        for (const StateMachine::NodePtr& successor : frontier)
        {
            if (!successor || std::find(visited.begin(), visited.end(), successor) != visited.end())
                continue;
            visited.push_back(successor);
            if (coming)
                coming->push_back(successor);
            if (const auto* scene = dynamic_cast<const StateMachine::TimelineNode*>(successor.get()))
            {
                const std::string& clip = scene->VideoAssetReference.Reference;
                if (!clip.empty() && std::find(clips.begin(), clips.end(), clip) == clips.end() &&
                    clips.size() < MaxNextClips)
                    clips.push_back(clip);
                continue; // the scene after that one is looked for when it plays
            }
            for (const StateMachine::NodePtr& beyond : successors(successor, false))
                next.push_back(beyond);
        }
        frontier = std::move(next);
    }
    return clips;
}

} // namespace Nardel::Addressables
