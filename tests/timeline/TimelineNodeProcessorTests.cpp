/*
 * Drives a TimelineNodeProcessor through whole video scenes on a simulated game clock and checks
 * what it asks of its collaborators, and when. A typical test enters a node, raises the loader's
 * loaded event and then the video's prepared event, steps the world, and exits the node once its
 * state is Completed. The fakes write their calls with a time into one shared Recorder, while
 * fade, blend and volume are read from the rig frame by frame. Endings are counted from the load
 * but the timeline runs from the preparation, so an ending can outlast its scene; the later tests
 * check that such leftovers do not reach the next one. Two tests play a generated clip on the real
 * video player.
 */
#include "TimelineTestRig.h"

#include "engine/media/TestMedia.h"
#include "engine/media/VideoClip.h"
#include "engine/settings/MemorySettingsStore.h"
#include "story/state_machine/NodeProcessorFactory.h"
#include "timeline/IPlayableDirector.h"
#include "timeline/TimelineNodeProcessor.h"
#include "timeline/TimelineVideoPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace TimelineTests;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;
using StateGraph::StateNodeType;
using StateMachine::NodeProcessorState;
using StateMachine::TimelineNode;

namespace
{

// L and P differ so that a test can tell what is timed from the load and what from the
// preparation. With D = 4, an ending counted from L reaches D at 4.5, while the timeline, started
// at P, finishes at 4.75.
constexpr double L = 0.5;  // the clip has loaded
constexpr double P = 0.75; // the clip is prepared
constexpr double D = 4.0;  // every scene's timeline

// Describes a node by what sets it apart from a plain MoveNext scene. The setters change the
// object and return a reference to it, so a chain that starts on a temporary must be copied or
// passed to MakeNode within the same expression.
struct SceneNode
{
    // Also the key of the scene: MakeNode derives the video and timeline references from it, and
    // the processor finds the director by it, so it has to match a scene given to the rig.
    std::string Name = "Scene";
    StateNodeType Kind = StateNodeType::MoveNext;
    bool Decision = false;
    bool Photos = false;
    bool Continues = false;
    bool Checkpoint = false;
    // Must be a clip key the rig's resolver holds, "audio/vo4" or "audio/vo6" in ProcessorRig.
    // Empty means the node gets no voice-over reference at all.
    std::string VoiceOver;

    SceneNode& Named(std::string v)
    {
        Name = std::move(v);
        return *this;
    }
    SceneNode& Of(StateNodeType v)
    {
        Kind = v;
        return *this;
    }
    SceneNode& WithDecision()
    {
        Decision = true;
        return *this;
    }
    SceneNode& WithPhotos()
    {
        Photos = true;
        return *this;
    }
    SceneNode& Continuing()
    {
        Continues = true;
        return *this;
    }
    SceneNode& AsCheckpoint()
    {
        Checkpoint = true;
        return *this;
    }
    SceneNode& WithVoiceOver(std::string v)
    {
        VoiceOver = std::move(v);
        return *this;
    }
};

// Turns the description into a real node. The name "Scene" gives the references "video/Scene" and
// "timeline/Scene", which come back in the recorded loader calls. The outputs are what GetNextNode
// later draws on; by default there are none.
std::shared_ptr<TimelineNode> MakeNode(const SceneNode& scene, StateMachine::NodeList outputs = {})
{
    auto node = std::make_shared<TimelineNode>(
        StateMachine::NodeSequence(),
        StateMachine::NodeSequence::Of(std::make_shared<const StateMachine::NodeList>(std::move(outputs))));
    node->SetName(scene.Name);
    node->VideoAssetReference = {"video/" + scene.Name};
    node->TimelineAssetReference = {"timeline/" + scene.Name};
    node->StateNodeType = scene.Kind;
    node->EndsWithDecision = scene.Decision;
    node->EndsWithStaticPhotos = scene.Photos;
    node->ContinuesToTimelineNode = scene.Continues;
    node->Checkpoint = scene.Checkpoint;
    // Fixed amounts that the first test expects to find again: the savings in the funds display,
    // the delta and the mortgage on the scene's controller.
    node->SavingsValue = 1000;
    node->SavingsDelta = -200;
    node->MortgageValue = 150000;
    // The same key as the texture ProcessorRig registers, so the two have to be changed together.
    node->EndTexture = {"texture/end"};
    // The reference stays unset for an empty name, which is how the cases without a voice-over are
    // made.
    if (!scene.VoiceOver.empty())
        node->VoiceOver = {scene.VoiceOver};
    return node;
}

// SceneRig with the processor wired to fakes. The fakes are handed over as raw pointers, so the
// rig owns them and must outlive its processor.
struct ProcessorRig : SceneRig
{
    explicit ProcessorRig(std::vector<std::pair<std::string, double>> scenes = {{"Scene", D}})
        : SceneRig(std::move(scenes))
    {
        // The assets have to be in the resolver before a node that refers to them is entered. The
        // clip lengths of 4 and 6 seconds are part of the expected times further down; changing
        // one here moves those numbers.
        Resolver.Textures["texture/end"] =
            std::make_shared<Engine::Core::Texture>(2, 2, Engine::Core::PixelFormat::Rgba8);
        Resolver.Clips["audio/vo4"] = Engine::Media::AudioClip::Sine("vo4", 440.0f, 4.0f);
        Resolver.Clips["audio/vo6"] = Engine::Media::AudioClip::Sine("vo6", 440.0f, 6.0f);
        Processor = std::make_unique<Timeline::TimelineNodeProcessor>(&Video, &Loader, Game, &GameOver,
                                                                      &Transition, References, Manager);
        Processor->SetWorld(&world);
    }

    // Reads the state from the processor each time, so that predicates handed to FirstTime see the
    // current value after a step.
    NodeProcessorState State() const { return Processor->State(); }
    // Enters now, loads at L and prepares at P.
    void PlayUpToPrepared(const std::shared_ptr<TimelineNode>& node)
    {
        // L and P are absolute game times here, which suits a rig whose clock stands at 0. For a
        // scene entered later the tests add the entry time themselves when the gaps matter.
        Processor->EnterNode(node);
        StepTo(L);
        Loader.RaiseLoaded();
        StepTo(P);
        Video.RaisePrepared();
    }

    // Calls and EngineVideo belong to the base class, which is built before these members, so the
    // fakes can take them in their initialisers.
    FakeVideoPlayer Video{Calls, EngineVideo};
    FakeLoader Loader{Calls};
    std::shared_ptr<FakeGameManager> Game = std::make_shared<FakeGameManager>(Calls);
    FakeGameOverHandler GameOver;
    FakeAudioPlayer Transition{Calls};
    // Declared last so that it is destroyed first, while the players, the loader and the game-over
    // handler it points to still exist.
    std::unique_ptr<Timeline::TimelineNodeProcessor> Processor;
};

// Returns the calls of one moment in the order they were made. Comparing the whole list also
// catches a call too many or a changed order, which counting single calls would miss.
std::vector<std::string> CallsAt(const Recorder& recorder, double time)
{
    std::vector<std::string> names;
    for (auto& c : recorder.Calls)
        if (std::abs(c.Time - time) < 1e-6)
            names.push_back(c.What);
    return names;
}

// Follows a MoveNext scene through entry, load, preparation, completion and exit, and pins down
// the full list of calls at the first three. The other tests vary single points of this path.
TEST(TimelineNodeProcessor, TheRoadOfOneOrdinaryScene)
{
    ScopedLogCapture log;
    ProcessorRig rig;
    auto next = std::make_shared<TimelineNode>(StateMachine::NodeSequence(), StateMachine::NodeSequence());
    auto node = MakeNode(SceneNode().AsCheckpoint(), {next});

    rig.Processor->EnterNode(node);
    EXPECT_EQ(rig.State(), NodeProcessorState::Processing);
    // Entering silences a transition sound that may still loop from the scene before, then asks
    // for the video. The checkpoint is saved at entry, before anything has loaded.
    EXPECT_EQ(CallsAt(rig.Calls, 0.0), (std::vector<std::string>{
                                           "transition.SetLooping(false)",
                                           "transition.StopAudio",
                                           "loader.LoadReference(video/Scene,true)",
                                           "game.SaveCheckpoint(Scene)",
                                       }));

    rig.StepTo(L);
    rig.Loader.RaiseLoaded();
    // The load starts the preparation and sets up the display, and also schedules the unloading:
    // 4.1 is D plus 0.1, so the request falls due shortly after the scene's nominal end.
    EXPECT_EQ(CallsAt(rig.Calls, L), (std::vector<std::string>{
                                         "video.Prepare",
                                         "lives.UpdateLifePoints(false,0)",
                                         "emojis.SetEmojiSequenceDelay(2)",
                                         "hud.ShowHUD(0)",
                                         "funds.SetSavingsValue(1000)",
                                         "funds.ShowSavings",
                                         "loader.UnloadTimelineNode(4.1)",
                                     }));
    EXPECT_EQ(rig.Controller("Scene")->SavingsDelta(), -200);
    EXPECT_EQ(rig.Controller("Scene")->Mortgage(), 150000);
    // The director is held back although the scene has loaded. Starting it here would let the
    // timeline run 0.25 s ahead of the video, which is only prepared at P.
    EXPECT_FALSE(rig.Director("Scene")->IsPlaying());

    rig.StepTo(P);
    rig.Video.RaisePrepared();
    EXPECT_TRUE(log.Contains("Video prepared", LogLevel::Info));
    // The video's start is the only recorded call at P, and the timeline starts in the same frame.
    EXPECT_EQ(CallsAt(rig.Calls, P), (std::vector<std::string>{"video.Play"}));
    EXPECT_TRUE(rig.Director("Scene")->IsPlaying());

    auto completed = rig.FirstTime([&] { return rig.State() == NodeProcessorState::Completed; }, 10.0);
    ASSERT_TRUE(completed);
    // 0.75 + 4 = 4.75: the length counts from the start of the timeline at P, not from the entry
    // or the load.
    EXPECT_NEAR(*completed, P + D, 1e-6);
    // The next node can be read between completion and exit. The director is given up at
    // completion already, whereas the next node is only cleared by the exit.
    EXPECT_EQ(rig.Processor->GetNextNode(), next);
    EXPECT_EQ(rig.Processor->CurrentDirector(), nullptr);
    rig.Processor->ExitCurrentNode();
    EXPECT_EQ(rig.State(), NodeProcessorState::Ready);
    EXPECT_EQ(rig.Processor->GetNextNode(), nullptr);
    // Leaving an ordinary scene neither costs a life nor finishes the game; those calls belong to
    // the End and Finish kinds.
    EXPECT_EQ(rig.Calls.Count("game.DecreaseLifePoints") + rig.Calls.Count("game.GameFinished"), 0);
}

// The ending of each node kind, measured from L, with D = 4 and the default 1 s offset.
TEST(TimelineNodeProcessor, EachKindSchedulesItsEnding)
{
    // One ending and its expected effects. The optional times are seconds after L, and an empty
    // one means that the effect must not appear at all while the test watches.
    struct Case
    {
        const char* Name;
        SceneNode Node;
        std::optional<double> FadeStart;
        // The value the picture is left with when the watching ends: 0 is clear, 1 is black, and a
        // decision scene stops in between at 0.77.
        float FadeEnd;
        // First frame in which the blend value rises above 0. Only the End and Finish cases expect
        // it, at D - 1 = 3.
        std::optional<double> BlendStart;
        // First frame in which the video's volume drops below 1. It need not coincide with the
        // picture's fade: for End without a voice-over the sound goes at 4 and the picture at 6.
        std::optional<double> SoundFadeStart;
        // Half a second before D, so 4 - 0.5 = 3.5 in both cases that have a voice-over.
        std::optional<double> VoiceOverStart;
        // The delay exactly as the recorder writes it in the call, hence text rather than a
        // number. Empty means that the scene must not schedule its unloading.
        std::optional<std::string> Unload;
        float GameOverTimer, LifeCountTimer; // -1: not set
        std::optional<std::string> AudioDelay;
        bool PhotosLine;
        // The game call expected from ExitCurrentNode. An empty string stands for neither of the
        // two.
        std::string ExitCall;
    };
    using S = StateNodeType;
    // The plain fade starts one offset before D, at 4 - 1 = 3. End adds the voice-over's length,
    // or 3 s without one, before taking off the offset: 4 + 3 - 1 = 6, and 4 + 4 - 1 = 7 with the
    // 4 s clip. Finish never fades to black, and its game-over timer is the clip's 6 s or again 3.
    // When photos and a decision are both set, the photos decide.
    const std::vector<Case> cases{
        {"decision dims", SceneNode().WithDecision(), 4.0, 0.77f, {}, {}, {}, {}, -1, -1, {}, false, ""},
        {"static photos", SceneNode().WithPhotos(), {}, 0.0f, {}, {}, {}, "5", -1, -1, {}, true, ""},
        {"photos win over decision",
         SceneNode().WithDecision().WithPhotos(),
         {},
         0.0f,
         {},
         {},
         {},
         "5",
         -1,
         -1,
         {},
         true,
         ""},
        {"plain fade", SceneNode().Of(S::Start), 3.0, 1.0f, {}, 3.0, {}, "4.1", -1, -1, {}, false, ""},
        {"End without voice-over",
         SceneNode().Of(S::End),
         6.0,
         1.0f,
         3.0,
         4.0,
         {},
         {},
         3,
         3,
         "3",
         false,
         "game.DecreaseLifePoints"},
        {"End with a 4 s voice-over",
         SceneNode().Of(S::End).WithVoiceOver("audio/vo4"),
         7.0,
         1.0f,
         3.0,
         7.0,
         3.5,
         {},
         9,
         4,
         "4",
         false,
         "game.DecreaseLifePoints"},
        {"Finish with a 6 s voice-over",
         SceneNode().Of(S::Finish).WithVoiceOver("audio/vo6"),
         {},
         0.0f,
         3.0,
         {},
         3.5,
         {},
         6,
         -1,
         {},
         false,
         "game.GameFinished"},
        {"Finish without voice-over",
         SceneNode().Of(S::Finish),
         {},
         0.0f,
         3.0,
         {},
         {},
         {},
         3,
         -1,
         {},
         false,
         "game.GameFinished"},
    };
    // Each case gets a fresh rig and log, so effects left over from one ending cannot be counted
    // for the next.
    for (const auto& c : cases)
    {
        ScopedLogCapture log;
        ProcessorRig rig;
        rig.PlayUpToPrepared(MakeNode(c.Node));
        std::optional<double> fade, blend, sound, voice, completed;
        // Runs far beyond the completion at 4.75, because an End scene's fade starts only at L + 7
        // = 7.5 in the longest case. Stopping at completion would miss it.
        while (rig.Now() < L + 12.0)
        {
            auto mark = [&](std::optional<double>& at, bool now)
            {
                // Keeps only the first frame in which the effect is seen; later frames leave the
                // stored time alone.
                if (!at && now)
                    at = rig.Now() - L;
            };
            mark(fade, rig.FadeValue() > 0.0f);
            mark(blend, rig.BlendValue() > 0.0f);
            mark(sound, rig.VideoSound->Volume() < 1.0f);
            mark(voice, rig.VoiceSound->IsPlaying());
            if (!completed && rig.State() == NodeProcessorState::Completed)
            {
                // The node is left as soon as it completes, as the running story would do, and the
                // loop goes on. Effects due later therefore have to survive the exit.
                completed = rig.Now();
                rig.Processor->ExitCurrentNode();
            }
            rig.world.Step();
        }
        auto near = [&](const char* what, std::optional<double> got, std::optional<double> want)
        {
            // Fails both when an expected effect is missing and when an unexpected one turns up.
            // The assertion returns from the lambda only, so the remaining checks of the case
            // still run.
            ASSERT_EQ(got.has_value(), want.has_value()) << c.Name << ": " << what;
            if (want)
            {
                // An effect may never come early, but it is noticed at a frame boundary and can
                // thus be seen up to a frame late. The window of one and a half steps allows for
                // that and still rejects two whole frames.
                EXPECT_GT(*got, *want - 1e-6) << c.Name << ": " << what;
                EXPECT_LE(*got, *want + 1.5 * SceneRig::Step) << c.Name << ": " << what;
            }
        };
        near("fade", fade, c.FadeStart);
        near("blend", blend, c.BlendStart);
        near("sound fade", sound, c.SoundFadeStart);
        near("voice-over", voice, c.VoiceOverStart);
        EXPECT_NEAR(rig.FadeValue(), c.FadeEnd, 1e-5) << c.Name;
        ASSERT_TRUE(completed) << c.Name;
        // The kind of ending does not change the length of the scene: completion stays at 4.75
        // even where the fade or the voice-over goes on after it.
        EXPECT_NEAR(*completed, P + D, 1e-6) << c.Name;

        // Collects the unload calls whatever their delay, so a second one or one with another
        // delay fails the comparison too.
        std::vector<std::string> unloads;
        for (auto& call : rig.Calls.Calls)
            if (call.What.rfind("loader.UnloadTimelineNode", 0) == 0)
                unloads.push_back(call.What);
        EXPECT_EQ(unloads, c.Unload ? std::vector<std::string>{"loader.UnloadTimelineNode(" + *c.Unload + ")"}
                                    : std::vector<std::string>{})
            << c.Name;
        // The timers are compared even when the case expects -1, which shows that an ordinary
        // ending leaves them untouched.
        EXPECT_FLOAT_EQ(rig.GameOver.GameOver, c.GameOverTimer) << c.Name;
        EXPECT_FLOAT_EQ(rig.GameOver.LifeCount, c.LifeCountTimer) << c.Name;
        EXPECT_EQ(rig.Calls.Count("game.SetAudioDelay(" + c.AudioDelay.value_or("") + ")"),
                  c.AudioDelay ? 1 : 0)
            << c.Name;
        EXPECT_EQ(log.Contains("fade to static photos", LogLevel::Info), c.PhotosLine) << c.Name;
        EXPECT_EQ(rig.Calls.Count("game.DecreaseLifePoints"), c.ExitCall == "game.DecreaseLifePoints")
            << c.Name;
        EXPECT_EQ(rig.Calls.Count("game.GameFinished"), c.ExitCall == "game.GameFinished") << c.Name;
        if (c.Node.Kind == StateNodeType::End || c.Node.Kind == StateNodeType::Finish)
        {
            // Both kinds blend over to a still picture, so a texture has to be in the material by
            // then.
            EXPECT_NE(rig.VideoMaterial->GetTexture("_BlurTex"), nullptr) << c.Name;
        }
        EXPECT_TRUE(log.Lines(LogLevel::Error).empty()) << c.Name;
    }
}

// The exception comes out through the loader's event into the caller. The preparation that follows
// still starts the timeline, so the scene's start does not depend on its kind being known.
TEST(TimelineNodeProcessor, AKindOutsideTheFourRaisesInTheLoadedHandlerAndTheScenePlaysOn)
{
    ProcessorRig rig;
    auto node = MakeNode(SceneNode());
    // Set after MakeNode, by a cast, because the value has no name in the enumeration.
    node->StateNodeType = static_cast<StateNodeType>(7);
    rig.Processor->EnterNode(node);
    EXPECT_THROW(rig.Loader.RaiseLoaded(), Engine::Core::ArgumentOutOfRangeException);
    rig.Video.RaisePrepared();
    EXPECT_TRUE(rig.Director("Scene")->IsPlaying());
}

// Replays one node three times on the same processor and director. A finish handler added anew at
// each entry and never removed would show up here as two sounds on the second visit and three on
// the third.
TEST(TimelineNodeProcessor, ContinuingScenesLoopTheTransitionSoundUntilTheNextSceneOnEveryReplay)
{
    ProcessorRig rig;
    auto node = MakeNode(SceneNode().Continuing());
    for (int visit = 1; visit <= 3; ++visit)
    {
        const int stopsBefore = rig.Calls.Count("transition.StopAudio");
        rig.PlayUpToPrepared(node);
        // Each entry stops the transition sound exactly once, which ends the loop started by the
        // visit before.
        EXPECT_EQ(rig.Calls.Count("transition.StopAudio"), stopsBefore + 1);
        // Counted from the present time, since the second and third visits begin with the clock
        // already past L and P. The extra half second leaves room for the end of the timeline.
        rig.StepTo(rig.Now() + D + 0.5);
        EXPECT_EQ(rig.State(), NodeProcessorState::Completed) << "visit " << visit;
        // One end per play: the director's earlier plays add no further ends.
        EXPECT_EQ(rig.Calls.Count("transition.PlayAudio"), visit);
        EXPECT_EQ(rig.Calls.Calls.back().What, "transition.PlayAudio");
        // Looping is switched on before the sound starts; the last two calls are checked in that
        // order.
        EXPECT_EQ(rig.Calls.Calls[rig.Calls.Calls.size() - 2].What, "transition.SetLooping(true)");
        rig.Processor->ExitCurrentNode();
        rig.world.Step();
    }
}

// Skipping has to stop the director as well as complete the node, or the old timeline would go on
// firing cues into the next scene.
TEST(TimelineNodeProcessor, SkipEndsTheSceneAtOnceAndItsTimelineStops)
{
    ProcessorRig rig({{"A", D}, {"B", D}});
    Engine::Timeline::CueMarker late;
    late.Time = 3.0;
    late.Operation = "SignalShowFloorPlans";
    // A's timeline starts at 0.75, so this cue would fire at 3.75. The skip comes at 1.5 and B
    // runs until about 6, so a timeline still running would be caught by the last check.
    rig.Director("A")->SetAsset(MakeTimeline(D, {late}));

    rig.Processor->SkipNode(); // nothing current: nothing happens
    rig.Processor->EnterNode(MakeNode(SceneNode().Named("A")));
    rig.Processor->SkipNode(); // not started yet: the scene goes on
    EXPECT_EQ(rig.State(), NodeProcessorState::Processing);
    rig.StepTo(L);
    rig.Loader.RaiseLoaded();
    rig.StepTo(P);
    rig.Video.RaisePrepared();
    rig.StepTo(1.5);
    rig.Processor->SkipNode();
    EXPECT_EQ(rig.State(), NodeProcessorState::Completed);
    rig.Processor->ExitCurrentNode();
    rig.world.Step();

    const double bEnter = rig.Now();
    rig.Processor->EnterNode(MakeNode(SceneNode().Named("B")));
    rig.StepTo(bEnter + L);
    rig.Loader.RaiseLoaded();
    // Loaded and prepared in the same frame this time, so the expected end counts from bStart and
    // the gap between L and P plays no part.
    rig.Video.RaisePrepared();
    const double bStart = rig.Now();
    auto completed =
        rig.FirstTime([&] { return rig.State() == NodeProcessorState::Completed; }, bStart + 10.0);
    ASSERT_TRUE(completed);
    // B lasts its full length. A finish coming late from A's director would complete it too soon.
    EXPECT_NEAR(*completed, bStart + D, 1e-6);
    EXPECT_EQ(rig.Calls.Count("plans.ShowFloorPlans(2)"), 0);
}

// One first attempt and three retries make four preparations. The fourth error gives up on the
// video but not on the scene, whose timeline must still run so that the story moves on.
TEST(TimelineNodeProcessor, AVideoThatKeepsFailingToPrepareIsRetriedThreeTimesThenTheTimelinePlaysWithoutIt)
{
    ScopedLogCapture log;
    ProcessorRig rig;
    rig.Processor->EnterNode(MakeNode(SceneNode()));
    rig.StepTo(L);
    rig.Loader.RaiseLoaded();
    for (int error = 1; error <= 3; ++error)
    {
        rig.world.Step();
        rig.Video.RaiseError("decoder broke");
        // Each of the first three errors is answered by a new preparation at once: after the third
        // error the count is 4.
        EXPECT_EQ(rig.Calls.Count("video.Prepare"), 1 + error);
        EXPECT_TRUE(log.Contains(
            "TimelineNodeProcessor: the video video/Scene failed to prepare (decoder broke); retry " +
                std::to_string(error) + " of 3",
            LogLevel::Error));
        EXPECT_FALSE(rig.Director("Scene")->IsPlaying());
    }
    rig.world.Step();
    rig.Video.RaiseError("decoder broke");
    // Still 4, since the last error asks for no further attempt.
    EXPECT_EQ(rig.Calls.Count("video.Prepare"), 4);
    EXPECT_TRUE(log.Contains(
        "TimelineNodeProcessor: the video video/Scene of scene Scene could not be prepared after 3 "
        "retries (decoder broke); its timeline plays without the video",
        LogLevel::Error));
    EXPECT_TRUE(rig.Director("Scene")->IsPlaying());
    EXPECT_EQ(rig.Calls.Count("video.Play"), 0);
    const double started = rig.Now();
    // A late preparation changes nothing now.
    rig.Video.RaisePrepared();
    EXPECT_EQ(rig.Calls.Count("video.Play"), 0);

    auto completed =
        rig.FirstTime([&] { return rig.State() == NodeProcessorState::Completed; }, started + 10.0);
    ASSERT_TRUE(completed);
    // The length counts from the frame in which the processor gave up, because the timeline was
    // held back until then.
    EXPECT_NEAR(*completed, started + D, 1e-6);
    EXPECT_FLOAT_EQ(rig.FadeValue(), 1.0f); // black, not a stale picture
}

// Uses an End scene so that the exit leaves a trace: a losing scene costs its life even if its
// video never arrived.
TEST(TimelineNodeProcessor, AVideoThatCannotBeLoadedSkipsTheScene)
{
    ScopedLogCapture log;
    ProcessorRig rig;
    rig.Processor->EnterNode(MakeNode(SceneNode().Of(StateNodeType::End)));
    rig.StepTo(L);
    rig.Loader.RaiseFailed("no such file");
    // Completed at once, with no retry; only errors during preparation are tried again.
    EXPECT_EQ(rig.State(), NodeProcessorState::Completed);
    EXPECT_TRUE(log.Contains("TimelineNodeProcessor: the video video/Scene of scene Scene could not be "
                             "loaded (no such file); skipping the scene",
                             LogLevel::Error));
    // A load that turns up after all is not this scene's any more.
    rig.Loader.RaiseLoaded();
    EXPECT_EQ(rig.Calls.Count("video.Prepare"), 0);
    rig.Processor->ExitCurrentNode();
    EXPECT_EQ(rig.Calls.Count("game.DecreaseLifePoints"), 1);
}

// The director, its controller and its timeline are checked at entry, before anything is loaded. A
// scene lacking one completes immediately, which keeps the story from waiting for an end that
// cannot come.
TEST(TimelineNodeProcessor, ASceneThatCannotBePlayedIsSkippedWithOneErrorLine)
{
    struct Case
    {
        const char* Name;
        std::string NodeName;
        std::string Reason;
    };
    const std::vector<Case> cases{
        {"no director of that name", "Nowhere", "no timeline director of that name"},
        {"no controller", "Bare", "no TimelinePlayerController beside its director"},
        {"no timeline", "Empty", "its director has no timeline to play"},
    };
    for (const auto& c : cases)
    {
        ProcessorRig rig({{"Scene", D}, {"Empty", D}});
        // Takes the timeline away but leaves the director and controller, so that only the third
        // case's reason applies.
        rig.Director("Empty")->SetAsset(nullptr);
        auto& bare = rig.Main.CreateObject("Bare", &rig.Manager->Object());
        auto& bareDirector = bare.AddComponent<Engine::Timeline::TimelineDirector>();
        bareDirector.SetAsset(MakeTimeline(D));
        // The manager has to be given the list again, or it would not know the director just
        // created and "Bare" would fail for the first case's reason.
        rig.Manager->SetTimelineDirectors({rig.Director("Scene"), rig.Director("Empty"), &bareDirector});
        // Opened after the set-up, because the check below compares the complete list of error
        // lines.
        ScopedLogCapture log;
        rig.Processor->EnterNode(MakeNode(SceneNode().Named(c.NodeName).AsCheckpoint()));
        EXPECT_EQ(rig.State(), NodeProcessorState::Completed) << c.Name;
        EXPECT_EQ(log.Lines(LogLevel::Error),
                  (std::vector<std::string>{"TimelineNodeProcessor: scene " + c.NodeName +
                                            " cannot be played (" + c.Reason + "); skipping it"}))
            << c.Name;
        // No video is requested for a skipped scene, yet its checkpoint is saved as usual.
        EXPECT_EQ(rig.Calls.Count("loader.LoadReference(video/" + c.NodeName + ",true)"), 0) << c.Name;
        EXPECT_EQ(rig.Calls.Count("game.SaveCheckpoint(" + c.NodeName + ")"), 1) << c.Name;
        rig.Processor->ExitCurrentNode();
        EXPECT_EQ(rig.State(), NodeProcessorState::Ready) << c.Name;
    }
}

// The type of the pointer chooses the overload: a null TimelineNode pointer throws, while a null
// NodePtr or a node of another kind is ignored without a state change or a recorded call.
TEST(TimelineNodeProcessor, EnteringRefusesNullAndIgnoresOtherKinds)
{
    ProcessorRig rig;
    try
    {
        rig.Processor->EnterNode(std::shared_ptr<TimelineNode>());
        FAIL() << "no error";
    }
    catch (const Engine::Core::ArgumentNullException& e)
    {
        EXPECT_EQ(e.ParamName(), "value");
    }
    auto cut =
        std::make_shared<StateMachine::CutNode>(StateMachine::NodeSequence(), StateMachine::NodeSequence());
    rig.Processor->EnterNode(StateMachine::NodePtr(cut));
    rig.Processor->EnterNode(StateMachine::NodePtr());
    EXPECT_EQ(rig.State(), NodeProcessorState::Ready);
    EXPECT_TRUE(rig.Calls.Calls.empty());
}

// The events come from shared objects that can raise at any time, so the processor has to check
// whether it is waiting for them.
TEST(TimelineNodeProcessor, StrayNotificationsBetweenScenesAreIgnored)
{
    ScopedLogCapture log;
    ProcessorRig rig;
    rig.Loader.RaiseLoaded();
    rig.Video.RaisePrepared();
    rig.Manager->DirectorFinished().Raise();
    EXPECT_EQ(rig.State(), NodeProcessorState::Ready);
    EXPECT_TRUE(rig.Calls.Calls.empty());
    // During playback an engine error is reported, not answered by preparing again.
    rig.PlayUpToPrepared(MakeNode(SceneNode()));
    rig.Video.RaiseError("late");
    // Only the first preparation is counted. A retry at this point would interrupt a video that is
    // already playing.
    EXPECT_EQ(rig.Calls.Count("video.Prepare"), 1);
    EXPECT_TRUE(log.Contains("TimelineNodeProcessor: video error outside a scene's preparation: late",
                             LogLevel::Error));
}

// Disposes in the middle of playback, the moment at which the processor holds both assets and its
// subscriptions are in use.
TEST(TimelineNodeProcessor, DisposeReleasesTheVideoAndNoHandlerOutlivesTheProcessor)
{
    ProcessorRig rig;
    rig.PlayUpToPrepared(MakeNode(SceneNode()));
    rig.Processor->Dispose();
    std::vector<std::string> releases;
    for (auto& c : rig.Calls.Calls)
        if (c.What.rfind("loader.ReleaseAsset", 0) == 0)
            releases.push_back(c.What);
    // Both references taken for the scene are given back, the video first; the flag tells the
    // loader which of the two is a video.
    EXPECT_EQ(releases, (std::vector<std::string>{"loader.ReleaseAsset(video/Scene,true)",
                                                  "loader.ReleaseAsset(timeline/Scene,false)"}));
    rig.Processor.reset();
    // The collaborators live on and raise again: nothing may reach the processor.
    rig.Loader.RaiseLoaded();
    rig.Loader.RaiseFailed("x");
    rig.Video.RaisePrepared();
    rig.Video.RaiseError("x");
    // Runs past the end of the timeline at 4.75, so the director has the chance to finish with no
    // processor there to hear it.
    rig.StepTo(P + D + 1.0);
    // The subscriber counts show that the handlers were removed, not merely that raising the
    // events happened to do no harm.
    EXPECT_EQ(rig.Loader.VideoLoaded().Count(), 0u);
    EXPECT_EQ(rig.Manager->DirectorFinished().Count(), 0u);
    EXPECT_EQ(rig.EngineVideo->ErrorReceived.Count(), 0u);
}

// The factory gets its collaborators as component handles, so the fakes are wrapped in components
// here. It looks for the interface each handle must offer and reports what is missing.
TEST(TimelineNodeProcessor, TheFactoryBuildsItFromTheSceneReferences)
{
    SceneRig rig;
    struct LoaderComponent : Engine::Core::Component, FakeLoader
    {
        explicit LoaderComponent(Recorder& r) : FakeLoader(r) {}
    };
    struct AudioComponent : Engine::Core::Component, FakeAudioPlayer
    {
        explicit AudioComponent(Recorder& r) : FakeAudioPlayer(r) {}
    };
    // The real player is used because the settings want a component, which it already is.
    auto& video = rig.Main.Find("Video")->AddComponent<Timeline::TimelineVideoPlayer>();
    video.SetEngineVideoPlayer(rig.EngineVideo);
    auto& loader = rig.Main.CreateObject("Loader").AddComponent<LoaderComponent>(rig.Calls);
    auto& audio = rig.Main.CreateObject("Transition").AddComponent<AudioComponent>(rig.Calls);
    Engine::Settings::MemorySettingsStore store;

    StateMachine::NodeProcessorBuilders builders;
    // The factory can only build what has been registered, so this has to come before it is
    // constructed with the builders.
    Timeline::RegisterTimelineNodeProcessor(builders);
    StateMachine::NodeProcessorFactorySettings settings;
    settings.VideoPlayer = video.SelfHandle();
    settings.AddressablesManager = loader.SelfHandle();
    settings.TransitionAudioPlayer = audio.SelfHandle();
    settings.TimelineNodeReferencesHandler = rig.References->SelfHandle();
    settings.TimelineManager = rig.Manager->SelfHandle();
    settings.SettingsStore = &store;
    {
        ScopedLogCapture log;
        StateMachine::NodeProcessorFactory factory(settings, builders);
        StateMachine::INodeProcessor* processor = nullptr;
        auto node = MakeNode(SceneNode());
        ASSERT_TRUE(factory.TryGetNodeProcessor(*node, processor));
        // The factory hands out the general interface; the cast shows which processor stands
        // behind it.
        EXPECT_NE(dynamic_cast<Timeline::TimelineNodeProcessor*>(processor), nullptr);
        // Only the missing game-over screen is reported.
        EXPECT_EQ(log.Lines(LogLevel::Error),
                  (std::vector<std::string>{"TimelineNodeProcessor: no GameOverHandler in the scene "
                                            "references; scenes play without it"}));
        processor->EnterNode(node);
        // Entering through the interface reaches the same loader fake, so the handles were
        // resolved to the right objects.
        EXPECT_EQ(rig.Calls.Count("loader.LoadReference(video/Scene,true)"), 1);
    }

    settings.AddressablesManager = rig.References->SelfHandle(); // the wrong kind of component
    ScopedLogCapture log;
    StateMachine::NodeProcessorFactory factory(settings, builders);
    StateMachine::INodeProcessor* processor = nullptr;
    // A processor cannot work without a loader, so the factory returns none. The missing game-over
    // screen above was only reported.
    EXPECT_FALSE(factory.TryGetNodeProcessor(*MakeNode(SceneNode()), processor));
    EXPECT_TRUE(log.Contains("TimelineNodeProcessor: the scene references lack AddressablesManager "
                             "(TimelineNodeReferencesHandler does not offer it); video scenes cannot play",
                             LogLevel::Error));
}

// The real video player on a generated clip: the clip is prepared on worker threads, and
// video and timeline still start in the same frame.
TEST(TimelineNodeProcessor, WithTheRealVideoPlayerVideoAndTimelineStartTogether)
{
    ScopedLogCapture log;
    SceneRig rig({{"Scene", 1.0}});
    auto& video = rig.Main.Find("Video")->AddComponent<Timeline::TimelineVideoPlayer>();
    video.SetEngineVideoPlayer(rig.EngineVideo);
    // Delivers the clip at once: the loaded event is raised inside EnterNode. The clip has to be
    // set before that, because the loaded handler starts preparing it.
    struct ClipLoader : FakeLoader
    {
        ClipLoader(Recorder& r, Timeline::TimelineVideoPlayer& v) : FakeLoader(r), Video(v) {}
        void LoadReference(const std::string& reference, bool isVideo) override
        {
            Video.Stop();
            Video.SetClip(Engine::Media::VideoClip::FromFile(TestMedia::CounterClip()));
            FakeLoader::LoadReference(reference, isVideo);
            RaiseLoaded();
        }
        Timeline::TimelineVideoPlayer& Video;
    } loader(rig.Calls, video);
    auto game = std::make_shared<FakeGameManager>(rig.Calls);
    // Null is accepted for the game-over handler and the transition player. The processor is
    // declared after the objects it points to and so is destroyed before them.
    Timeline::TimelineNodeProcessor processor(&video, &loader, game, nullptr, nullptr, rig.References,
                                              rig.Manager);

    bool sameFrame = false;
    video.OnPrepared().Subscribe([&] {}); // the processor's handler runs first
    // Looks at the engine player at the moment the director starts. The flag becomes true only if
    // the video was already playing, so it also fixes the order: video first, then timeline.
    rig.Director("Scene")->Played.Subscribe([&](Engine::Timeline::TimelineDirector&)
                                            { sameFrame = rig.EngineVideo->IsPlaying(); });
    processor.EnterNode(MakeNode(SceneNode()));
    // Preparation takes real time on other threads, which game time says nothing about. The
    // wall-clock limit keeps a clip that never gets ready from hanging the test, and the yield
    // lets the workers run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (processor.State() != NodeProcessorState::Completed && std::chrono::steady_clock::now() < deadline)
    {
        rig.world.Step();
        std::this_thread::yield();
    }
    EXPECT_EQ(processor.State(), NodeProcessorState::Completed);
    EXPECT_TRUE(sameFrame);
    // Exactly one line of each kind shows that the scene was prepared and started once, without a
    // retry.
    EXPECT_EQ(log.Count("Preparing video", LogLevel::Info), 1u);
    EXPECT_EQ(log.Count("Video prepared", LogLevel::Info), 1u);
    EXPECT_EQ(log.Count("play video", LogLevel::Info), 1u);
    EXPECT_GT(rig.EngineVideo->Frame(), 0);
}

} // namespace

namespace
{
// The picture's "_Fade" and the video's volume, frame by frame, over a stretch of game time.
struct Trace
{
    // The four lists grow together, so an index means the same frame in each of them.
    std::vector<double> Times;
    std::vector<float> Fades;
    std::vector<float> Volumes;
    std::vector<float> Blends;

    void Record(ProcessorRig& rig, double until)
    {
        // Steps before it samples, so the state at the time of the call is not recorded. If
        // `until` is not after the present time nothing is recorded at all, and back() must not be
        // used on the lists.
        while (rig.Now() < until - 1e-6)
        {
            rig.world.Step();
            Times.push_back(rig.Now());
            Fades.push_back(rig.FadeValue());
            Volumes.push_back(rig.VideoSound->Volume());
            Blends.push_back(rig.BlendValue());
        }
    }
    // The first frame at which `values` rose above the frame before, or nothing.
    std::optional<double> FirstRise(const std::vector<float>& values) const
    {
        for (std::size_t i = 1; i < values.size(); ++i)
            if (values[i] > values[i - 1] + 1e-6f)
                return Times[i];
        return std::nullopt;
    }
    // The counterpart of FirstRise, used for the volume, where getting lower is the sign of an
    // ending.
    std::optional<double> FirstFall(const std::vector<float>& values) const
    {
        for (std::size_t i = 1; i < values.size(); ++i)
            if (values[i] < values[i - 1] - 1e-6f)
                return Times[i];
        return std::nullopt;
    }
};

// Plays the scene from its entry up to its own ending and records it: the picture fades in
// (never darker from frame to frame), clears, and nothing from an earlier scene dims it or
// turns its sound down before its own ending starts at L + D - 1.
void ExpectAClearPictureUntilItsOwnEnding(ProcessorRig& rig, const std::shared_ptr<TimelineNode>& node,
                                          const std::string& what)
{
    // Unlike PlayUpToPrepared, this counts L and P from the entry, since the clock has usually
    // moved on when it is called.
    const double entered = rig.Now();
    rig.Processor->EnterNode(node);
    rig.StepTo(entered + L);
    rig.Loader.RaiseLoaded();
    const double loaded = rig.Now();
    rig.StepTo(entered + P);
    rig.Video.RaisePrepared();
    Trace trace;
    // Stops one step before the scene's own ending is due. A scene entered at 4.75 loads at 5.25
    // and is watched from 5.5 to just before 8.25.
    trace.Record(rig, loaded + D - 1.0 - SceneRig::Step);
    EXPECT_EQ(trace.FirstRise(trace.Fades), std::nullopt)
        << what << ": the picture darkened during the scene";
    EXPECT_EQ(trace.FirstFall(trace.Volumes), std::nullopt)
        << what << ": the sound was turned down during the scene";
    EXPECT_EQ(trace.FirstRise(trace.Blends), std::nullopt) << what << ": the picture froze during the scene";
    // The trend checks alone would accept a picture that stayed dark or a sound that stayed low
    // throughout, so the final values are checked as well.
    EXPECT_FLOAT_EQ(trace.Fades.back(), 0.0f) << what;
    EXPECT_FLOAT_EQ(trace.Volumes.back(), 1.0f) << what;
    EXPECT_FLOAT_EQ(trace.Blends.back(), 0.0f) << what;
    EXPECT_EQ(rig.State(), NodeProcessorState::Processing) << what;
}
} // namespace

// A lost life: the losing scene ends, its fade to black plays out behind the game-over
// screen, then the checkpoint scene is replayed. The replay is never dimmed by the old
// ending, whether the screen kept the story waiting or the replay followed at once.
TEST(TimelineNodeProcessor, ALosingEndingPlaysOutBehindTheGameOverScreenAndNeverReachesTheReplay)
{
    struct Case
    {
        const char* Name;
        std::string VoiceOver;
        bool WaitForTheScreen; // the replay follows after the game-over screen's timer, or at once
    };
    const std::vector<Case> cases{
        {"after the screen's timer", "", true},
        {"at once", "", false},
        {"with a voice-over, after the screen's timer", "audio/vo4", true},
        {"with a voice-over, at once", "audio/vo4", false},
    };
    for (const auto& c : cases)
    {
        ProcessorRig rig({{"Checkpoint", D}, {"Lose", D}});
        auto replay = MakeNode(SceneNode().Named("Checkpoint").AsCheckpoint());
        auto lose = MakeNode(SceneNode().Named("Lose").Of(StateNodeType::End).WithVoiceOver(c.VoiceOver));
        // The length of the "audio/vo4" clip, needed below to work out when the fade is due.
        const float voLength = c.VoiceOver.empty() ? 0.0f : 4.0f;

        rig.PlayUpToPrepared(lose);
        auto completed = rig.FirstTime([&] { return rig.State() == NodeProcessorState::Completed; }, 10.0);
        ASSERT_TRUE(completed) << c.Name;
        rig.Processor->ExitCurrentNode();
        ASSERT_EQ(rig.Calls.Count("game.DecreaseLifePoints"), 1) << c.Name;

        // Taken from the timer the ending itself set: 3 s without a voice-over and 9 s with the 4
        // s one. The screen thus stays until 7.75 or 13.75.
        const double screen = c.WaitForTheScreen ? rig.GameOver.GameOver : 0.0;
        Trace behindTheScreen;
        // With no screen to wait for, the end time is the present time and the trace stays empty,
        // so the checks on it apply only to the waiting cases.
        behindTheScreen.Record(rig, *completed + screen);
        if (c.WaitForTheScreen)
        {
            // The ending's fade to black starts one offset before L + D + (VO length or 3).
            const double fadeStart = L + D + (c.VoiceOver.empty() ? 3.0 : voLength) - 1.0;
            // Without a voice-over the rise is due at 0.5 + 4 + 3 - 1 = 6.5, with one at 7.5. Both
            // lie after the completion at 4.75, so the fade has to go on although the node was
            // left.
            auto rise = behindTheScreen.FirstRise(behindTheScreen.Fades);
            ASSERT_TRUE(rise) << c.Name << ": the losing ending did not darken the picture";
            EXPECT_NEAR(*rise, fadeStart, 1.5 * SceneRig::Step) << c.Name;
            EXPECT_GT(behindTheScreen.Fades.back(), 0.0f) << c.Name;
            EXPECT_GT(behindTheScreen.Blends.back(), 0.99f) << c.Name;
        }
        // When the replay follows at once it is watched from 5.5 to about 8.25. The old fade, due
        // at 6.5 or 7.5, would fall right into that stretch if the new scene did not cancel it.
        ExpectAClearPictureUntilItsOwnEnding(rig, replay, c.Name);
    }
}

// A debug skip ends the scene before its ending was due: that ending never comes, neither
// on the scene that follows nor on the skipped scene's later replay.
TEST(TimelineNodeProcessor, ASkippedScenesEndingNeverReachesTheScenesAfterIt)
{
    // SkipAt is used as an absolute time, which equals the time after entry because each rig
    // starts at 0.
    struct Case
    {
        const char* Name;
        SceneNode Skipped;
        double SkipAt; // after entry
    };
    // The second case skips at 4.0: the fade began at 3.5 and the timeline would end at 4.75, so
    // the picture is already partly dark and the next scene has to clear it.
    const std::vector<Case> cases{
        {"plain fade", SceneNode().Named("A"), 1.5},
        {"plain fade, skipped during its fade", SceneNode().Named("A"), L + D - 0.5},
        {"decision dimming", SceneNode().Named("A").WithDecision(), 1.5},
        {"losing ending", SceneNode().Named("A").Of(StateNodeType::End).WithVoiceOver("audio/vo4"), 1.5},
    };
    for (const auto& c : cases)
    {
        ProcessorRig rig({{"A", D}, {"B", D}});
        rig.PlayUpToPrepared(MakeNode(c.Skipped));
        rig.StepTo(c.SkipAt);
        rig.Processor->SkipNode();
        ASSERT_EQ(rig.State(), NodeProcessorState::Completed) << c.Name;
        // The skip itself must empty the controller's list of pending steps, before the exit and
        // before another scene is entered.
        EXPECT_EQ(rig.Controller("A")->PendingSceneSteps(), 0u) << c.Name;
        rig.Processor->ExitCurrentNode();
        rig.world.Step();

        ExpectAClearPictureUntilItsOwnEnding(rig, MakeNode(SceneNode().Named("B")),
                                             std::string(c.Name) + ", next scene");
        // The voice-over was due at L + 3.5 = 4.0 and lasts 4 s. B is watched until about 5, so a
        // clip that had started would still be playing now.
        EXPECT_FALSE(rig.VoiceSound->IsPlaying()) << c.Name << ": the skipped scene's voice-over was heard";
        // Lets B run out: it has about a second and a quarter left at this point, so D is ample,
        // and the node is complete before it is left.
        rig.StepTo(rig.Now() + D);
        rig.Processor->ExitCurrentNode();
        ExpectAClearPictureUntilItsOwnEnding(rig, MakeNode(c.Skipped), std::string(c.Name) + ", replay");
    }
}

namespace
{
// Cue target that notes which picture was on the video when the cue fired.
struct PictureProbe : Engine::Core::Component
{
    // The operation name given here is what a cue must carry to reach Note.
    static void Describe(Engine::Core::TypeSchema<PictureProbe>& s)
    {
        s.Operation("Note", &PictureProbe::Note);
    }
    void Note(float cueTime)
    {
        // Stores the cue's time next to the number read from the picture itself, so the two can be
        // compared afterwards. Without a player the number is -1, which no cue time can match.
        Seen.push_back({cueTime, Video ? TestMedia::FrameNumberOf(*Video->Texture()) : -1});
    }
    // Not owned; the test sets it after adding the component.
    Engine::Media::VideoPlayer* Video = nullptr;
    std::vector<std::pair<float, int>> Seen;
};
} // namespace

// The timeline follows the picture: on the real video player, with the frame loop at the
// clip's own rate, each cue fires in the frame that shows the picture of its time, also
// when the frame in which the video was prepared took long.
TEST(TimelineNodeProcessor, WithTheRealVideoPlayerEachCueFiresOnThePictureOfItsTime)
{
    constexpr float FrameStep = 1.0f / 30.0f; // the counter clip's rate
    for (bool longPrepareFrame : {false, true})
    {
        SCOPED_TRACE(longPrepareFrame ? "a long frame before the prepared one" : "even frames");
        // The registry is shared by the whole program and the loop body runs twice. The static
        // initialiser makes sure that the probe is registered only once.
        static const bool registered = []
        {
            Engine::Core::ComponentRegistry::Instance().Register<PictureProbe>("PictureProbe");
            return true;
        }();
        (void)registered;
        // One game step is exactly one picture of the clip, so a cue that fires a single frame
        // early or late gets a wrong number.
        SceneRig rig({{"Scene", 2.5}}, FrameStep);
        auto& probe = rig.Main.Find("Timelines/Scene")->AddComponent<PictureProbe>();
        probe.Video = rig.EngineVideo;
        std::vector<Engine::Timeline::CueMarker> cues;
        for (int i = 0; i <= 4; ++i)
        {
            Engine::Timeline::CueMarker cue;
            cue.Time = 0.5 * i;
            cue.Operation = "Note";
            // The cue carries its own time as its argument, which is how Note learns which picture
            // to expect.
            cue.Argument = Engine::Core::Value(static_cast<double>(cue.Time));
            cues.push_back(cue);
        }
        rig.Director("Scene")->SetAsset(MakeTimeline(2.5, cues));

        auto& video = rig.Main.Find("Video")->AddComponent<Timeline::TimelineVideoPlayer>();
        video.SetEngineVideoPlayer(rig.EngineVideo);
        struct ClipLoader : FakeLoader
        {
            ClipLoader(Recorder& r, Timeline::TimelineVideoPlayer& v) : FakeLoader(r), Video(v) {}
            void LoadReference(const std::string& reference, bool isVideo) override
            {
                Video.Stop();
                Video.SetClip(Engine::Media::VideoClip::FromFile(TestMedia::CounterClip()));
                FakeLoader::LoadReference(reference, isVideo);
                RaiseLoaded();
            }
            Timeline::TimelineVideoPlayer& Video;
        } loader(rig.Calls, video);
        auto game = std::make_shared<FakeGameManager>(rig.Calls);
        Timeline::TimelineNodeProcessor processor(&video, &loader, game, nullptr, nullptr, rig.References,
                                                  rig.Manager);

        processor.EnterNode(MakeNode(SceneNode()));
        // Every frame up to the one that brings the prepared notification counts as eight.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // In the long case a step counts for 8/30, about 0.27 s of game time. A timeline that took
        // this time as its own progress would start up to eight pictures ahead of the video.
        while (!rig.EngineVideo->IsPrepared() && std::chrono::steady_clock::now() < deadline)
        {
            rig.world.Clock().SetTimeScale(longPrepareFrame ? 8.0f : 1.0f);
            rig.world.Step();
            std::this_thread::yield();
        }
        // Back to normal speed before playback goes on, so that video and timeline advance one
        // picture per step again.
        rig.world.Clock().SetTimeScale(1.0f);
        ASSERT_TRUE(rig.EngineVideo->IsPrepared());
        while (processor.State() != NodeProcessorState::Completed &&
               std::chrono::steady_clock::now() < deadline)
        {
            rig.world.Step();
            std::this_thread::yield();
        }
        ASSERT_EQ(processor.State(), NodeProcessorState::Completed);
        // Each cue has to fire exactly once; a missing or doubled one would change the number of
        // notes.
        ASSERT_EQ(probe.Seen.size(), cues.size());
        // The cues at 0, 0.5, 1, 1.5 and 2 s must see pictures 0, 15, 30, 45 and 60. Rounding
        // absorbs the small error of the float product.
        for (auto [time, frame] : probe.Seen)
            EXPECT_EQ(frame, static_cast<int>(std::lround(time * 30.0f))) << "cue at " << time << " s";
    }
}
