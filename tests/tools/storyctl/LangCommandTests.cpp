// `storyctl lang check` holds each language table of a content folder to the story's texts,
// so a text added to a scene without its translation fails the check instead of showing the
// Slovak text to an English player; `lang template` writes what a translator starts from.
#include "StoryctlRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using StoryctlTests::RunStoryctl;

// The demo's story and scenes (and its lang folder) in a fresh folder: enough for the texts.
struct DemoCopy
{
    DemoCopy() : Root(fs::temp_directory_path() / ("storyctl-lang-" + std::to_string(::getpid())))
    {
        fs::remove_all(Root);
        const fs::path demo = StoryctlTests::DemoFolder();
        fs::create_directories(Root);
        fs::copy(demo / "story.json", Root / "story.json");
        fs::copy(demo / "scenes", Root / "scenes", fs::copy_options::recursive);
        fs::copy(demo / "lang", Root / "lang", fs::copy_options::recursive);
    }
    ~DemoCopy() { fs::remove_all(Root); }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(Root / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Write(const std::string& name, const std::string& text) const { std::ofstream(Root / name) << text; }
    void Replace(const std::string& name, const std::string& from, const std::string& to) const
    {
        std::string text = Read(name);
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        Write(name, text.replace(at, from.size(), to));
    }

    fs::path Root;
};
} // namespace

TEST(StoryctlLang, TheDemoHasEveryTextInEnglish)
{
    const auto run = RunStoryctl("lang check '" + StoryctlTests::DemoFolder().string() + "'");
    EXPECT_EQ(run.Exit, 0) << run.Out;
    EXPECT_NE(run.Out.find("lang/en.po: "), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("error"), std::string::npos) << run.Out;
}

TEST(StoryctlLang, AStaleTableFailsAndNamesWhatIsMissing)
{
    struct Case
    {
        const char* Name;
        std::string File, From, To;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {"new question in the story", "story.json", "Kde začnete svoj nový život?", "Kde budete bývať?",
         "lang/en.po: error: no text for \"Kde budete bývať?\" (story.json: Ch1_Q1)"},
        {"new label in a scene", "scenes/Init.scene.json", "\"NOVÁ HRA\"", "\"NOVÁ HRA!\"",
         "lang/en.po: error: no text for \"NOVÁ HRA!\" (scenes/Init.scene.json)"},
        {"translation emptied", "lang/en.po", "msgstr \"NEW GAME\"", "msgstr \"\"",
         "lang/en.po: error: no text for \"NOVÁ HRA\" (scenes/Init.scene.json)"},
        {"translation marked fuzzy", "lang/en.po", "msgid \"NOVÁ HRA\"", "#, fuzzy\nmsgid \"NOVÁ HRA\"",
         "lang/en.po: error: no text for \"NOVÁ HRA\" (scenes/Init.scene.json)"},
        {"broken table", "lang/en.po", "msgstr \"NEW GAME\"", "msgstr \"NEW GAME",
         "lang/en.po:" /* the line of the fault */},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        DemoCopy copy;
        copy.Replace(c.File, c.From, c.To);
        const auto run = RunStoryctl("lang check '" + copy.Root.string() + "'");
        EXPECT_EQ(run.Exit, 1) << run.Out;
        EXPECT_NE(run.Out.find(c.Expected), std::string::npos) << run.Out;
    }
}

TEST(StoryctlLang, TheTemplateHoldsTheTextsOfTheStoryTheScenesAndThePlayer)
{
    DemoCopy copy;
    fs::remove(copy.Root / "lang/en.po");
    const auto made = RunStoryctl("lang template '" + copy.Root.string() + "' -o '" +
                                  (copy.Root / "lang/xx.po").string() + "'");
    ASSERT_EQ(made.Exit, 0) << made.Out;
    const std::string pot = copy.Read("lang/xx.po");
    for (const char* entry :
         {"#: story.json: Ch1_Q1\nmsgid \"Kde začnete svoj nový život?\"\nmsgstr \"\"",
          "msgid \"\"\n\"Kapitola 2\\n\"\n\"Nový domov\"\n", // a title card, two lines
          "#: scenes/Init.scene.json\nmsgid \"NOVÁ HRA\"",
          "#: scenes/Main_VideoPlayer.scene.json\nmsgid \"Hypotéka 180 000 € na 30 rokov.\"",
          "#: player\nmsgid \"Hra sa načítava...\"", "#: player\nmsgid \"GAME OVER\""})
        EXPECT_NE(pot.find(entry), std::string::npos) << entry;
    EXPECT_EQ(pot.find("msgid \"0 %\""), std::string::npos) << "numbers are not for translators";

    // Untranslated, the template holds none of the texts a table must have.
    const auto check = RunStoryctl("lang check '" + copy.Root.string() + "'");
    EXPECT_EQ(check.Exit, 1) << check.Out;
    EXPECT_NE(check.Out.find("lang/xx.po: 0 of "), std::string::npos) << check.Out;
}
