// The menu's panel buttons as the scene authors them: each click of a button's gazeable button
// raises its event, which calls the authored operations in order; callbacks that cannot be
// called are reported with where they are authored, and the others still run.
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/scene/SceneBuilder.h"
#include "engine/scene/SceneDocument.h"
#include "engine/ui/UiComponents.h"
#include "interaction/GazeableButtons.h"
#include "interaction/InteractionComponents.h"
#include "shell/MenuView.h"
#include "shell/ShellComponents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Shell
{
namespace
{

using namespace Engine;

// Writes down which of its operations were called, in order.
class CallProbe : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<CallProbe>& s)
    {
        s.Operation("Ping", &CallProbe::Ping)
            .Operation("Pong", &CallProbe::Pong)
            .Operation("Take", &CallProbe::Take);
    }
    void Ping() { Calls.push_back("Ping"); }
    void Pong() { Calls.push_back("Pong"); }
    void Take(int) { Calls.push_back("Take"); }
    std::vector<std::string> Calls;
};

// Three panel buttons, each authored with other callbacks; "Closer" closes the open menu.
constexpr const char* MenuScene = R"({"name": "Main_VideoPlayer", "objects": [
  {"name": "Probe", "components": [{"type": "CallProbe", "id": "probe"}]},
  {"name": "Menu", "components": [{"type": "MenuView", "id": "menu", "fields": {
    "_returnToGameButton._gazeableUiButton": {"id": "resume"},
    "_returnToGameButton._onClickEvent.Targets": [{"id": "probe"}, {"id": "menu"}, {"id": "probe"}],
    "_returnToGameButton._onClickEvent.Operations": ["Ping", "CloseMenu", "Pong"],
    "_resetViewButton._gazeableUiButton": {"id": "reset"},
    "_resetViewButton._onClickEvent.Targets": [{"id": "probe"}, {"id": "probe"}, {"id": "probe"}],
    "_resetViewButton._onClickEvent.Operations": ["Missing", "Take", "Pong"],
    "_returnToMenuButton._gazeableUiButton": {"id": "return"},
    "_returnToMenuButton._onClickEvent.Targets": [{"id": "probe"}, {"id": "probe"}],
    "_returnToMenuButton._onClickEvent.Operations": ["Ping"]}}],
   "children": [
    {"name": "Resume", "components": [{"type": "RectTransform"}, {"type": "Button", "id": "resumeButton"},
      {"type": "GazeableUiButton", "id": "resume", "fields": {"_button": {"id": "resumeButton"}}}]},
    {"name": "Reset", "components": [{"type": "RectTransform"}, {"type": "Button", "id": "resetButton"},
      {"type": "GazeableUiButton", "id": "reset", "fields": {"_button": {"id": "resetButton"}}}]},
    {"name": "Return", "components": [{"type": "RectTransform"}, {"type": "Button", "id": "returnButton"},
      {"type": "GazeableUiButton", "id": "return", "fields": {"_button": {"id": "returnButton"}}}]}]}]})";

TEST(MenuButton, EachClickRaisesTheAuthoredCallbacksAndBadOnesAreReportedWhereTheyAreAuthored)
{
    Ui::RegisterUiComponents(Core::ComponentRegistry::Instance());
    Interaction::RegisterInteractionComponents(Core::ComponentRegistry::Instance());
    RegisterShellComponents(Core::ComponentRegistry::Instance());
    Core::ComponentRegistry::Instance().Register<CallProbe>("CallProbe");

    Core::ScopedLogCapture log;
    Core::World world{Core::ClockMode::FixedStep, 1.0f / 30.0f};
    Scene::SceneParseResult parsed = Scene::ParseSceneDocument(MenuScene, "menu.scene.json");
    ASSERT_TRUE(parsed.Ok()) << Assets::FormatErrors(parsed.Errors);
    Core::Scene& scene = world.CreateScene(parsed.Value->Name);
    Scene::BuildResult built = Scene::BuildDocument(*parsed.Value, scene);
    ASSERT_TRUE(built.Ok()) << Assets::FormatErrors(built.Errors);
    world.Step();

    // Awake found what cannot be called, once, naming the menu's field and the callback.
    EXPECT_EQ(log.Count("MenuView on Menu: _resetViewButton._onClickEvent callback 0 (Missing): CallProbe on "
                        "Probe has no operation Missing",
                        Core::LogLevel::Error),
              1u);
    EXPECT_EQ(log.Count("MenuView on Menu: _resetViewButton._onClickEvent callback 1 (Take): CallProbe.Take "
                        "takes an argument, which a callback cannot give",
                        Core::LogLevel::Error),
              1u);
    EXPECT_EQ(
        log.Count("MenuView on Menu: _returnToMenuButton._onClickEvent 2 targets but 1 operations; callbacks "
                  "without a partner are left out",
                  Core::LogLevel::Error),
        1u);

    auto* probe = scene.Find("Probe")->GetComponent<CallProbe>();
    auto* menu = scene.Find("Menu")->GetComponent<MenuView>();
    struct Case
    {
        const char* Button;
        std::vector<std::string> Calls;
        MenuState After;
    };
    const Case cases[] = {
        {"Menu/Resume", {"Ping", "Pong"}, MenuState::Closing},
        {"Menu/Reset", {"Pong"}, MenuState::Open},
        {"Menu/Return", {"Ping"}, MenuState::Open},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Button);
        menu->OpenMenu();
        ASSERT_EQ(menu->Flow().State(), MenuState::Open);
        probe->Calls.clear();
        auto* button = scene.Find(c.Button)->GetComponent<Interaction::GazeableUiButton>();
        // A gaze dwell or a tap through the ray clicks the gazeable button ...
        button->OnClick();
        EXPECT_EQ(probe->Calls, c.Calls);
        EXPECT_EQ(menu->Flow().State(), c.After);
        // ... and a touch or the mouse its UI button: the same event, once per click.
        probe->Calls.clear();
        button->Button()->Click();
        EXPECT_EQ(probe->Calls, c.Calls);
        for (int i = 0; i < 60; ++i)
            world.Step(); // a closing menu hides its panel
    }
    for (Core::Scene* open : world.Scenes())
        world.UnloadScene(*open);
}

} // namespace
} // namespace Shell
