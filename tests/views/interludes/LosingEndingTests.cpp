// A losing photo ending under the real playthrough driver: a checkpoint scene (completed by
// hand) leads to an End photo sequence of D = 10 s played by the real photo processor and
// view; the driver answers the lost life with a fake game-over screen and lives display.
#include "InterludeRig.h"

#include "game/IGameOverScreen.h"
#include "game/ILifeCountHandler.h"
#include "story/graph/GraphFixtures.h"
#include "story/state_machine/FakeProcessors.h"
#include "story/state_machine/StateRunnerMono.h"

namespace
{

using namespace InterludeTests;
namespace A = ::StateGraphNodes;

// Stands in for the game-over screen: it stores the two timers the story code writes and logs each
// showing, without drawing or calling back. The driver has to move on from the screen by itself.
struct Screen : Component, GameManagers::IGameOverScreen
{
    // Start values differ from the 10 and 6 the first test expects, so its checks pass once the
    // setters have been called.
    float GameOver = 3.0f, LifeCount = 1.0f;
    // Game time of each showing, with the lives left that were passed in.
    std::vector<std::pair<double, int>> Shown;
    float GameOverTimer() const override { return GameOver; }
    void SetGameOverTimer(float seconds) override { GameOver = seconds; }
    float LifeCountTimer() const override { return LifeCount; }
    void SetLifeCountTimer(float seconds) override { LifeCount = seconds; }
    void ShowScreen(int livesLeft) override { Shown.push_back({World().Clock().Time(), livesLeft}); }
    void ShowFinishScreen() override {}
    void HideScreen() override {}
    GameManagers::IFinishButton* DecisionButton() override { return nullptr; }
};

struct Lives : Component, GameManagers::ILifeCountHandler
{
    // One entry per call, so the size also tells how often the lives display was updated.
    std::vector<float> Delays;
    void UpdateLifePoints(bool, float delay) override { Delays.push_back(delay); }
};

struct LosingEnding : ::testing::Test
{
    WorldRig Rig;
    Engine::Settings::MemorySettingsStore Store;
    StateMachine::NodeProcessorBuilders Builders;
    // Assigned when the builder makes the timeline processor, so it is null until then; tests
    // complete timeline nodes through it.
    std::shared_ptr<FakeProcessors::TimelineProcessor> Timeline;
    std::shared_ptr<StateGraph::StateGraph> Graph = std::make_shared<StateGraph::StateGraph>();
    Screen* GameOver = nullptr;
    Lives* LifeDisplay = nullptr;
    StateMachine::StateRunnerMono* Driver = nullptr;

    // Call once per test, before any stepping: it fills the graph, the saved progress and the
    // services, then creates the driver that uses them.
    void Build(int lives)
    {
        auto& before = GraphFixtures::Add<A::TimelineNode>(*Graph, "Intro");
        auto& checkpoint = GraphFixtures::Add<A::TimelineNode>(*Graph, "Checkpoint");
        checkpoint.SetIsCheckpoint(true);
        auto& loss = GraphFixtures::Add<A::StaticPhotoNode>(*Graph, "Loss");
        loss.SetNodeType(StateGraph::StateNodeType::End);
        loss.SetDuration(10.0f);
        loss.SetPhotoSprites({Engine::Core::AssetRef{"image/storm"}});
        GraphFixtures::Link(before, checkpoint);
        GraphFixtures::Link(checkpoint, loss);
        Graph->SetStartNode(&before);

        // Saved progress names the checkpoint, so the story opens there and not at the start node.
        // Reaching Intro later therefore proves a restart.
        Store.SetString("CHECKPOINT", "Checkpoint");
        Store.SetInt("LIVES", lives);
        Rig.World.SetService<Engine::Settings::ISettingsStore>(&Store);
        Builders.Add<StateMachine::TimelineNode>(
            [this](StateMachine::NodeProcessorFactorySettings& s)
            {
                Timeline = std::make_shared<FakeProcessors::TimelineProcessor>(s.GameManager.get());
                return Timeline;
            });
        Views::RegisterInterludeNodeProcessors(Builders);
        Rig.World.SetService<StateMachine::NodeProcessorBuilders>(&Builders);

        auto& scene = Rig.Scene;
        // Declared outside the inner scope, so it still exists when `batch` is destroyed at the
        // closing brace.
        StateMachine::NodeProcessorFactorySettings settings;
        {
            Engine::Core::Scene::AwakeBatch batch(scene);
            auto& frame = scene.CreateObject("Frame").AddComponent<Engine::Ui::Image>();
            auto& view = scene.CreateObject("Photos").AddComponent<Views::StaticPhotoViewHandler>();
            SetField(view, "_images", Engine::Core::ValueList{Ref(frame)});
            auto& go = scene.CreateObject("Story");
            GameOver = &go.AddComponent<Screen>();
            LifeDisplay = &go.AddComponent<Lives>();
            // The handles must be filled in before the driver is added below, because `settings`
            // is passed to its constructor.
            settings.GameOverHandler = GameOver->SelfHandle();
            settings.LifeCountHandler = LifeDisplay->SelfHandle();
            settings.StaticPhotoViewHandler = view.SelfHandle();
            Driver = &go.AddComponent<StateMachine::StateRunnerMono>(Graph, settings);
        }
    }

    std::string Current() const
    {
        auto node = Driver->Runner()->CurrentNode();
        // Without a current node the name is empty, so StepUntilIn simply keeps stepping.
        return node ? node->Name() : "";
    }
    // Steps until the driver is in `name`; the game time then.
    double StepUntilIn(const std::string& name, double limit = 60.0)
    {
        // The limit is in game seconds from now. On a timeout the check below records a failure,
        // but the test still continues with the returned time.
        const double until = Rig.Now() + limit;
        while (Current() != name && Rig.Now() < until)
            Rig.World.Step();
        EXPECT_EQ(Current(), name);
        return Rig.Now();
    }
};

// With the photos entered at P, the screen shows at P + 10 with one life left, and the checkpoint
// is entered again at about P + 20.
TEST_F(LosingEnding, WithTwoLivesTheLifeGoesAtDTheLivesLineAtDPlusSixAndTheCheckpointReplaysAtTwiceD)
{
    Build(2);
    StepUntilIn("Checkpoint");
    Timeline->Complete();
    const double photos = StepUntilIn("Loss");
    EXPECT_FLOAT_EQ(GameOver->LifeCount, 6.0f);
    EXPECT_FLOAT_EQ(GameOver->GameOver, 10.0f);
    // The bound of 20 s, twice D, makes a missing screen fail the assertion below and not loop
    // forever.
    while (GameOver->Shown.empty() && Rig.Now() < photos + 20.0)
        Rig.World.Step();
    ASSERT_EQ(GameOver->Shown.size(), 1u);
    EXPECT_NEAR(GameOver->Shown[0].first - photos, 10.0, 1e-3) << "the life is taken as the sequence ends";
    EXPECT_EQ(GameOver->Shown[0].second, 1);
    EXPECT_EQ(Store.GetInt("LIVES"), 1);
    ASSERT_EQ(LifeDisplay->Delays.size(), 1u);
    EXPECT_FLOAT_EQ(LifeDisplay->Delays[0], 6.0f) << "the lives line 6 s after the screen shows";
    Rig.World.Step();
    // The single entry is the checkpoint's first visit; Intro was never entered.
    EXPECT_EQ(Timeline->Entered.size(), 1u) << "nothing plays while the screen shows";
    const double replay = StepUntilIn("Checkpoint", 15.0);
    EXPECT_NEAR(replay - GameOver->Shown[0].first, 10.0, 2 * Step) << "the game-over screen stays D seconds";
    EXPECT_EQ(Timeline->Entered.back(), "Checkpoint");
}

// Losing the only life shows 0 on the screen. After 10 s of photos and 10 s of screen, Intro
// starts and the store holds 3 lives again.
TEST_F(LosingEnding, WithTheLastLifeTheStoryStartsAgainFromTheBeginning)
{
    Build(1);
    StepUntilIn("Checkpoint");
    Timeline->Complete();
    const double photos = StepUntilIn("Loss");
    const double restart = StepUntilIn("Intro", 30.0);
    ASSERT_EQ(GameOver->Shown.size(), 1u);
    EXPECT_EQ(GameOver->Shown[0].second, 0);
    EXPECT_NEAR(restart - photos, 20.0, 3 * Step);
    EXPECT_EQ(Store.GetInt("LIVES"), 3) << "a new playthrough";
}

} // namespace
