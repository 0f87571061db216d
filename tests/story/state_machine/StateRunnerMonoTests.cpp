/*
 * Drives StateRunnerMono inside a World that steps 0.1 s a frame, and checks what a playthrough
 * leaves in the settings store, the log and the calls to its collaborators. The fakes write to one
 * shared call log, so the tests can compare the order of calls as well as their content. A test
 * usually seeds Store, calls BuildStory and CreateDriver, steps past the start delay, then moves
 * through the story with FinishScene and Answer. The tests complete the node processors by hand,
 * while lives and checkpoints change through the game manager the driver was given.
 */
#include "FakeProcessors.h"
#include "story/graph/GraphFixtures.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/settings/MemorySettingsStore.h"
#include "game/IGameOverScreen.h"
#include "game/ILifeCountHandler.h"
#include "services/IVideoPlayer.h"
#include "story/state_machine/StateRunnerMono.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

using namespace FakeProcessors;
using GraphFixtures::Add;
using GraphFixtures::Link;
namespace A = ::StateGraphNodes;
using Engine::Core::Component;
using Engine::Input::Key;

// The scene creates the component fakes, which hold no reference to the fixture, so they reach the
// running test's log through this pointer. DriverTest sets it on construction and clears it on
// destruction; while it is null, Record drops the call.
std::vector<std::string>* Calls = nullptr;
void Record(const std::string& call)
{
    if (Calls)
        Calls->push_back(call);
}

struct ScriptedKeys : IKeyInput
{
    // A key listed here counts as released on every frame until the test removes it, so a test
    // that wants a single press clears the set after one step.
    std::set<Key> Released;
    bool GetKeyUp(Key key) const override { return Released.contains(key); }
};

struct FakeButton : GameManagers::IFinishButton
{
    // The test raises this event itself to stand for the player's click.
    Engine::Core::Event<> ClickedEvent;
    Engine::Core::Event<>& Clicked() override { return ClickedEvent; }
    void DisableButton() override { Record("button disabled"); }
};

struct FakeGameOverScreen : Component, GameManagers::IGameOverScreen
{
    // Two seconds, unlike the 3 s the driver uses on its own, so the game-over tests can tell that
    // the screen's timer was the one obeyed.
    float Timer = 2.0f;
    FakeButton Button;
    float GameOverTimer() const override { return Timer; }
    void SetGameOverTimer(float seconds) override { Timer = seconds; }
    float LifeCountTimer() const override { return 1.0f; }
    void SetLifeCountTimer(float) override {}
    void ShowScreen(int livesLeft) override { Record("show screen " + std::to_string(livesLeft)); }
    void ShowFinishScreen() override { Record("finish screen"); }
    void HideScreen() override { Record("hide screen"); }
    GameManagers::IFinishButton* DecisionButton() override { return &Button; }
};

struct FakeLives : Component, GameManagers::ILifeCountHandler
{
    void UpdateLifePoints(bool sound, float delay) override
    {
        // std::to_string prints a float with six decimals, which is why the expected strings read
        // "after 0.000000".
        Record(std::string("lives ") + (sound ? "with sound" : "silent") + " after " + std::to_string(delay));
    }
};

struct FakeVideo : Component, Timeline::IVideoPlayer
{
    Engine::Core::Event<> Played;
    Engine::Core::Event<> Prepared;
    Engine::Media::VideoPlayer* EngineVideoPlayer() const override { return nullptr; }
    Engine::Core::Event<>& OnPlay() override { return Played; }
    bool IsPlaying() const override { return false; }
    Engine::Core::Event<>& OnPrepared() override { return Prepared; }
    void Play(const std::shared_ptr<Engine::Media::VideoClip>&) override {}
    // Only the Play without a clip and Pause are logged; the other calls leave no trace in the
    // exact comparisons of the call log.
    void Play() override { Record("video play"); }
    void SetVideoClip(const std::shared_ptr<Engine::Media::VideoClip>&) override {}
    void Prepare() override {}
    void Pause() override { Record("video pause"); }
    void Resume() override {}
    void CreateNewVideoPlayer() override {}
};

struct FakeMenu : Component, IMenuView
{
    void ReturnToMainMenu() override { Record("main menu"); }
};

struct DriverTest : ::testing::Test
{
    std::vector<std::string> CallLog;
    // With a fixed step the timings are repeatable: StepSeconds(0.8) is about eight frames, enough
    // for the 0.5 s start delay and for entering the first node.
    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, 0.1f};
    Engine::Core::Scene& Scene = World.CreateScene("Main_VideoPlayer");
    Engine::Settings::MemorySettingsStore Store;
    ScriptedKeys Keys;
    NodeProcessorBuilders Builders;
    // Null until the driver's factory runs the builder, and replaced when a test creates a second
    // driver. Decision exists from the start and is shared by all drivers of a test.
    std::shared_ptr<TimelineProcessor> Timeline;
    std::shared_ptr<DecisionProcessor> Decision = std::make_shared<DecisionProcessor>();
    std::shared_ptr<StateGraph::StateGraph> Graph = std::make_shared<StateGraph::StateGraph>();
    FakeGameOverScreen* Screen = nullptr;
    FakeVideo* Video = nullptr;
    StateRunnerMono* Driver = nullptr;
    int TweenClears = 0;

    DriverTest()
    {
        Calls = &CallLog;
        World.SetService<Engine::Settings::ISettingsStore>(&Store);
        World.SetService<IKeyInput>(&Keys);
        // The timeline fake needs the game manager found in the settings, so it can only be made
        // when the factory calls this builder. With it, entering a checkpoint saves it and leaving
        // an ending costs a life or finishes the game.
        Builders.Add<TimelineNode>(
            [this](NodeProcessorFactorySettings& s)
            {
                Timeline = std::make_shared<TimelineProcessor>(s.GameManager.get());
                return Timeline;
            });
        Builders.Add<DecisionNode>([this](auto&) { return Decision; });
        World.SetService<NodeProcessorBuilders>(&Builders);
    }
    // This body runs before the members are destroyed, so a call a fake makes while the world is
    // torn down is no longer recorded.
    ~DriverTest() override { Calls = nullptr; }

    // A checkpoint scene, a decision, a losing ending and the final ending.
    void BuildStory()
    {
        auto& intro = Add<A::TimelineNode>(*Graph, "Intro");
        intro.SetIsCheckpoint(true);
        auto& q = Add<A::DecisionNode>(*Graph, "Q");
        auto& lose = Add<A::TimelineNode>(*Graph, "Lose");
        lose.SetNodeType(StateGraph::StateNodeType::End);
        auto& win = Add<A::TimelineNode>(*Graph, "Win");
        win.SetNodeType(StateGraph::StateNodeType::Finish);
        Link(intro, q);
        // The number in the port name is the option's index, so Answer(0) leads to Lose and
        // Answer(1) to Win.
        Link(q, lose, "Answer 0");
        Link(q, win, "Answer 1");
        Graph->SetStartNode(&intro);
    }

    // Call it after BuildStory, and after putting a saved game into Store if the test needs one.
    // With false, the screen, video, lives and menu handles stay empty, so the driver has to
    // manage without them.
    void CreateDriver(bool withCollaborators = true)
    {
        auto& go = Scene.CreateObject("StateRunner");
        NodeProcessorFactorySettings settings;
        if (withCollaborators)
        {
            Screen = &go.AddComponent<FakeGameOverScreen>();
            Video = &go.AddComponent<FakeVideo>();
            settings.GameOverHandler = Screen->SelfHandle();
            settings.VideoPlayer = Video->SelfHandle();
            settings.LifeCountHandler = go.AddComponent<FakeLives>().SelfHandle();
        }
        Driver = &go.AddComponent<StateRunnerMono>(Graph, settings);
        if (withCollaborators)
            Driver->SetMenuView(go.AddComponent<FakeMenu>().SelfHandle());
        Driver->SetTweenCacheClearer([this] { ++TweenClears; });
        // Records the requested fade instead of carrying it out, so target and length appear in
        // order among the other calls.
        Driver->SetVideoVolumeFader(
            [](float target, float seconds)
            { Record("volume to " + std::to_string(target) + " over " + std::to_string(seconds)); });
    }

    // An empty string means that no node is current: before the first one is entered, or after the
    // run has ended.
    std::string Current() const
    {
        auto node = Driver->Runner()->CurrentNode();
        return node ? node->Name() : "";
    }
    // Plays the current timeline scene to its end and steps until the next node is in.
    void FinishScene()
    {
        Timeline->Complete();
        // Two frames are needed: in the first the runner asks for the successor and leaves the
        // node, in the second it enters the successor.
        World.StepFrames(2);
    }
    void Answer(int answer)
    {
        // Valid only while a decision is the current node, as the cast gives null for other kinds.
        // The answer has to be stored before the frames run, because the processor's GetNextNode
        // reads it to pick the successor.
        std::dynamic_pointer_cast<DecisionNode>(Driver->Runner()->CurrentNode())->Decision =
            static_cast<std::uint8_t>(answer);
        Decision->Complete();
        World.StepFrames(2);
    }
};

TEST_F(DriverTest, FirstLaunchStartsAtTheStartNodeHalfASecondAfterStart)
{
    Engine::Core::ScopedLogCapture log;
    BuildStory();
    CreateDriver();
    ASSERT_NE(Driver->Runner(), nullptr); // built on creation
    World.Step();                         // Start runs: Init is scheduled 0.5 s later
    const double started = World.Clock().Time();
    // The small tolerance keeps rounding in the summed 0.1 s steps from adding a frame: the loop
    // makes five steps, and no node may be current before any of them.
    while (World.Clock().Time() < started + 0.5 - 1e-6)
    {
        EXPECT_EQ(Current(), "");
        World.Step();
    }
    World.Step(); // Init ran in the frame that reached 0.5 s; the runner enters in the next one
    EXPECT_EQ(Current(), "Intro");
    EXPECT_TRUE(log.Contains("no checkpoint saved", Engine::Core::LogLevel::Info));
    // Intro is a checkpoint, so entering it already saves its name; the scene does not have to
    // finish.
    EXPECT_EQ(Store.GetString("CHECKPOINT"), "Intro");
}

TEST_F(DriverTest, SavedCheckpointResumesThereSilently)
{
    BuildStory();
    // Q is neither the start node nor a checkpoint, so finding it current shows that the driver
    // went by the stored name.
    Store.SetString("CHECKPOINT", "Q");
    Store.SetInt("LIVES", 2);
    Engine::Core::ScopedLogCapture log;
    CreateDriver();
    World.StepSeconds(0.8);
    EXPECT_EQ(Current(), "Q");
    EXPECT_FALSE(log.Contains("no checkpoint saved"));
}

TEST_F(DriverTest, LosingEndingShowsGameOverAndReplaysFromTheCheckpointAfterTheTimer)
{
    BuildStory();
    CreateDriver();
    World.StepSeconds(0.8);
    FinishScene(); // Intro -> Q
    Answer(0);     // -> Lose
    ASSERT_EQ(Current(), "Lose");
    Timeline->Complete();
    // The life is taken when the ending is left, not when it is entered. A new store begins with 3
    // lives, so 2 remain, and the screen is shown before the life count is updated.
    World.Step(); // leaving Lose costs the life
    EXPECT_EQ(Store.GetInt("LIVES"), 2);
    EXPECT_EQ(CallLog, (std::vector<std::string>{"show screen 2", "lives with sound after 0.000000"}));
    EXPECT_EQ(Driver->CheckpointNode(), "Intro");
    const double lost = World.Clock().Time();
    World.Step();
    EXPECT_EQ(Current(), ""); // the run has ended
    // The 2.0 s come from FakeGameOverScreen::Timer, counted from the frame in which the life was
    // lost. No node may be current until they have passed.
    while (World.Clock().Time() < lost + 2.0 - 1e-6)
    {
        EXPECT_EQ(Current(), "");
        World.Step();
    }
    // As on first launch, the timer fires in the frame that reaches the limit and the runner
    // enters the checkpoint one frame later.
    World.Step();
    EXPECT_EQ(Current(), "Intro");
    // The replay itself takes no further life.
    EXPECT_EQ(Store.GetInt("LIVES"), 2);
}

TEST_F(DriverTest, LastLifeShowsZeroAndResetsTheStoreBeforeStartingOver)
{
    BuildStory();
    Store.SetString("CHECKPOINT", "Q");
    Store.SetInt("LIVES", 1);
    CreateDriver();
    World.StepSeconds(0.8);
    Answer(0);
    Timeline->Complete();
    World.Step();
    EXPECT_EQ(CallLog.front(), "show screen 0");
    EXPECT_EQ(Store.GetInt("LIVES"), 0);
    // 1.9 s stays short of the 2 s timer, so the spent life count is still stored; the next 0.3 s
    // brings the total to 2.2 s, past the reset and the entry into Intro.
    World.StepSeconds(1.9);
    EXPECT_EQ(Store.GetInt("LIVES"), 0);
    World.StepSeconds(0.3);
    EXPECT_EQ(Store.GetInt("LIVES"), 3);
    EXPECT_EQ(Store.GetString("CHECKPOINT"), "Intro"); // reset to "", then Intro saved again
    EXPECT_EQ(Current(), "Intro");
}

// The last life was lost and the process ended before the game-over timer reset the store:
// the next playthrough is a new game, not a resume at the old checkpoint with no lives.
TEST_F(DriverTest, StoredLivesSpentAtStartBeginANewGame)
{
    BuildStory();
    Store.SetString("CHECKPOINT", "Q");
    Store.SetInt("LIVES", 0);
    Engine::Core::ScopedLogCapture log;
    CreateDriver();
    World.StepSeconds(0.8);
    EXPECT_EQ(Current(), "Intro");
    EXPECT_EQ(Store.GetInt("LIVES"), 3);
    EXPECT_EQ(Store.GetString("CHECKPOINT"), "Intro"); // reset to "", then Intro saved again
    EXPECT_TRUE(log.Contains("lives spent, starting a new game", Engine::Core::LogLevel::Info));
    EXPECT_TRUE(log.Contains("no checkpoint saved", Engine::Core::LogLevel::Info));
    // An ordinary start logs no life update, as the other tests' exact logs show. Here the reset
    // to 3 lives adds one without sound, and the equality also rules out a game-over screen.
    EXPECT_EQ(CallLog, (std::vector<std::string>{"lives silent after 0.000000"}));
}

TEST_F(DriverTest, FinalEndingShowsTheFinishScreenAndItsButtonReturnsToTheMenu)
{
    BuildStory();
    CreateDriver();
    World.StepSeconds(0.8);
    FinishScene();
    Answer(1);
    Timeline->Complete();
    // The first frame leaves Win, which reports the finished game; the second lets the run end, so
    // no node is current.
    World.StepFrames(2);
    EXPECT_EQ(CallLog, (std::vector<std::string>{"finish screen", "volume to 0.000000 over 5.000000"}));
    EXPECT_EQ(Current(), "");
    CallLog.clear();
    // No frame is stepped before the next check, so all four calls must happen inside the event,
    // in this order.
    Screen->Button.ClickedEvent.Raise();
    EXPECT_EQ(CallLog, (std::vector<std::string>{"button disabled", "volume to 1.000000 over 5.000000",
                                                 "hide screen", "main menu"}));
}

// The story map's record: every node the runner enters, once, with the endings apart; a lost
// life and a replay add nothing twice, and the next playthrough (a new driver) goes on from it.
TEST_F(DriverTest, EveryNodeEnteredAndEveryEndingReachedIsRecordedOnceAcrossPlaythroughs)
{
    BuildStory();
    CreateDriver();
    World.StepSeconds(0.8);
    FinishScene(); // Intro -> Q
    Answer(0);     // -> Lose
    Timeline->Complete();
    World.StepSeconds(2.5); // the game-over timer, then the replay from Intro
    ASSERT_EQ(Current(), "Intro");
    FinishScene();
    // Lose is entered a second time here, yet both records below still hold it once.
    Answer(0);
    using Names = std::vector<std::string>;
    EXPECT_EQ(Driver->StoryMapProgress()->ReachedNodes(), (Names{"Intro", "Q", "Lose"}));
    EXPECT_EQ(Store.GetString("FoundEndings"), R"(["Lose"])");

    // The first driver is removed and a frame stepped before the second is created, so the second
    // can know the earlier nodes only from Store.
    Scene.Destroy(Driver->Object());
    World.Step();
    // Only the checkpoint is deleted. The two records stay, and the new playthrough adds Win to
    // them instead of starting empty.
    Store.DeleteKey("CHECKPOINT"); // a new game
    CreateDriver();
    World.StepSeconds(0.8);
    FinishScene();
    Answer(1); // -> Win
    // The names are stored as a JSON array in the order they were first reached.
    EXPECT_EQ(Store.GetString("ReachedNodes"), R"(["Intro","Q","Lose","Win"])");
    // Win is only entered here, never completed, so an ending counts as found on entry.
    EXPECT_EQ(Store.GetString("FoundEndings"), R"(["Lose","Win"])");
}

// Without the in-game menu the finish screen's button still leads on: a new playthrough.
TEST_F(DriverTest, FinishButtonWithoutAMenuStartsTheStoryAgainFromTheBeginning)
{
    Engine::Core::ScopedLogCapture log;
    BuildStory();
    CreateDriver();
    // Replaces the menu that CreateDriver set with an empty handle.
    Driver->SetMenuView({});
    World.StepSeconds(0.8);
    FinishScene();
    Answer(1);
    Timeline->Complete();
    World.StepFrames(2);
    ASSERT_EQ(Current(), "");
    // These values stand for an old game, so that the return to 3 lives below shows a real reset.
    Store.SetInt("LIVES", 1);
    Store.SetString("CHECKPOINT", "Intro");
    CallLog.clear();
    Screen->Button.ClickedEvent.Raise();
    EXPECT_EQ(CallLog, (std::vector<std::string>{"button disabled", "volume to 1.000000 over 5.000000",
                                                 "hide screen"}));
    EXPECT_EQ(
        log.Count("StateRunnerMono: no in-game menu to return to; the story starts again from the beginning"),
        1u);
    // Two frames are enough: this restart does not wait the half second of the first launch.
    World.StepFrames(2);
    EXPECT_EQ(Current(), "Intro");
    EXPECT_EQ(Store.GetInt("LIVES"), 3);
    EXPECT_EQ(Store.GetString("CHECKPOINT"), "Intro") << "saved again by the intro, a checkpoint";
}

TEST_F(DriverTest, DebugKeysInOneFrameRunXThenPThenO)
{
    BuildStory();
    CreateDriver();
    World.StepSeconds(0.8);
    // The log shows the pause before the play, and the time scale ends at 1, so O was handled
    // after P. That X comes before P is shown by the next test.
    Keys.Released = {Key::X, Key::P, Key::O};
    World.Step();
    Keys.Released.clear();
    EXPECT_EQ(Timeline->Skips, 1);
    EXPECT_EQ(TweenClears, 1);
    EXPECT_EQ(CallLog, (std::vector<std::string>{"video pause", "video play"}));
    EXPECT_FLOAT_EQ(World.Clock().TimeScale(), 1.0f);

    Keys.Released = {Key::P};
    World.Step();
    EXPECT_FLOAT_EQ(World.Clock().TimeScale(), 0.0f);
    // Keys are still read while the time scale is 0; otherwise O could not end the pause.
    Keys.Released = {Key::O};
    World.Step();
    Keys.Released.clear();
    EXPECT_FLOAT_EQ(World.Clock().TimeScale(), 1.0f);
}

TEST_F(DriverTest, SkipDuringADecisionFailsThatFrameOnly)
{
    Engine::Core::ScopedLogCapture log;
    BuildStory();
    CreateDriver();
    World.StepSeconds(0.8);
    FinishScene();
    ASSERT_EQ(Current(), "Q");
    // The runner refuses to skip a decision by throwing. The error is logged and ends the driver's
    // work for that frame, so P, which comes after X, has no effect.
    Keys.Released = {Key::X, Key::P};
    World.Step();
    Keys.Released.clear();
    EXPECT_EQ(TweenClears, 0);
    EXPECT_FLOAT_EQ(World.Clock().TimeScale(), 1.0f); // P was not reached
    EXPECT_FALSE(log.Lines(Engine::Core::LogLevel::Error).empty());
    // The decision can still be answered, so the failed frame has not harmed the run.
    Answer(1);
    EXPECT_EQ(Current(), "Win");
}

TEST_F(DriverTest, MissingCollaboratorsAreReportedOnceAndSkipped)
{
    Engine::Core::ScopedLogCapture log;
    BuildStory();
    // Takes away the store that the fixture installed, before the driver looks for one.
    World.SetService<Engine::Settings::ISettingsStore>(nullptr);
    CreateDriver(false);
    World.StepSeconds(0.8);
    Keys.Released = {Key::P};
    // P counts as released in both frames and O needs the video once more, so the missing player
    // is met repeatedly but must be reported once.
    World.StepFrames(2);
    Keys.Released = {Key::O};
    World.Step();
    Keys.Released.clear();
    FinishScene();
    Answer(0);
    Timeline->Complete();
    World.StepFrames(2);
    World.StepSeconds(3.2); // the driver's own 3 s stands in for the missing screen's timer
    EXPECT_EQ(Current(), "Intro");
    EXPECT_EQ(log.Count("StateRunnerMono: no VideoPlayer in the scene references; skipping it"), 1u);
    EXPECT_EQ(log.Count("StateRunnerMono: no GameOverHandler in the scene references; skipping it"), 1u);
    EXPECT_TRUE(
        log.Contains("StateRunnerMono: no stored settings installed; progress is kept in memory only"));
}

TEST_F(DriverTest, AStaleCheckpointStartsFromTheBeginningWithAWarningAndKeepsTheLives)
{
    BuildStory();
    // No node has this name, as after a story change. Two lives, not the default 3, make it
    // visible that they are kept.
    Store.SetString("CHECKPOINT", "Removed");
    Store.SetInt("LIVES", 2);
    Engine::Core::ScopedLogCapture log;
    CreateDriver();
    World.StepSeconds(1.0);
    EXPECT_TRUE(log.Contains("Removed node not found", Engine::Core::LogLevel::Error));
    // The text begins with "Warning" but is logged at Info level; the failed lookup is a separate
    // line at Error level.
    EXPECT_TRUE(
        log.Contains("Warning: the saved checkpoint Removed is no longer in the story; starting from the "
                     "beginning (the lives stay)",
                     Engine::Core::LogLevel::Info));
    EXPECT_EQ(Current(), "Intro");
    EXPECT_EQ(Store.GetInt("LIVES"), 2);
}

namespace
{
struct StartFailures : IStoryStartFailureListener
{
    // Keeps every report instead of a flag, so a second one would break the comparison with a
    // single reason.
    std::vector<std::string> Reasons;
    void StoryCannotStart(const std::string& reason) override { Reasons.push_back(reason); }
};

class NoGraphs : public IStoryGraphSource
{
public:
    // Returns null for every reference, which stands for a graph that cannot be loaded.
    std::shared_ptr<StateGraph::StateGraph> LoadGraph(const Engine::Core::AssetRef&) override
    {
        return nullptr;
    }
};
} // namespace

// A story that cannot start says so once, in a line and to whoever shows it, instead of
// leaving the scene black and failing every restart.
TEST_F(DriverTest, AStoryThatCannotStartSaysWhyOnce)
{
    RegisterStateMachineComponents(Engine::Core::ComponentRegistry::Instance());
    // The first pass has a graph without a start node; the second has no graph, only a reference
    // that NoGraphs cannot load.
    for (bool loadable : {true, false})
    {
        // Each pass has its own world, so the services it needs are installed again; the fixture's
        // world takes no part.
        Engine::Core::World world(Engine::Core::ClockMode::FixedStep, 0.1f);
        auto& scene = world.CreateScene("Main");
        world.SetService<Engine::Settings::ISettingsStore>(&Store);
        world.SetService<NodeProcessorBuilders>(&Builders);
        StartFailures failures;
        world.SetService<IStoryStartFailureListener>(&failures);
        NoGraphs noGraphs;
        world.SetService<IStoryGraphSource>(&noGraphs);
        Engine::Core::ScopedLogCapture log;
        {
            // The batch spans creating the driver and setting its field, and ends with this block,
            // before the first frame is stepped.
            Engine::Core::Scene::AwakeBatch batch(scene);
            auto graph = std::make_shared<StateGraph::StateGraph>();
            Add<A::TimelineNode>(*graph, "Intro"); // no start node set
            auto& driver = scene.CreateObject("StateRunner")
                               .AddComponent<StateRunnerMono>(loadable ? graph : nullptr,
                                                              NodeProcessorFactorySettings{});
            // The driver was given no graph, so the reference is written into its field by name.
            // Its "story" is the second "story" in the expected reason.
            if (!loadable)
                driver.Type()
                    ->FindField("_stateGraph")
                    ->Set(driver, Engine::Core::Value(Engine::Core::AssetRef{"story"}));
        }
        const std::string reason =
            loadable ? "the story has no start node" : "the story graph story cannot be loaded";
        // A full second goes well past the 0.5 s start delay, so a failure repeated on later
        // frames would show in the counts below.
        EXPECT_NO_THROW(world.StepSeconds(1.0)) << reason;
        EXPECT_EQ(failures.Reasons, std::vector<std::string>{reason});
        EXPECT_EQ(log.Count("The story cannot start: " + reason, Engine::Core::LogLevel::Error), 1u)
            << reason;
    }
}

TEST_F(DriverTest, DestroyDisposesTheProcessors)
{
    BuildStory();
    CreateDriver();
    // One frame is too short for the first node to be entered, so disposal must not depend on a
    // run having begun.
    World.Step();
    // The test's shared pointers keep both processors alive, so their counters can be read after
    // the driver is gone.
    auto timeline = Timeline;
    Engine::Core::Scene::Destroy(Driver->Object());
    World.Step();
    EXPECT_EQ(timeline->Disposed, 1);
    EXPECT_EQ(Decision->Disposed, 1); // the fake decision processor is disposable too
}

} // namespace
