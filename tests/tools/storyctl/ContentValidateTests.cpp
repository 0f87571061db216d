// `storyctl validate CONTENT` on copies of the demo's files, each broken in one way an author
// breaks a story: the finding must name the file and the JSON path of the fault.
#include "StoryctlRun.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using StoryctlTests::ToolRun;

// The single quotes keep a path with spaces together as one shell argument.
ToolRun Validate(const fs::path& folder)
{
    return StoryctlTests::RunStoryctl("validate '" + folder.string() + "'");
}

fs::path Demo()
{
    return StoryctlTests::DemoFolder();
}

// Edits one JSON file of the copy in place.
void Edit(const fs::path& file, const std::function<void(Json&)>& change)
{
    // The input stream is a temporary, closed before the same file is opened for writing. Ordered
    // JSON keeps the keys in their authored order through the rewrite.
    Json json = Json::parse(std::ifstream(file));
    change(json);
    // This stream closes at the end of the statement, so the text is on disk before storyctl
    // starts.
    std::ofstream(file) << json.dump(2);
}

// Returns a reference into `story`, so what the caller changes lands in the tree that Edit writes
// back. The first match wins.
Json& NodeNamed(Json& story, const std::string& name)
{
    for (auto& node : story["nodes"])
        if (node["name"] == name)
            return node;
    // A renamed demo node stops the test here with its name, instead of leaving the file unbroken.
    throw std::runtime_error("no node " + name);
}

// Appends `extra` to the first text of `value` that contains `part`.
bool AppendToText(Json& value, const std::string& part, const std::string& extra)
{
    if (value.is_string())
    {
        if (value.get<std::string>().find(part) == std::string::npos)
            return false;
        value = value.get<std::string>() + extra;
        return true;
    }
    // Depth first and in document order, stopping at the first hit, so exactly one text changes
    // and the expected path can name it.
    if (value.is_structured())
        for (auto& child : value)
            if (AppendToText(child, part, extra))
                return true;
    return false;
}

struct BrokenCase
{
    // Becomes part of the test's name, so it takes only letters, digits and underscores and may
    // not repeat.
    std::string Name;
    std::string File; // relative to the content folder
    std::function<void(Json&)> Break;
    std::string Expected; // "FILE: error: PATH: part of the message" after "content/"
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BrokenCase; without it a failing case is printed as raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Serves the plain test and the table alike. The plain one has no parameter, so SetUp and TearDown
// must not call GetParam.
class ContentValidate : public ::testing::TestWithParam<BrokenCase>
{
protected:
    void SetUp() override
    {
        if (!fs::exists(Demo() / "catalog.json"))
            GTEST_SKIP() << "no demo catalog: run content/demo/make-media";
        // The process id separates test processes running at once. Tests within one process reuse
        // the folder in turn, so leftovers are removed first.
        _dir = fs::temp_directory_path() / ("storyctl_content_" + std::to_string(getpid()));
        fs::remove_all(_dir);
        // The last folder must be called content, since the expected findings are matched with
        // "content/" in front.
        _content = _dir / "content";
        fs::create_directories(_content);
        // Only these four parts are copied, without the media. The catalog is copied as it stands
        // and not rebuilt, so a changed reference no longer matches it.
        for (const char* part : {"story.json", "catalog.json", "scenes", "timeline"})
            fs::copy(Demo() / part, _content / part, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(_dir); }

    fs::path _dir;
    fs::path _content;
};

// The baseline for the table below: an unedited copy gives no findings, so what a broken case
// reports comes from its edit.
TEST_F(ContentValidate, TheDemoFolderIsClean)
{
    ToolRun run = Validate(_content);
    EXPECT_EQ(run.Exit, 0) << run.Out;
    EXPECT_NE(run.Out.find("0 errors, 0 warnings"), std::string::npos) << run.Out;
}

TEST_P(ContentValidate, ABrokenFolderIsReportedWithFileAndPath)
{
    const BrokenCase& c = GetParam();
    Edit(_content / c.File, c.Break);
    ToolRun run = Validate(_content);
    EXPECT_EQ(run.Exit, 1) << run.Out;
    // A substring match: further findings may be printed, and an expected text may stop in the
    // middle of a message.
    EXPECT_NE(run.Out.find("content/" + c.Expected), std::string::npos) << run.Out;
}

// These two strings stand above BrokenCases because namespace-scope objects in one file are
// initialized from top to bottom and the cases copy them.
const std::string Wait = "timeline/ch1_wait.timeline.json";
const std::string Intro = "timeline/ch1_intro.timeline.json";

// The expected paths hold positions in the demo's files. Ch1_Wait is looked up by name but
// reported as $.nodes[7], so a node inserted before it in story.json makes that $.nodes[8] and the
// text here must follow. The same goes for the object, marker and component indexes.
const std::vector<BrokenCase> BrokenCases = {
    BrokenCase{"SceneAssetNotInCatalog", "scenes/Main_VideoPlayer.scene.json",
               [](Json& scene)
               {
                   // Found by name here, yet the finding says objects[4], so the object must also
                   // stay fifth in the scene.
                   for (auto& object : scene["objects"])
                       if (object["name"] == "Timelines")
                           object["children"][0]["components"][0]["fields"]["_timeline"] = "timeline/none";
               },
               "scenes/Main_VideoPlayer.scene.json: error: "
               "$.objects[4].children[0].components[0].fields._timeline: asset "
               "\"timeline/none\" is not in the catalog"},
    BrokenCase{"CuePastItsClip", Wait, [](Json& t) { t["markers"][1]["time"] = 9.0; },
               Wait + ": error: $.markers[1].time: the cue at 9"},
    BrokenCase{"UnknownOperation", Wait, [](Json& t) { t["markers"][0]["operation"] = "SignalShowNothing"; },
               Wait + ": error: $.markers[0].operation: unknown operation SignalShowNothing"},
    BrokenCase{"ArgumentOfTheWrongKind", Wait, [](Json& t) { t["markers"][2]["argument"] = 3; },
               Wait + ": error: $.markers[2].argument: ShowEmoji takes"},
    BrokenCase{"CueAssetNotInCatalog", Wait,
               [](Json& t) { t["markers"][2]["argument"]["asset"] = "sprites/none"; },
               Wait + ": error: $.markers[2].argument.asset: asset \"sprites/none\" is not in the catalog"},
    BrokenCase{"MissingVoiceOver", Intro, [](Json& t) { t["markers"][3]["argument"] = "vo_missing"; },
               Intro + ": error: $.markers[3].argument: no voice-over vo_missing"},
    BrokenCase{"OverlayNotInTheMainScene", Wait,
               [](Json& t) { t["markers"][0]["target"]["object"] = "Overlays/Nowhere"; },
               Wait + ": error: $.markers[0].target.object: no object Overlays/Nowhere in the main scene"},
    BrokenCase{"NodeAssetNotInCatalog", "story.json",
               [](Json& s) { NodeNamed(s, "Ch1_Wait")["endTexture"] = "texture/none"; },
               "story.json: error: $.nodes[7].endTexture: endTexture \"texture/none\" is not in the catalog"},
    BrokenCase{"TimelineNodeWithoutItsTimeline", "story.json",
               [](Json& s) { NodeNamed(s, "Ch1_Wait").erase("timelineAssetReference"); },
               "story.json: error: $.nodes[7]: timeline node Ch1_Wait has no timelineAssetReference"},
    BrokenCase{"MissingChapterLabel", "catalog.json",
               [](Json& c)
               {
                   // Renames the label in each entry that has it, so that none is left for
                   // Chapter3 to match.
                   for (auto& entry : c["entries"])
                       for (auto& label : entry["labels"])
                           if (label == "chapter3")
                               label = "common";
               },
               "story.json: error: $.nodes[17].chapter: chapter Chapter3 has no catalog label chapter3"},
    // DejaVu Sans draws every Slovak letter but no CJK; the demo's own texts pass (above).
    BrokenCase{
        "AnswerWithAGlyphTheFontLacks", "story.json",
        [](Json& s) { NodeNamed(s, "Ch1_Q2")["questions"][1] = "Požičať si od rodičov 家"; },
        "story.json: error: $.nodes[4].questions[1]: the font DejaVuSans.ttf has no glyph for U+5BB6 (家)"},
    BrokenCase{
        "SceneTextWithAGlyphTheFontLacks", "scenes/Main_VideoPlayer.scene.json",
        [](Json& scene) { AppendToText(scene, "Hypotéka", " 家 ✓"); },
        "scenes/Main_VideoPlayer.scene.json: error: "
        "$.objects[4].children[3].components[1].fields._infoPanelTexts[0]: the font DejaVuSans.ttf has "
        "no glyph for U+5BB6 (家)\n"},
};

std::string CaseName(const ::testing::TestParamInfo<BrokenCase>& c)
{
    return c.param.Name;
}

// Together with CaseName this gives names such as
// Cases/ContentValidate.ABrokenFolderIsReportedWithFileAndPath/CuePastItsClip, which a test filter
// can pick out.
INSTANTIATE_TEST_SUITE_P(Cases, ContentValidate, ::testing::ValuesIn(BrokenCases), CaseName);

} // namespace
