/*
 * Drives the content loader against an asset system, an engine video player and clip files on
 * disk, and checks what it holds, announces and gives back. LoaderScene builds the world, installs
 * the asset system as a service, connects the loader to both players and records its two events. A
 * typical test sends a request, steps the world until the loader is idle, then compares the
 * loader's held clip, the player's clip and the asset system's reference count, which have to tell
 * the same story. Loads finish while the world is stepped, so a test about the state during a load
 * looks before it steps. Scheduled releases run on the world's game time, which the tests move
 * forward by fixed amounts.
 */
#include "ContentFixture.h"

#include "content/AddressableAsyncLoader.h"
#include "content/ChapterAssetReference.h"
#include "content/ContentComponents.h"
#include "engine/core/Log.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoPlayer.h"
#include "timeline/TimelineVideoPlayer.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ContentTests;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;
using Nardel::Addressables::AddressableAsyncLoader;
using Nardel::Addressables::ChapterAssetReference;
using StateGraph::Chapter;

namespace
{

// Catalog references, not file names: the catalog turns "videos/a" into videos/a.mp4 under the
// content root, and reference counts are asked for by the same strings.
const std::string ClipA = "videos/a";
const std::string ClipB = "videos/b";
const std::string ChapterOne = "chapters/one";
const std::string ChapterTwo = "chapters/two";

// One world with one object that carries the engine player, the timeline player and the loader.
// The event handlers capture this, so an instance must stay where it was built and cannot be moved
// or copied.
struct LoaderScene
{
    LoaderScene()
    {
        Engine::Assets::AssetSystemOptions options;
        options.ContentRoot = Content.Root();
        options.LocalOnly = true;
        Assets = std::make_unique<Engine::Assets::AssetSystem>(World, Content.Catalog, options);
        // The loader finds the asset system through this service when a request comes in; a test
        // further down clears it and gets a failed load instead.
        World.SetService<Engine::Assets::AssetSystem>(Assets.get());

        Scene = &World.CreateScene("Main");
        Engine::Core::GameObject& object = Scene->CreateObject("Video");
        Engine = &object.AddComponent<Engine::Media::VideoPlayer>();
        Engine->SetAudioOutputMode(Engine::Media::VideoAudioOutputMode::None);
        Player = &object.AddComponent<Timeline::TimelineVideoPlayer>();
        Player->SetEngineVideoPlayer(Engine);
        Loader = &object.AddComponent<AddressableAsyncLoader>();
        Loader->SetVideoPlayer(Player);
        Loader->SetEngineVideoPlayer(Engine);
        // Chapter3 has no entry here on purpose of the default set-up: a test that asks for it
        // supplies its own list first.
        Loader->SetChapterAssetReferences(
            {{Chapter::Chapter1, {ChapterOne}}, {Chapter::Chapter2, {ChapterTwo}}});
        // These two counters separate success from failure. Idle alone cannot, because a load that
        // failed leaves the loader idle as well.
        Loader->VideoLoaded().Subscribe([this] { ++Loaded; });
        Loader->VideoLoadFailed().Subscribe([this](const std::string& reference, const std::string&)
                                            { Failed.push_back(reference); });
    }
    // Scene is null when a test has already unloaded it, which keeps it from being unloaded twice.
    ~LoaderScene()
    {
        // The loader gives everything back when it is destroyed: the system must still be there.
        if (Scene)
            World.UnloadScene(*Scene);
        // Members are destroyed in reverse order, so Assets goes before World. Without this line
        // the world would still carry a pointer to a destroyed system while it is torn down.
        World.SetService<Engine::Assets::AssetSystem>(nullptr);
    }

    // Covers both kinds of load, so a wait also sits out chapter content that was requested
    // alongside a video.
    bool Idle() const { return !Loader->IsLoadingVideo() && !Loader->IsLoadingChapter(); }
    // An ASSERT leaves just the function it stands in. When the wait times out the test is marked
    // as failed, but the calling test still runs on to its next line.
    void WaitIdle()
    {
        ASSERT_TRUE(StepUntil(World, [this] { return Idle(); }));
    }
    // Returns once the loader is idle, whether or not the clip arrived; tests that need the clip
    // check Loaded or HeldClip afterwards.
    void LoadVideo(const std::string& reference)
    {
        Loader->LoadReference(reference, true);
        WaitIdle();
    }
    // Counts the holds of all users of the asset, including one a test took itself, not just the
    // loader's.
    int Refs(const std::string& reference) const { return Assets->ReferenceCount(reference); }
    // Waits until the player reports that it plays. A later check that it is not playing then
    // proves a stop, and not a start that had yet to happen.
    void StartPlaying()
    {
        Engine->Play();
        ASSERT_TRUE(StepUntil(World, [this] { return Engine->IsPlaying(); }));
    }

    // The order of these members matters: Assets is built from World and from the catalog in
    // Content, so both have to be created before it and outlive it.
    ContentFolder Content;
    Engine::Core::World World;
    std::unique_ptr<Engine::Assets::AssetSystem> Assets;
    Engine::Core::Scene* Scene = nullptr;
    Engine::Media::VideoPlayer* Engine = nullptr;
    Timeline::TimelineVideoPlayer* Player = nullptr;
    AddressableAsyncLoader* Loader = nullptr;
    int Loaded = 0;
    std::vector<std::string> Failed;
};

} // namespace

// ---- loading a scene video -------------------------------------------------------------

TEST(AddressableAsyncLoader, LoadsTheClipHandsItToThePlayerAndAnnouncesIt)
{
    LoaderScene s;
    s.Loader->LoadReference(ClipA, true);
    EXPECT_TRUE(s.Loader->IsLoadingVideo());
    EXPECT_EQ(s.Loaded, 0) << "the load runs on a worker, not inside the request";
    s.WaitIdle();

    ASSERT_EQ(s.Loaded, 1);
    ASSERT_NE(s.Loader->HeldClip(), nullptr);
    // The player must have been given the very clip the loader holds, so that the loader's single
    // reference covers what is on screen.
    EXPECT_EQ(s.Engine->Clip(), s.Loader->HeldClip());
    EXPECT_EQ(s.Loader->HeldClip()->Path(),
              (std::filesystem::path(s.Content.Root()) / "videos/a.mp4").string());
    EXPECT_EQ(s.Refs(ClipA), 1);
    s.StartPlaying();
}

TEST(AddressableAsyncLoader, AClipLoadedAlreadyIsAnnouncedBeforeTheRequestReturns)
{
    LoaderScene s;
    // The test's own load takes the first reference and keeps it. The loader then adds its own,
    // which makes the count 2 at the end.
    auto earlier = s.Assets->LoadAsset(ClipA);
    ASSERT_TRUE(StepUntil(s.World, [&] { return earlier->IsDone(); }));

    s.Loader->LoadReference(ClipA, true);
    // No step lies between the request and this check, so the event was raised inside
    // LoadReference. Subscribers have to be in place before they make a request.
    EXPECT_EQ(s.Loaded, 1);
    EXPECT_FALSE(s.Loader->IsLoadingVideo());
    EXPECT_EQ(s.Refs(ClipA), 2);
}

TEST(AddressableAsyncLoader, ReplayingASceneKeepsItsClipLoaded)
{
    LoaderScene s;
    s.LoadVideo(ClipA);
    auto first = s.Loader->HeldClip();
    // Capturing starts after the first load, otherwise that load's own line would be found by the
    // last check.
    ScopedLogCapture log;

    s.Loader->LoadReference(ClipA, true);
    EXPECT_EQ(s.Loaded, 2) << "the clip was still loaded, so it is announced at once";
    // The replay's hold replaces the first one. A count of 2 here would mean that a single later
    // release leaves the clip loaded.
    EXPECT_EQ(s.Refs(ClipA), 1) << "the earlier hold was given back";
    EXPECT_EQ(s.Engine->Clip(), s.Loader->HeldClip());
    EXPECT_FALSE(log.Contains("asset: loaded videos/a")) << "the file is not read again";
}

// Requests that must leave the held clip alone, and the one that must stop the player.
TEST(AddressableAsyncLoader, RequestsWithoutTheVideoFlag)
{
    struct Case
    {
        const char* Name;
        std::function<void(AddressableAsyncLoader&)> Request;
        // One flag for two results, since a player that is stopped here also loses its clip; the
        // loader's own hold stays in each case.
        bool PlayerStopsAndLosesItsClip;
    };
    // Without the video flag a release does nothing, even when it names the held clip. A load
    // request without the flag still clears the player, but loads nothing and keeps the loader's
    // reference.
    const std::vector<Case> cases = {
        {"ReleaseAsset of a timeline",
         [](AddressableAsyncLoader& l) { l.ReleaseAsset("timelines/intro", false); }, false},
        {"ReleaseAsset of the clip itself", [](AddressableAsyncLoader& l) { l.ReleaseAsset(ClipA, false); },
         false},
        {"LoadReference of a timeline",
         [](AddressableAsyncLoader& l) { l.LoadReference("timelines/intro", false); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        LoaderScene s;
        s.LoadVideo(ClipA);
        // The clip has to be playing first, or the case that stops the player would look the same
        // as those that leave it alone.
        s.StartPlaying();
        auto clip = s.Loader->HeldClip();

        c.Request(*s.Loader);
        s.WaitIdle();

        EXPECT_EQ(s.Loader->HeldClip(), clip);
        EXPECT_EQ(s.Refs(ClipA), 1);
        EXPECT_EQ(s.Refs("timelines/intro"), 0) << "nothing is loaded without the video flag";
        EXPECT_EQ(s.Loaded, 1);
        EXPECT_EQ(s.Engine->IsPlaying(), !c.PlayerStopsAndLosesItsClip);
        EXPECT_EQ(s.Engine->Clip() == nullptr, c.PlayerStopsAndLosesItsClip);
    }
}

TEST(AddressableAsyncLoader, ReleaseAssetGivesBackTheHeldClipWhateverReferenceIsNamed)
{
    LoaderScene s;
    s.LoadVideo(ClipA);
    s.StartPlaying();

    // The flag decides, not the name: the reference given here was never loaded, yet the held
    // videos/a goes.
    s.Loader->ReleaseAsset("videos/some-other-scene", true);

    EXPECT_EQ(s.Loader->HeldClip(), nullptr);
    EXPECT_FALSE(s.Engine->IsPlaying());
    EXPECT_EQ(s.Engine->Clip(), nullptr);
    EXPECT_EQ(s.Refs(ClipA), 0);
    // A count of 0 does not by itself mean the asset has left memory, so IsLoaded is asked
    // separately. No step comes before it: the collection is part of the release call.
    EXPECT_FALSE(s.Assets->IsLoaded(ClipA)) << "the release ends with a full collection";
}

// ---- scheduled releases ------------------------------------------------------------------

TEST(AddressableAsyncLoader, AScheduledReleaseRunsOnGameTimeAndWaitsWhilePaused)
{
    LoaderScene s;
    s.LoadVideo(ClipA);
    s.Loader->UnloadTimelineNode(0.5f);
    // The schedule is a delayed call registered under the method's name, which is how the tests
    // ask whether one is pending.
    EXPECT_TRUE(s.Loader->IsInvoking("ReleaseVideo"));

    // 120 frames pass with a time scale of 0, so the 0.5 seconds do not start to run down.
    s.World.Clock().SetTimeScale(0.0f);
    s.World.StepFrames(120);
    EXPECT_NE(s.Loader->HeldClip(), nullptr) << "game time stands still while the game is paused";

    s.World.Clock().SetTimeScale(1.0f);
    // After the pause 0.4 seconds have passed, short of the 0.5 asked for; the next step brings
    // the total to 0.6 and the release runs.
    s.World.StepSeconds(0.4);
    EXPECT_NE(s.Loader->HeldClip(), nullptr);
    s.World.StepSeconds(0.2);
    EXPECT_EQ(s.Loader->HeldClip(), nullptr);
    EXPECT_EQ(s.Engine->Clip(), nullptr);
    EXPECT_EQ(s.Refs(ClipA), 0);
}

TEST(AddressableAsyncLoader, OverlappingSchedulesReleaseOnceAndTheSecondFindsNothing)
{
    LoaderScene s;
    s.LoadVideo(ClipA);
    ScopedLogCapture log;
    // The two calls fall due at 0.2 and 0.4 seconds. The check at 0.3 sees the first done and the
    // second pending; the one at 0.5 sees both done.
    s.Loader->UnloadTimelineNode(0.2f);
    s.Loader->UnloadTimelineNode(0.4f);

    s.World.StepSeconds(0.3);
    EXPECT_EQ(s.Loader->HeldClip(), nullptr);
    EXPECT_TRUE(s.Loader->IsInvoking("ReleaseVideo")) << "the earlier schedule does not cancel the later one";
    s.World.StepSeconds(0.2);
    EXPECT_FALSE(s.Loader->IsInvoking("ReleaseVideo"));
    EXPECT_EQ(s.Refs(ClipA), 0);
    // The second release finds no clip held and has to be a quiet no-op; giving the same reference
    // back again would show up as an error line.
    EXPECT_TRUE(log.Lines(LogLevel::Error).empty()) << "nothing is given back twice";
}

// The fault this guards against: a release scheduled for the ending scene ran after the next
// scene's clip had loaded and stopped that scene.
TEST(AddressableAsyncLoader, AReleaseScheduledForOneClipLeavesTheNextClipPlaying)
{
    LoaderScene s;
    s.LoadVideo(ClipA);
    // The schedule is tied to the clip held at this moment, videos/a, and not to whatever is held
    // when it falls due.
    s.Loader->UnloadTimelineNode(1.0f);

    s.LoadVideo(ClipB);
    s.StartPlaying();
    EXPECT_EQ(s.Refs(ClipA), 0) << "the clip the player no longer shows is given back on the next request";

    // 1.5 seconds reach past the 1.0 second delay. The schedule is then over, and videos/b must
    // still be held and playing with its one reference.
    s.World.StepSeconds(1.5);
    EXPECT_FALSE(s.Loader->IsInvoking("ReleaseVideo"));
    EXPECT_TRUE(s.Engine->IsPlaying());
    EXPECT_EQ(s.Engine->Clip(), s.Loader->HeldClip());
    EXPECT_EQ(s.Loader->HeldClipReference(), ClipB);
    EXPECT_EQ(s.Refs(ClipB), 1);
}

TEST(AddressableAsyncLoader, AReleaseScheduledDuringTheLoadBelongsToTheClipBeingLoaded)
{
    LoaderScene s;
    s.Loader->LoadReference(ClipA, true);
    // Unlike a direct ReleaseVideo during a load, a scheduled release does not give the load up:
    // the clip arrives first and is released when the delay ends.
    s.Loader->UnloadTimelineNode(0.5f);
    s.WaitIdle();
    ASSERT_NE(s.Loader->HeldClip(), nullptr);

    s.World.StepSeconds(0.6);
    EXPECT_EQ(s.Loader->HeldClip(), nullptr);
    EXPECT_EQ(s.Refs(ClipA), 0);
}

TEST(AddressableAsyncLoader, AReleaseScheduledWithNothingHeldLeavesALaterClipAlone)
{
    LoaderScene s;
    // With nothing held and nothing loading, the schedule belongs to no clip. It falls due at 0.5
    // seconds, inside the 0.6 stepped below, and must pass videos/a by.
    s.Loader->UnloadTimelineNode(0.5f);
    s.LoadVideo(ClipA);
    s.StartPlaying();
    s.World.StepSeconds(0.6);
    EXPECT_TRUE(s.Engine->IsPlaying());
    EXPECT_EQ(s.Refs(ClipA), 1);
}

TEST(AddressableAsyncLoader, UnloadTimelineNodeRefusesADelayThatIsNotANumber)
{
    LoaderScene s;
    // Neither value gives a moment at which the release could fall due. The call throws before it
    // schedules, so nothing is left pending.
    for (float delay : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_THROW(s.Loader->UnloadTimelineNode(delay), Engine::Core::ArgumentException);
    EXPECT_FALSE(s.Loader->IsInvoking("ReleaseVideo"));
}

// ---- a second request, and failed loads --------------------------------------------------

TEST(AddressableAsyncLoader, ASecondRequestDuringALoadKeepsOnlyTheLaterClip)
{
    struct Case
    {
        std::string First;
        std::string Second;
    };
    // The second pair asks for the same clip twice: the two loads share one asset, and the
    // overtaken request must still hand its own reference back to leave a count of 1.
    for (const Case& c : {Case{ClipA, ClipB}, Case{ClipA, ClipA}})
    {
        SCOPED_TRACE(c.First + " then " + c.Second);
        LoaderScene s;
        s.Loader->LoadReference(c.First, true);
        ASSERT_TRUE(s.Loader->IsLoadingVideo());
        s.Loader->LoadReference(c.Second, true);
        s.WaitIdle();
        s.World.Step(); // a load overtaken may finish after the later one

        EXPECT_EQ(s.Loaded, 1) << "only the request that stands is announced";
        EXPECT_EQ(s.Loader->HeldClipReference(), c.Second);
        EXPECT_EQ(s.Engine->Clip(), s.Loader->HeldClip());
        EXPECT_EQ(s.Refs(c.Second), 1);
        // When both requests name the same clip its count is rightly 1, so the check for 0 applies
        // just to the pair that differs.
        if (c.First != c.Second)
        {
            EXPECT_EQ(s.Refs(c.First), 0);
        }
    }
}

TEST(AddressableAsyncLoader, AFailedLoadIsLoggedAndLeavesNothingHeld)
{
    struct Case
    {
        const char* Name;
        std::string Reference;
        std::string LogPart;
    };
    // These fail at different points: the lookup in the catalog, the check of the file's hash, and
    // the check of the asset's type once it is there.
    const std::vector<Case> cases = {
        {"no catalog entry", "videos/not-there", "no catalog entry"},
        {"corrupt file", "videos/broken", "SHA-256"},
        {"not a video clip", "timelines/intro", "not a video clip"},
        {"empty reference", "", "no catalog entry"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        LoaderScene s;
        // A clip is held and playing before the bad request, so the test also shows that a failed
        // load does not fall back to the earlier clip.
        s.LoadVideo(ClipA);
        s.StartPlaying();
        ScopedLogCapture log;

        s.Loader->LoadReference(c.Reference, true);
        s.WaitIdle();

        EXPECT_EQ(s.Loaded, 1) << "no announcement for the failed load";
        EXPECT_EQ(s.Failed, std::vector<std::string>{c.Reference});
        // One and the same error line has to carry both the reason and the reference; two lines
        // with one part each do not count.
        bool logged = false;
        for (const std::string& line : log.Lines(LogLevel::Error))
            logged = logged || (line.find(c.LogPart) != std::string::npos &&
                                line.find(c.Reference) != std::string::npos);
        EXPECT_TRUE(logged) << "the error line names the reference and the reason";
        EXPECT_EQ(s.Loader->HeldClip(), nullptr);
        EXPECT_EQ(s.Engine->Clip(), nullptr);
        EXPECT_FALSE(s.Engine->IsPlaying());
        EXPECT_EQ(s.Refs(ClipA), 0);
        EXPECT_EQ(s.Refs(c.Reference), 0);

        s.LoadVideo(ClipB);
        EXPECT_EQ(s.Loaded, 2) << "the loader works on after a failure";
    }
}

// A release while the clip is still loading gives the load up and says so: the scene that
// waits for the clip is told it failed instead of waiting on a black picture for ever.
TEST(AddressableAsyncLoader, AReleaseDuringALoadTellsTheWaitingSceneTheLoadFailed)
{
    struct Case
    {
        const char* Name;
        std::function<void(AddressableAsyncLoader&)> Release;
    };
    // Three ways to release, one expected result: the pending load is given up and its failure is
    // announced from inside the call.
    const std::vector<Case> cases{
        {"ReleaseAsset", [](AddressableAsyncLoader& l) { l.ReleaseAsset(ClipA, true); }},
        {"ReleaseVideo", [](AddressableAsyncLoader& l) { l.ReleaseVideo(); }},
        {"ReleaseAll", [](AddressableAsyncLoader& l) { l.ReleaseAll(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        LoaderScene s;
        // videos/b is held while videos/a loads, so the release has two things to return. It also
        // accounts for the single announcement counted below.
        s.LoadVideo(ClipB);
        s.Loader->LoadReference(ClipA, true);
        ASSERT_TRUE(s.Loader->IsLoadingVideo());
        ScopedLogCapture log;
        c.Release(*s.Loader);
        EXPECT_EQ(s.Failed, std::vector<std::string>{ClipA}) << "told at once";
        EXPECT_TRUE(log.Contains(
            "content: the load of videos/a was given up: the video was released while it was loading",
            LogLevel::Info));
        EXPECT_FALSE(s.Loader->IsLoadingVideo());

        // Accepts either course: the load given up still lands, or its reference is back already.
        // The three frames after it leave time for a late announcement to show itself.
        ASSERT_TRUE(StepUntil(s.World, [&] { return s.Assets->IsLoaded(ClipA); }) || s.Refs(ClipA) == 0);
        s.World.StepFrames(3);
        EXPECT_EQ(s.Loaded, 1) << "the clip given up is not announced when it arrives";
        EXPECT_EQ(s.Loader->HeldClip(), nullptr);
        EXPECT_EQ(s.Engine->Clip(), nullptr);
        EXPECT_EQ(s.Refs(ClipA), 0);
        EXPECT_EQ(s.Refs(ClipB), 0);

        s.Loader->ReleaseVideo(); // nothing loading: nobody is told anything
        EXPECT_EQ(s.Failed.size(), 1u);
        s.LoadVideo(ClipA);
        EXPECT_EQ(s.Loaded, 2) << "the scene's next request loads as usual";
        EXPECT_EQ(s.Refs(ClipA), 1);
    }
}

TEST(AddressableAsyncLoader, WithoutAnAssetSystemARequestFailsCleanly)
{
    LoaderScene s;
    // Cleared after the loader was built, so the request itself has to notice that the service is
    // gone. It fails at once, with no step of the world.
    s.World.SetService<Engine::Assets::AssetSystem>(nullptr);
    ScopedLogCapture log;
    s.Loader->LoadReference(ClipA, true);
    EXPECT_FALSE(s.Loader->IsLoadingVideo());
    EXPECT_EQ(s.Failed, std::vector<std::string>{ClipA});
    EXPECT_TRUE(log.Contains("Cannot load videos/a: no asset system is installed", LogLevel::Error));
    // With nothing held, the scheduled release and ReleaseAll have nothing to return; these calls
    // pass if they run through without throwing.
    s.Loader->UnloadTimelineNode(0.1f);
    s.World.StepSeconds(0.2);
    s.Loader->ReleaseAll();
}

// ---- chapter content ---------------------------------------------------------------------

TEST(AddressableAsyncLoader, ChapterContentIsHeldUntilUnloaded)
{
    LoaderScene s;
    s.Loader->LoadChapterReference(Chapter::Chapter1);
    s.WaitIdle();
    ASSERT_TRUE(s.Loader->HoldsChapterContent());
    EXPECT_EQ(s.Loader->ChapterContent().Reference(), ChapterOne);
    EXPECT_EQ(s.Refs(ChapterOne), 1);

    // Both requests come while Chapter1 is held. Neither may load or add a reference, not even the
    // one that names the held chapter, hence the 1 below.
    s.Loader->LoadChapterReference(Chapter::Chapter2);
    s.Loader->LoadChapterReference(Chapter::Chapter1);
    s.WaitIdle();
    EXPECT_EQ(s.Refs(ChapterTwo), 0) << "ignored while content is held, even for another chapter";
    EXPECT_EQ(s.Refs(ChapterOne), 1);

    s.Loader->UnLoadChapterReference();
    EXPECT_FALSE(s.Loader->HoldsChapterContent());
    EXPECT_EQ(s.Refs(ChapterOne), 0);
    // A second unload with nothing held must leave the loader usable, which the load of Chapter2
    // then shows.
    s.Loader->UnLoadChapterReference();

    s.Loader->LoadChapterReference(Chapter::Chapter2);
    s.WaitIdle();
    EXPECT_EQ(s.Loader->ChapterContent().Reference(), ChapterTwo);
}

TEST(AddressableAsyncLoader, ChapterRequestsThatHoldNothing)
{
    struct Case
    {
        const char* Name;
        std::vector<ChapterAssetReference> References;
        std::string LogPart; // empty: no error expected
    };
    // The cases stop at the loader's own list, at the asset's type and at the catalog, in that
    // order.
    const std::vector<Case> cases = {
        {"chapter without an entry",
         {{Chapter::Chapter1, {ChapterOne}}},
         "Chapter3: no content reference is set"},
        {"entry that is not a template", {{Chapter::Chapter3, {ClipA}}}, "not an object template"},
        {"entry missing from the catalog", {{Chapter::Chapter3, {"chapters/gone"}}}, "no catalog entry"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        LoaderScene s;
        s.Loader->SetChapterAssetReferences(c.References);
        ScopedLogCapture log;
        s.Loader->LoadChapterReference(Chapter::Chapter3);
        s.WaitIdle();
        EXPECT_FALSE(s.Loader->HoldsChapterContent());
        bool logged = false;
        for (const std::string& line : log.Lines(LogLevel::Error))
            logged = logged || line.find(c.LogPart) != std::string::npos;
        EXPECT_TRUE(logged);
        // Asks for the whole list and not one count, so an asset fetched and then refused for its
        // type must have been given back too.
        EXPECT_TRUE(s.Assets->LoadedReferences().empty());
    }
}

TEST(AddressableAsyncLoader, ChapterContentGivenUpWhileLoadingIsReturnedOnArrival)
{
    LoaderScene s;
    s.Loader->LoadChapterReference(Chapter::Chapter1);
    ASSERT_TRUE(s.Loader->IsLoadingChapter());
    s.Loader->UnLoadChapterReference();
    // The load is not cut short by the unload: the asset still lands, and the loader returns its
    // reference then. It can be loaded with a count of 0 until a collection removes it.
    ASSERT_TRUE(StepUntil(s.World, [&] { return s.Assets->IsLoaded(ChapterOne); }));
    EXPECT_FALSE(s.Loader->HoldsChapterContent());
    EXPECT_EQ(s.Refs(ChapterOne), 0);
}

// ---- releasing everything ----------------------------------------------------------------

TEST(AddressableAsyncLoader, ReleaseAllAndDestructionGiveEverythingBack)
{
    struct Case
    {
        const char* Name;
        bool Destroy;
    };
    for (const Case& c : {Case{"ReleaseAll", false}, Case{"destroyed with its scene", true}})
    {
        SCOPED_TRACE(c.Name);
        LoaderScene s;
        s.LoadVideo(ClipA);
        s.StartPlaying();
        s.Loader->LoadChapterReference(Chapter::Chapter1);
        s.WaitIdle();
        // Loaded and given back by the test, this timeline has no references but may stay in
        // memory. The last check uses it to see that both ways of releasing also collect
        // unreferenced assets.
        auto unrelated = s.Assets->LoadAsset("timelines/intro");
        ASSERT_TRUE(StepUntil(s.World, [&] { return unrelated->IsDone(); }));
        s.Assets->Release(unrelated->Result());
        s.Loader->LoadReference(ClipB, true); // still loading when everything goes

        if (c.Destroy)
        {
            s.World.UnloadScene(*s.Scene);
            // Tells the fixture's destructor that the scene is gone.
            s.Scene = nullptr;
        }
        else
        {
            s.Loader->ReleaseAll();
            EXPECT_EQ(s.Loader->HeldClip(), nullptr);
            EXPECT_FALSE(s.Loader->HoldsChapterContent());
            EXPECT_FALSE(s.Engine->IsPlaying());
        }
        // As the loader may be destroyed by now, the test follows the open load through the asset
        // system and does not ask the loader.
        ASSERT_TRUE(StepUntil(s.World, [&] { return s.Assets->IsLoaded(ClipB); }) || s.Refs(ClipB) == 0);
        s.World.StepFrames(3);
        for (const std::string& reference : {ClipA, ClipB, ChapterOne})
            EXPECT_EQ(s.Refs(reference), 0) << reference;
        EXPECT_FALSE(s.Assets->IsLoaded("timelines/intro")) << "unreferenced assets are unloaded";
    }
}

// ---- authoring ---------------------------------------------------------------------------

TEST(AddressableAsyncLoader, ChapterReferencesAreAuthoredAsAListInChapterOrder)
{
    using Engine::Core::AssetRef;
    using Engine::Core::Value;
    using Traits = Engine::Core::FieldTraits<std::vector<ChapterAssetReference>>;
    // The position in the list stands for the chapter: the first entry is Chapter1, the empty
    // second one means Chapter2 has no content, and the third is Chapter3.
    const Value authored(
        Engine::Core::ValueList{Value(AssetRef{ChapterOne}), Value(), Value(AssetRef{"chapters/three"})});

    std::vector<ChapterAssetReference> references = Traits::From(authored);
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[0].Chapter, Chapter::Chapter1);
    EXPECT_EQ(references[0].ChapterReference.Reference, ChapterOne);
    EXPECT_EQ(references[1].Chapter, Chapter::Chapter3);
    // Writing back restores the gap: two references become three entries, so chapters/three keeps
    // its place as the third.
    EXPECT_EQ(Traits::To(references).AsList().size(), 3u);
    EXPECT_TRUE(Traits::From(Value()).empty());

    // A registry of its own, so the types found here come from this one registration call and not
    // from what other tests added to the shared instance.
    Engine::Core::ComponentRegistry registry;
    Nardel::Addressables::RegisterContentComponents(registry);
    const Engine::Core::TypeInfo* type = registry.Find("AddressableAsyncLoader");
    ASSERT_NE(type, nullptr);
    // Authored data refers to fields by these strings, so renaming one breaks content that uses
    // it.
    for (const char* field : {"_chapterAssetReferences", "_videoPlayer", "_engineVideoPlayer"})
        EXPECT_NE(type->FindField(field), nullptr) << field;
}
