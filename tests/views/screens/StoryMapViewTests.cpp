#include "ScreenRig.h"

#include "engine/input/InputState.h"
#include "engine/physics/BoxCollider.h"
#include "engine/settings/MemorySettingsStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "game/StoryMapProgress.h"
#include "interaction/GazeableButtons.h"
#include "interaction/InteractionComponents.h"
#include "story/graph/StateGraphNodes.h"
#include "views/screens/StoryMapView.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace ScreenTests;

namespace
{

using Engine::Core::LogLevel;
using Views::StoryMapView;
namespace A = ::StateGraphNodes;

// Intro -> Q -(0)-> Lose (losing ending), Q -(1)-> Win (final ending); Q -(2)-> Wait -> Win.
std::shared_ptr<::StateGraph::StateGraph> Story()
{
    auto graph = std::make_shared<::StateGraph::StateGraph>();
    auto port = [](::StateGraph::Node& node, const std::string& name, bool input) -> ::StateGraph::NodePort&
    {
        using ::StateGraph::ConnectionType;
        using ::StateGraph::TypeConstraint;
        return input ? node.AddDynamicInput("Empty", ConnectionType::Multiple, TypeConstraint::None, name)
                     : node.AddDynamicOutput("Empty", ConnectionType::Multiple, TypeConstraint::None, name);
    };
    auto& intro = graph->AddNode<A::TimelineNode>("Intro");
    auto& q = graph->AddNode<A::DecisionNode>("Q");
    q.SetQuestion("Čo teraz?");
    q.SetQuestions({"Vzdať sa", "Vyhrať", "Počkať"});
    auto& lose = graph->AddNode<A::TimelineNode>("Lose");
    lose.SetNodeType(::StateGraph::StateNodeType::End);
    auto& win = graph->AddNode<A::TimelineNode>("Win");
    win.SetNodeType(::StateGraph::StateNodeType::Finish);
    auto& wait = graph->AddNode<A::TimelineNode>("Wait");
    port(intro, "Out", false).Connect(q.Enter());
    port(q, "Answer 0", false).Connect(port(lose, "In", true));
    auto& winIn = port(win, "In", true);
    port(q, "Answer 1", false).Connect(winIn);
    port(q, "Answer 2", false).Connect(port(wait, "In", true));
    port(wait, "Out", false).Connect(winIn);
    graph->SetStartNode(&intro);
    return graph;
}

// A gazeable button: rect, collider, button and its gaze control, as the scenes author them.
struct GazeButton
{
    Engine::Ui::Button* Button = nullptr;
    Interaction::GazeableUiButton* Gaze = nullptr;
    Engine::Physics::BoxCollider* Collider = nullptr;
};

GazeButton MakeButton(Engine::Core::Scene& scene, const char* name, Engine::Core::GameObject* parent)
{
    auto& object = scene.CreateObject(name, parent);
    auto& rect = object.AddComponent<Engine::Ui::RectTransform>();
    GazeButton b;
    b.Collider = &object.AddComponent<Engine::Physics::BoxCollider>();
    b.Button = &object.AddComponent<Engine::Ui::Button>();
    b.Gaze = &object.AddComponent<Interaction::GazeableUiButton>();
    SetField(*b.Gaze, "_button", Ref(*b.Button));
    SetField(*b.Gaze, "_mainRectTransform", Ref(rect));
    SetField(*b.Gaze, "_boxCollider", Ref(*b.Collider));
    SetField(*b.Gaze, "_hideOnStart", false);
    return b;
}

// Victory (a screen with the open button)   Map (StoryMapView)
//                                             Panel: Area (1200 x 600), Summary, Back
struct MapRig : WorldRig
{
    explicit MapRig(glm::vec2 area = {1200.0f, 600.0f})
    {
        Interaction::RegisterInteractionComponents(Engine::Core::ComponentRegistry::Instance());
        World.SetService<Engine::Settings::ISettingsStore>(&Store);
        Engine::Core::Scene::AwakeBatch batch(Scene);
        auto& victory = Scene.CreateObject("Victory");
        VictoryRect = &victory.AddComponent<Engine::Ui::RectTransform>();
        Open = MakeButton(Scene, "OpenMap", &victory);
        auto& map = Scene.CreateObject("Map");
        View = &map.AddComponent<StoryMapView>();
        View->SetStateGraph(Story());
        auto& panel = Scene.CreateObject("Panel", &map);
        Panel = &panel.AddComponent<Engine::Ui::RectTransform>();
        Area = &Scene.CreateObject("Area", &panel).AddComponent<Engine::Ui::RectTransform>();
        Area->SetSizeDelta(area);
        Summary = &Scene.CreateObject("Summary", &panel).AddComponent<Engine::Ui::Text>();
        Back = MakeButton(Scene, "Back", &panel);
        SetField(*View, "_panel", Ref(*Panel));
        SetField(*View, "_mapArea", Ref(*Area));
        SetField(*View, "_summaryText", Ref(*Summary));
        SetField(*View, "_openButtons", Engine::Core::ValueList{Ref(*Open.Button)});
        SetField(*View, "_backButton", Ref(*Back.Button));
        SetField(*View, "_backGazeable", Ref(*Back.Gaze));
        SetField(*View, "_openGazeables", Engine::Core::ValueList{Ref(*Open.Gaze)});
        SetField(*View, "_hideWhileOpen", Engine::Core::ValueList{Ref(*VictoryRect)});
    }

    bool MapOn() const { return Panel->Object().ActiveInHierarchy(); }
    bool VictoryOn() const { return VictoryRect->Object().ActiveInHierarchy(); }
    const StoryMapView::Shown& Node(const std::string& name) const
    {
        for (const auto& shown : View->ShownNodes())
            if (shown.Name == name)
                return shown;
        static const StoryMapView::Shown none{};
        ADD_FAILURE() << name << " is not on the map";
        return none;
    }

    Engine::Settings::MemorySettingsStore Store;
    Engine::Ui::RectTransform* VictoryRect = nullptr;
    GazeButton Open;
    StoryMapView* View = nullptr;
    Engine::Ui::RectTransform* Panel = nullptr;
    Engine::Ui::RectTransform* Area = nullptr;
    Engine::Ui::Text* Summary = nullptr;
    GazeButton Back;
};

TEST(StoryMapView, OpensByTouchOrGazeOverItsScreenAndTheBackButtonReturnsToIt)
{
    MapRig rig;
    rig.World.Step();
    EXPECT_FALSE(rig.MapOn());
    EXPECT_TRUE(rig.VictoryOn());

    // A touch or a mouse click on the open button.
    Engine::Core::ScopedLogCapture log;
    rig.Open.Button->Click();
    rig.World.Step();
    EXPECT_TRUE(rig.MapOn());
    EXPECT_FALSE(rig.VictoryOn()); // its buttons must not take the gaze behind the map
    EXPECT_TRUE(rig.Back.Collider->IsHittable());
    EXPECT_TRUE(
        log.Contains("story map shows Navštívené miesta: 0 z 5   Nájdené konce: 0 z 2", LogLevel::Info));

    // The gaze dwell completing on the back button.
    rig.Back.Gaze->OnClick();
    rig.World.Step();
    EXPECT_FALSE(rig.MapOn());
    EXPECT_TRUE(rig.VictoryOn());
    EXPECT_TRUE(log.Contains("story map closed", LogLevel::Info));

    // Opened again by gaze: the open button, clicked before, is usable again.
    EXPECT_TRUE(rig.Open.Collider->IsHittable());
    rig.Open.Gaze->OnClick();
    rig.World.Step();
    EXPECT_TRUE(rig.MapOn());
    EXPECT_TRUE(rig.Back.Collider->IsHittable()); // the back button's earlier click is undone
    rig.Back.Button->Click();
    rig.World.Step();
    EXPECT_FALSE(rig.MapOn());
}

// Whatever else takes Escape after the frame's updates (the story's in-game menu).
class EscapeAfterUpdates : public Engine::Core::Component
{
public:
    void LateUpdate() override
    {
        if (auto* input = World().FindService<Engine::Input::InputState>();
            input && input->TakeKeyDown(Engine::Input::Key::Escape))
            ++Taken;
    }
    int Taken = 0;
};

// Escape closes the open map as its back button does, and the press is then the map's only:
// the screen under it (the victory screen with the menu) does not also act on it. With the map
// closed, Escape is left to the others.
TEST(StoryMapView, EscapeClosesTheOpenMapAndIsNoOneElsesThatFrame)
{
    MapRig rig;
    auto& input = Engine::Input::InputState::Attach(rig.World);
    auto& menu = rig.Scene.CreateObject("Menu").AddComponent<EscapeAfterUpdates>();
    // Fed after the frame's BeginFrame: down on a frame the test asks for, up on the others.
    bool press = false;
    rig.World.AddFrameHook(Engine::Core::FrameStep::PlatformEvents,
                           [&]
                           {
                               input.KeyEvent(Engine::Input::Key::Escape, press);
                               press = false;
                           });
    rig.World.Step();
    rig.Open.Button->Click();
    rig.World.Step();
    ASSERT_TRUE(rig.MapOn());

    Engine::Core::ScopedLogCapture log;
    press = true;
    rig.World.Step();
    EXPECT_FALSE(rig.MapOn());
    EXPECT_TRUE(rig.VictoryOn());
    EXPECT_TRUE(log.Contains("story map closed", LogLevel::Info));
    EXPECT_EQ(menu.Taken, 0) << "the map had the press";

    rig.World.Step(); // the key comes up
    press = true;
    rig.World.Step();
    EXPECT_FALSE(rig.MapOn());
    EXPECT_EQ(menu.Taken, 1) << "a closed map leaves Escape alone";
}

TEST(StoryMapView, AScreenThatWasOffWhenTheMapOpenedStaysOffWhenItCloses)
{
    MapRig rig;
    rig.World.Step();
    rig.View->Open();
    rig.VictoryRect->Object().SetActive(false); // no change while open: the map holds it off
    rig.View->Close();
    EXPECT_TRUE(rig.VictoryOn());

    rig.VictoryRect->Object().SetActive(false);
    rig.View->Open();
    rig.View->Close();
    EXPECT_FALSE(rig.VictoryOn());
}

// What the map shows for what the stored settings hold.
TEST(StoryMapView, ShowsReachedNodesTitledAndTheRestAsSilhouettesWithEndingsMarked)
{
    struct Expect
    {
        bool Reached;
        std::string Text;
    };
    struct MapCase
    {
        const char* Name;
        std::function<void(Engine::Settings::ISettingsStore&)> Fill;
        std::string Summary;
        std::map<std::string, Expect> Nodes;
        bool Error = false;
    };
    const MapCase cases[] = {
        {"nothing played",
         [](auto&) {},
         "Navštívené miesta: 0 z 5   Nájdené konce: 0 z 2",
         {{"Intro", {false, ""}},
          {"Q", {false, ""}},
          {"Lose", {false, "?"}},
          {"Win", {false, "?"}},
          {"Wait", {false, ""}}}},
        {"one road to a lost life",
         [](auto& store)
         {
             GameManagers::StoryMapProgress p(store);
             p.RecordEntered("Intro", false);
             p.RecordEntered("Q", false);
             p.RecordEntered("Lose", true);
         },
         "Navštívené miesta: 3 z 5   Nájdené konce: 1 z 2",
         {{"Intro", {true, "Intro"}},
          {"Q", {true, "Čo teraz?"}},
          {"Lose", {true, "Vzdať sa"}},
          {"Win", {false, "?"}},
          {"Wait", {false, ""}}}},
        {"names of another story are left out",
         [](auto& store) { store.SetString("ReachedNodes", R"(["Elsewhere","Intro"])"); },
         "Navštívené miesta: 1 z 5   Nájdené konce: 0 z 2",
         {{"Intro", {true, "Intro"}}, {"Q", {false, ""}}}},
        {"a bad stored list",
         [](auto& store) { store.SetInt("ReachedNodes", 5); },
         "Navštívené miesta: 0 z 5   Nájdené konce: 0 z 2",
         {{"Intro", {false, ""}}},
         true},
    };
    for (const MapCase& c : cases)
    {
        MapRig rig;
        c.Fill(rig.Store);
        rig.World.Step();
        Engine::Core::ScopedLogCapture log;
        rig.View->Open();
        EXPECT_EQ(rig.View->Summary(), c.Summary) << c.Name;
        EXPECT_EQ(rig.Summary->String(), c.Summary) << c.Name;
        EXPECT_EQ(!log.Lines(LogLevel::Error).empty(), c.Error) << c.Name;
        Engine::Core::Color silhouette{};
        for (const auto& shown : rig.View->ShownNodes())
            if (!shown.Reached)
                silhouette = shown.Box->Color();
        for (const auto& [name, expect] : c.Nodes)
        {
            const auto& shown = rig.Node(name);
            EXPECT_EQ(shown.Reached, expect.Reached) << c.Name << ": " << name;
            EXPECT_EQ(shown.Text, expect.Text) << c.Name << ": " << name;
            ASSERT_TRUE(shown.Box) << c.Name << ": " << name;
            // Every node not reached has the one grey; a reached one is coloured.
            const bool grey = shown.Box->Color().R == silhouette.R && shown.Box->Color().G == silhouette.G &&
                              shown.Box->Color().B == silhouette.B;
            EXPECT_EQ(grey, !expect.Reached) << c.Name << ": " << name;
        }
    }
}

// Each opening reads the store afresh and replaces what the last one drew.
TEST(StoryMapView, EachOpeningShowsWhatWasReachedSinceAndDrawsTheMapOnce)
{
    MapRig rig;
    rig.World.Step();
    rig.View->Open();
    rig.World.Step();
    const std::size_t drawn = rig.Area->Transform().Children().size();
    EXPECT_EQ(drawn, 5u /*boxes*/ + 2u /*ending frames*/ + 5u /*edges*/ + 2u /*"?" of the endings*/);
    rig.View->Close();

    GameManagers::StoryMapProgress(rig.Store).RecordEntered("Intro", false);
    rig.View->Open();
    rig.World.Step(); // the old drawing goes at the end of the frame
    EXPECT_TRUE(rig.Node("Intro").Reached);
    EXPECT_EQ(rig.Area->Transform().Children().size(), drawn + 1); // Intro's title
}

// A wide area takes the story across, a tall one downwards.
TEST(StoryMapView, TheStoryRunsAlongTheLongerSideOfTheArea)
{
    const std::pair<glm::vec2, bool> areas[] = {{{1200, 600}, true}, {{600, 1200}, false}};
    for (const auto& [area, across] : areas)
    {
        MapRig rig(area);
        rig.World.Step();
        rig.View->Open();
        const glm::vec2 intro = rig.Node("Intro").Box->Rect()->AnchoredPosition();
        const glm::vec2 q = rig.Node("Q").Box->Rect()->AnchoredPosition();
        if (across)
        {
            EXPECT_LT(intro.x, q.x);
            EXPECT_FLOAT_EQ(intro.y, q.y);
        }
        else
        {
            EXPECT_GT(intro.y, q.y); // +y is up: the start is at the top
            EXPECT_FLOAT_EQ(intro.x, q.x);
        }
        // Four columns of depth, two rows at most: a box stays inside its cell.
        const glm::vec2 box = rig.Node("Intro").Box->Rect()->SizeDelta();
        const glm::vec2 cell =
            across ? glm::vec2(area.x / 4.0f, area.y / 2.0f) : glm::vec2(area.x / 2.0f, area.y / 4.0f);
        EXPECT_GT(box.x, 0.0f);
        EXPECT_LE(box.x, cell.x);
        EXPECT_LE(box.y, cell.y);
    }
}

} // namespace
