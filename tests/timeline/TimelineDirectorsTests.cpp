/*
 * Checks how timelines are started, stopped, looked up and destroyed, from the adapter around one
 * engine director up to the manager that plays the scenes. The tests build a SceneRig with named
 * scenes and durations, start a director through the adapter or the manager, and move the rig's
 * clock to absolute times with StepTo. Stops travel from the engine director through the adapter's
 * Stopped event to the manager, which raises DirectorFinished for the current director. Garbage
 * collections are counted by the rig's collector, and destroyed scenes are looked for after one
 * more world step.
 */
#include "TimelineTestRig.h"

#include "engine/settings/MemorySettingsStore.h"
#include "timeline/PlayableDirector.h"

#include <gtest/gtest.h>

using namespace TimelineTests;
using Engine::Core::ScopedLogCapture;
using Engine::Timeline::TimelineDirector;

namespace
{

// The subscription captures this, so the counter has to stay at its address and be alive whenever
// the manager raises the event.
struct FinishCounter
{
    explicit FinishCounter(Timeline::ITimelineManager& manager)
    {
        manager.DirectorFinished().Subscribe([this] { ++Count; });
    }
    int Count = 0;
};

TEST(PlayableDirector, RaisesItsEventsFromTheEngineDirectorAndNarrowsTheDuration)
{
    SceneRig rig({{"A", 0.1}});
    Timeline::PlayableDirector adapter(rig.Director("A"));
    int played = 0, paused = 0, stopped = 0;
    // The comparison binds tighter than +=, so the count grows by one just when the event passes
    // the adapter itself.
    adapter.Played().Subscribe([&](Timeline::IPlayableDirector& d) { played += &d == &adapter; });
    adapter.Paused().Subscribe([&](Timeline::IPlayableDirector& d) { paused += &d == &adapter; });
    adapter.Stopped().Subscribe([&] { ++stopped; });

    // Compared exactly with the float 0.1f, which differs from the double 0.1 that the rig was
    // given.
    EXPECT_EQ(adapter.Duration(), 0.1f);
    EXPECT_EQ(adapter.PlayableDirectorSceneObject(), &rig.Director("A")->Object());
    EXPECT_EQ(adapter.PlayableAsset(), rig.Director("A")->Asset());
    // Played comes twice, from this call and from the engine director's resume after the pause;
    // the end at 0.1 s gives the single stop.
    adapter.Play();
    rig.Director("A")->Pause();
    rig.Director("A")->Play();
    rig.StepTo(0.2);
    EXPECT_EQ(played, 2);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(stopped, 1);
}

// With no engine director the getters fall back to 0 and null, yet Skip still raises Stopped, so
// whoever waits for the end of the scene is not left hanging.
TEST(PlayableDirector, WithoutAnEngineDirectorDoesNothingAndSkipStillStops)
{
    Timeline::PlayableDirector adapter(nullptr);
    int stopped = 0;
    adapter.Stopped().Subscribe([&] { ++stopped; });
    adapter.Play();
    EXPECT_EQ(adapter.Duration(), 0.0f);
    EXPECT_EQ(adapter.PlayableAsset(), nullptr);
    adapter.Skip();
    EXPECT_EQ(stopped, 1);
}

TEST(PlayableDirector, SkipStopsTheTimelineSoItsLaterCuesDoNotFire)
{
    SceneRig rig({{"A", 4.0}});
    Engine::Timeline::CueMarker late;
    // The cue lies after the skip at 1.0 and before the last step to 5.0, so a timeline that went
    // on running would fire it.
    late.Time = 2.0;
    late.Operation = "SignalShowHUD";
    rig.Director("A")->SetAsset(MakeTimeline(4.0, {late}));
    rig.Prepared("A");
    Timeline::PlayableDirector adapter(rig.Director("A"));
    int stopped = 0;
    adapter.Stopped().Subscribe([&] { ++stopped; });
    adapter.Play();
    rig.StepTo(1.0);
    adapter.Skip();
    rig.StepTo(5.0);
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(rig.Director("A")->IsPlaying());
    EXPECT_EQ(rig.Calls.Count("hud.ShowHUD(0)"), 0);
}

TEST(TimelineManager, LookupsFindTheFirstEntryOfAnExactNameAndNothingForOthers)
{
    // The two Twin entries sit at index 1 and 2, and a lookup has to return index 1. Their
    // controllers are checked to differ, or the match would prove nothing.
    SceneRig rig({{"Ch1_Intro", 4.0}, {"Twin", 4.0}, {"Twin", 4.0}});
    auto& entries = rig.Manager->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(rig.Manager->GetPlayableDirector("Twin"), entries[1].Director());
    EXPECT_EQ(rig.Manager->GetTimelinePlayerController("Twin"), entries[1].TimelinePlayerController());
    EXPECT_NE(entries[1].TimelinePlayerController(), entries[2].TimelinePlayerController());
    EXPECT_EQ(rig.Manager->GetTimelinePlayerController("Ch1_Intro"), rig.Controller("Ch1_Intro"));
    // A changed case and a trailing blank must miss: names are compared exactly, without trimming.
    for (const char* name : {"Nowhere", "ch1_intro", "Ch1_Intro ", ""})
    {
        EXPECT_EQ(rig.Manager->GetPlayableDirector(name), nullptr) << name;
        EXPECT_EQ(rig.Manager->GetTimelinePlayerController(name), nullptr) << name;
    }
}

TEST(TimelineManager, GetDirectorsAppendsActiveDirectorsInHierarchyOrder)
{
    // The rig's entries A and B are there from the start. GetDirectors neither clears the list nor
    // drops duplicates, so both appear again, followed by Nested, which lies below B. The inactive
    // Hidden is left out.
    SceneRig rig({{"A", 1.0}, {"B", 1.0}});
    auto& hidden = rig.Main.CreateObject("Hidden", &rig.Manager->Object());
    hidden.AddComponent<TimelineDirector>();
    hidden.SetActive(false);
    auto& nested = rig.Main.CreateObject("Nested", rig.Main.Find("Timelines/B"));
    nested.AddComponent<TimelineDirector>();

    rig.Manager->GetDirectors();
    std::vector<std::string> names;
    for (auto& e : rig.Manager->Entries())
        names.push_back(e.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "A", "B", "Nested"}));
    EXPECT_EQ(rig.Manager->Entries()[4].TimelinePlayerController(), nullptr);
    // Directors and controllers are gathered in separate passes: after this one the appended A at
    // index 2 has its controller too.
    rig.Manager->GetTimeLineControllers();
    EXPECT_EQ(rig.Manager->Entries()[2].TimelinePlayerController(), rig.Controller("A"));
}

TEST(TimelineManager, ARepeatedDirectorRaisesFinishedOncePerPlayAndClearsTweensEachTime)
{
    SceneRig rig({{"A", 0.5}});
    FinishCounter finished(*rig.Manager);
    auto* a = rig.Manager->GetPlayableDirector("A");
    for (int play = 1; play <= 3; ++play)
    {
        rig.Manager->PlayDirector(a);
        // The target time is relative, because the clock keeps running over the three plays; one
        // second outlasts the 0.5 second timeline.
        rig.StepTo(rig.Now() + 1.0);
        EXPECT_EQ(finished.Count, play) << "play " << play;
        EXPECT_EQ(rig.Collector.Collections, play);
    }
    // A subscription added per play would pile up: the second play would then raise the total to 3
    // instead of 2.
    EXPECT_EQ(a->Stopped().Count(), 1u);
}

TEST(TimelineManager, AStopFromADirectorThatIsNoLongerCurrentIsIgnored)
{
    SceneRig rig({{"A", 4.0}, {"B", 2.0}});
    FinishCounter finished(*rig.Manager);
    auto* a = rig.Manager->GetPlayableDirector("A");
    auto* b = rig.Manager->GetPlayableDirector("B");
    rig.Manager->PlayDirector(a);
    rig.StepTo(1.0);
    a->Skip();
    EXPECT_EQ(finished.Count, 1);
    // B runs from 1.0 to 3.0. A's stop at 1.5 must leave the count at 1, and B's own end, passed
    // by 3.5, makes it 2. B stays the current director after it has finished.
    rig.Manager->PlayDirector(b);
    // Whatever restarts A meanwhile, its stop is not B's end.
    rig.Director("A")->Play();
    rig.StepTo(1.5);
    rig.Director("A")->Stop();
    EXPECT_EQ(finished.Count, 1);
    rig.StepTo(3.5);
    EXPECT_EQ(finished.Count, 2);
    EXPECT_EQ(rig.Manager->CurrentDirector(), b);
}

// A was never handed to PlayDirector, so its stop reaches the adapter's subscriber but raises no
// DirectorFinished.
TEST(TimelineManager, SkipOfADirectorNeverStartedReachesOnlyItsOwnListeners)
{
    SceneRig rig({{"A", 4.0}});
    FinishCounter finished(*rig.Manager);
    auto* a = rig.Manager->GetPlayableDirector("A");
    int stopped = 0;
    a->Stopped().Subscribe([&] { ++stopped; });
    a->Skip();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(finished.Count, 0);
}

TEST(TimelineManager, PlayDirectorWithoutADirectorWritesAnErrorLine)
{
    // Opened before the rig, so a single error line also shows that the set-up wrote none.
    ScopedLogCapture log;
    SceneRig rig;
    rig.Manager->PlayDirector(nullptr);
    EXPECT_EQ(log.Lines(Engine::Core::LogLevel::Error).size(), 1u);
}

TEST(TimelineManager, DestroyDirectorSceneObjectRemovesTheCurrentScene)
{
    SceneRig rig({{"A", 4.0}, {"B", 4.0}});
    rig.Manager->PlayDirector(rig.Manager->GetPlayableDirector("B"));
    rig.Manager->DestroyDirectorSceneObject();
    // The scene object is gone from the hierarchy once the world has stepped.
    rig.world.Step();
    EXPECT_NE(rig.Main.Find("Timelines/A"), nullptr);
    EXPECT_EQ(rig.Main.Find("Timelines/B"), nullptr);
    EXPECT_EQ(rig.Collector.Collections, 1);
}

TEST(TimelineManager, ClearTimelinesDestroysTheScenesBeforeTheStoredCheckpoint)
{
    struct Case
    {
        const char* Name;
        // Without a value the key is never written, which is a different case from a stored
        // string.
        std::optional<std::string> Checkpoint;
        std::vector<std::string> Left;
        // A collection does not depend on something having been destroyed: "first entry" and
        // "unknown name" keep all three scenes and still count one.
        int Collections;
    };
    const std::vector<Case> cases{
        {"no checkpoint", std::nullopt, {"A", "B", "C"}, 0},
        {"empty checkpoint", std::string(), {"A", "B", "C"}, 0},
        {"first entry", std::string("A"), {"A", "B", "C"}, 1},
        {"third entry", std::string("C"), {"C"}, 1},
        {"unknown name", std::string("Z"), {"A", "B", "C"}, 1},
    };
    for (const auto& c : cases)
    {
        SceneRig rig({{"A", 1.0}, {"B", 1.0}, {"C", 1.0}});
        Engine::Settings::MemorySettingsStore store;
        if (c.Checkpoint)
            store.SetString("CHECKPOINT", *c.Checkpoint);
        // The checkpoint is read from this service, so it has to be in place before ClearTimelines
        // runs.
        rig.world.SetService<Engine::Settings::ISettingsStore>(&store);
        rig.Manager->ClearTimelines();
        rig.world.Step();
        std::vector<std::string> left;
        for (const char* name : {"A", "B", "C"})
            if (rig.Main.Find(std::string("Timelines/") + name))
                left.push_back(name);
        EXPECT_EQ(left, c.Left) << c.Name;
        EXPECT_EQ(rig.Collector.Collections, c.Collections) << c.Name;
    }
}

TEST(TimelineScene, OffersItsAuthoredFields)
{
    SceneRig rig;
    auto& object = rig.Main.CreateObject("Pair");
    auto& scene = object.AddComponent<Timeline::TimelineScene>();
    const auto* type = Engine::Core::ComponentRegistry::Instance().Find("TimelineScene");
    ASSERT_NE(type, nullptr);
    // The director goes in as an object handle and comes back from Director() as the component's
    // pointer.
    type->FindField("_director")->Set(scene, Engine::Core::Value(rig.Director("Scene")->SelfHandle()));
    type->FindField("_videoClip")->Set(scene, Engine::Core::Value(Engine::Core::AssetRef{"video/x"}));
    EXPECT_EQ(scene.Director(), rig.Director("Scene"));
    EXPECT_EQ(scene.VideoClip().Reference, "video/x");
}

} // namespace
