// An authored text takes the player's language when its component wakes; a text the code
// set before that (on an inactive object) is already the code's and stays.
#include "UiTestRig.h"

#include "engine/core/Log.h"
#include "engine/core/Registry.h"
#include "engine/lang/TextTable.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"

#include <gtest/gtest.h>

using namespace UiTest;

namespace
{
// The way the scene loader fills a field: through the component's schema, before Awake.
void Author(Ui::Text& text, const std::string& value)
{
    auto& registry = Core::ComponentRegistry::Instance();
    Ui::RegisterUiComponents(registry);
    registry.Find("Text")->FindField("text")->Set(text, Core::Value(value));
}

Lang::TextTable English()
{
    Lang::TextTable table;
    table.Add("POKRAČOVAŤ", "CONTINUE");
    table.Add("Kapitola 1", "Chapter 1");
    return table;
}
} // namespace

TEST(TextLanguage, AuthoredTextIsShownInTheChosenLanguageWhenItWakes)
{
    Core::ScopedLogCapture log;
    Rig rig;
    Lang::Localizer english("en", English());
    rig.World.SetService<Lang::Localizer>(&english);

    Core::GameObject& waiting = rig.Scene.CreateObject("Waiting");
    waiting.SetActive(false);
    Ui::Text& authored = waiting.AddComponent<Ui::Text>();
    Author(authored, "POKRAČOVAŤ");
    const auto before = authored.Version();
    waiting.SetActive(true);
    EXPECT_EQ(authored.String(), "CONTINUE");
    EXPECT_NE(authored.Version(), before); // the renderer lays the new text out

    Core::GameObject& setInCode = rig.Scene.CreateObject("SetInCode");
    setInCode.SetActive(false);
    Ui::Text& code = setInCode.AddComponent<Ui::Text>();
    Author(code, "Kapitola 1");
    code.SetText("Chapter 1"); // translated by the code that set it
    setInCode.SetActive(true);
    EXPECT_EQ(code.String(), "Chapter 1");
    EXPECT_TRUE(log.Lines(Core::LogLevel::Error).empty()) << log.Lines(Core::LogLevel::Error).front();
    rig.World.SetService<Lang::Localizer>(nullptr);
}

TEST(TextLanguage, WithoutALanguageTheAuthoredTextStaysExactly)
{
    Rig rig;
    Core::GameObject& go = rig.Scene.CreateObject("Label");
    go.SetActive(false);
    Ui::Text& text = go.AddComponent<Ui::Text>();
    Author(text, "POKRAČOVAŤ");
    go.SetActive(true);
    EXPECT_EQ(text.String(), "POKRAČOVAŤ");
}
