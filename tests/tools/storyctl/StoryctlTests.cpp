// Runs the built storyctl on the demo story and on small broken graphs.
#include "StoryctlRun.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace
{

using StoryctlTests::ToolRun;

// The arguments go through a shell, so callers quote paths themselves. Out holds stdout and stderr
// together.
ToolRun Storyctl(const std::string& args)
{
    return StoryctlTests::RunStoryctl(args);
}

// Already quoted for the shell, unlike the plain path from WriteTemp, which callers wrap in
// quotes.
std::string Demo()
{
    return "'" + (StoryctlTests::DemoFolder() / "story.json").string() + "'";
}

// The file name depends on `name` alone, so tests that may run at the same time need different
// names.
std::string WriteTemp(const std::string& name, const std::string& text)
{
    auto path = std::filesystem::temp_directory_path() / ("storyctl_tests_" + name + ".json");
    std::ofstream(path) << text;
    return path.string();
}

TEST(StoryctlValidate, DemoStoryIsClean)
{
    ToolRun run = Storyctl("validate " + Demo());
    EXPECT_EQ(run.Exit, 0) << run.Out;
    EXPECT_NE(run.Out.find("0 errors, 0 warnings"), std::string::npos) << run.Out;
    ToolRun json = Storyctl("validate " + Demo() + " --format json");
    EXPECT_EQ(json.Exit, 0);
    EXPECT_NE(json.Out.find("\"findings\": []"), std::string::npos) << json.Out;
}

// Nodes by shorthand: T timeline, C cut, Q decision; "to" gives the connections.
std::string Scene(const std::string& name, const std::string& extra, const std::string& to = "")
{
    // The array stays open here; the return statement closes it after the optional output.
    std::string ports = R"([{"name": "In", "direction": "input"})";
    // An empty `to` leaves out the Out port, which makes an ending or a dead end. A target whose
    // name starts with Q is taken for a decision and connected to its Enter port, any other to In,
    // so decisions in these graphs need names with Q.
    if (!to.empty())
        ports += R"(, {"name": "Out", "direction": "output", "connections": [{"node": ")" + to +
                 R"(", "port": ")" + (to.rfind("Q", 0) == 0 ? "Enter" : "In") + R"("}]})";
    // `extra` is pasted in raw right after the name, so it must bring its own leading comma, as in
    // Finish below.
    return R"({"kind": "TimelineNode", "name": ")" + name + "\"" + extra + R"(, "ports": )" + ports + "]}";
}
// `answers` is a raw JSON array and is not tied to `targets`, so a graph can have three texts and
// two connected outputs, as AnswersWithoutOutputs does.
std::string Decision(const std::string& name, const std::string& answers,
                     const std::vector<std::string>& targets)
{
    std::string ports = R"([{"name": "Enter", "direction": "input"})";
    for (std::size_t i = 0; i < targets.size(); ++i)
    {
        const bool decisionTarget = targets[i].rfind("Q", 0) == 0;
        // Outputs are numbered from zero: targets F and F give Answer 0 and Answer 1.
        ports += R"(, {"name": "Answer )" + std::to_string(i) +
                 R"(", "direction": "output", "connections": [{"node": ")" + targets[i] + R"(", "port": ")" +
                 (decisionTarget ? "Enter" : "In") + R"("}]})";
    }
    return R"({"kind": "DecisionNode", "name": ")" + name + R"(", "questions": )" + answers +
           R"(, "ports": )" + ports + "]}";
}
// `start` is raw JSON too: a name needs its own quotes, and null stands for no start node.
std::string Story(const std::string& nodes, const std::string& start = "\"A\"")
{
    return R"({"version": 1, "startNode": )" + start + R"(, "nodes": [)" + nodes + "]}";
}
// The winning end most graphs below share. Its name is F, so a scene leads to it with the target
// "F".
const std::string Finish = Scene("F", R"(, "nodeType": "Finish")");

struct RuleCase
{
    std::string Name;
    std::string Text;
    // 1 when the expected finding is an error, 0 when it is only a warning.
    int Exit;
    std::string Expected; // "error: PATH: part of message" or "warning: ..."
};

void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Needs no state of its own; it only carries the parameter.
class StoryctlRules : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(StoryctlRules, ReportsTheFinding)
{
    const RuleCase& c = GetParam();
    const std::string file = WriteTemp(c.Name, c.Text);
    ToolRun run = Storyctl("validate '" + file + "'");
    EXPECT_EQ(run.Exit, c.Exit) << run.Out;
    // The file name in front ties the finding to the start of its message, severity and path
    // included.
    EXPECT_NE(run.Out.find(file + ": " + c.Expected), std::string::npos) << run.Out;
    // The summary comes last.
    EXPECT_NE(run.Out.rfind(file + ": "), std::string::npos);
    // Searching from the back finds the last line that names the file. The word is matched without
    // its plural ending, so a count of one passes as well.
    EXPECT_NE(run.Out.substr(run.Out.rfind(file + ": ")).find(" warning"), std::string::npos) << run.Out;
    // The checks above are EXPECTs, so the file is removed even after a mismatch.
    std::filesystem::remove(file);
}

// The index in each path is the node's place in the Story text: in Unreachable the nodes are A, F
// and Lost, so Lost is $.nodes[2]. A repeated name alone is a warning with exit 0, but a repeated
// checkpoint name is an error with exit 1.
INSTANTIATE_TEST_SUITE_P(
    Table, StoryctlRules,
    ::testing::Values(
        RuleCase{"NoStart", Story(Scene("A", "", "F") + "," + Finish, "null"), 1,
                 "error: $.startNode: no start node is set"},
        RuleCase{"Unreachable", Story(Scene("A", "", "F") + "," + Finish + "," + Scene("Lost", "", "F")), 0,
                 "warning: $.nodes[2]: node \"Lost\" cannot be reached"},
        RuleCase{"OneAnswer",
                 Story(Scene("A", "", "Q") + "," + Decision("Q", R"(["only"])", {"F"}) + "," + Finish), 1,
                 "error: $.nodes[1].questions: decision \"Q\" has 1 answer texts"},
        RuleCase{
            "AnswersWithoutOutputs",
            Story(Scene("A", "", "Q") + "," + Decision("Q", R"(["a", "b", "c"])", {"F", "F"}) + "," + Finish),
            1, "error: $.nodes[1].ports: decision \"Q\" has 3 answer texts but 2 connected answer outputs"},
        RuleCase{
            "DecisionCycle",
            Story(Scene("A", "", "Q1") + "," + Decision("Q1", R"(["a", "b"])", {"Q2", "F"}) + "," +
                  Decision("Q2", R"(["a", "b"])", {"Q1", "F"}) + "," + Finish),
            1, "error: $.nodes[1]: decisions connected straight to each other form a cycle: Q1 -> Q2 -> Q1"},
        RuleCase{"EndingWithOutput", Story(Scene("A", R"(, "nodeType": "End")", "F") + "," + Finish), 1,
                 "error: $.nodes[0].ports: losing ending \"A\" has a connected output"},
        RuleCase{"DeadEnd", Story(Scene("A", "", "B") + "," + Scene("B", "")), 1,
                 "error: $.nodes[1].ports: node \"B\" has no connected output"},
        RuleCase{"DuplicateName", Story(Scene("A", "", "F") + "," + Finish + "," + Scene("F", "", "A")), 0,
                 "warning: $.nodes[2]: duplicate node name \"F\""},
        RuleCase{"RepeatedCheckpoint",
                 Story(Scene("A", R"(, "isCheckpoint": true)", "F") + "," + Finish + "," +
                       Scene("A", R"(, "isCheckpoint": true)", "F")),
                 1, "error: $.nodes[2]: checkpoint name \"A\" repeats"},
        RuleCase{"NoFinish", Story(Scene("A", R"(, "nodeType": "End")")), 0,
                 "warning: $: no final ending (nodeType Finish) can be reached"},
        RuleCase{"SchemaError", Story(R"({"kind": "Scene", "name": "A"})"), 1,
                 "error: $.nodes[0].kind: unknown node kind \"Scene\""}),
    [](const ::testing::TestParamInfo<RuleCase>& param) { return param.param.Name; });

// A saved checkpoint resumes at the first node of its name: that node is reached after a lost
// life even when no output leads to it, and validate and simulate agree on it.
TEST(StoryctlValidate, ANodeReachedOnlyByAResumeAfterALostLifeIsReachable)
{
    // S leads to the checkpoint K by index (nodes[2]); its name finds nodes[0].
    std::string start = Scene("S", "", "K");
    // Scene can only write a target as a quoted name, so the connection is patched afterwards. The
    // 11 characters replaced are the key, the colon, the space and the quoted K.
    start.replace(start.find(R"("node": "K")"), 11, R"("node": 2)");
    // The order matters: K is nodes[0], S nodes[1], the checkpoint K nodes[2], E nodes[3] and F
    // nodes[4]. The walk goes from S to nodes[2] and on to E, where a life is lost; the retry
    // looks up K by name, gets nodes[0] and reaches F.
    const std::string file =
        WriteTemp("resume", Story(Scene("K", "", "F") + "," + start + "," +
                                      Scene("K", R"(, "isCheckpoint": true)", "E") + "," +
                                      Scene("E", R"(, "nodeType": "End")") + "," + Finish,
                                  "\"S\""));
    ToolRun run = Storyctl("validate '" + file + "'");
    EXPECT_NE(run.Out.find("checkpoint name \"K\" repeats"), std::string::npos) << run.Out;
    // No output leads to nodes[0], and F hangs on it alone. If validate did not follow the resume,
    // both would count as unreachable and the final ending would be missing, so this check and the
    // next fail together.
    EXPECT_EQ(run.Out.find("cannot be reached"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("no final ending"), std::string::npos) << run.Out;

    ToolRun walk = Storyctl("simulate '" + file + "'");
    EXPECT_EQ(walk.Exit, 0) << walk.Out;
    // F straight after the retried K shows that nodes[0] was entered; the checkpoint K would lead
    // to E again.
    EXPECT_NE(walk.Out.find("retry K\nenter K TimelineNode\nenter F TimelineNode\nfinished"),
              std::string::npos)
        << walk.Out;
    std::filesystem::remove(file);
}

TEST(StoryctlValidate, UnreadableFileExitsTwo)
{
    ToolRun run = Storyctl("validate /nonexistent/story.json");
    // An unreadable file has an exit code of its own, apart from the 1 that a story with errors
    // gives.
    EXPECT_EQ(run.Exit, 2) << run.Out;
    EXPECT_NE(run.Out.find("/nonexistent/story.json: error: $: cannot read file"), std::string::npos)
        << run.Out;
}

TEST(StoryctlGraph, DotRendersAndKeepsSlovak)
{
    ToolRun dot = Storyctl("graph " + Demo() + " --format dot");
    // An ASSERT, because the searches below say nothing useful about the output of a failed run.
    ASSERT_EQ(dot.Exit, 0) << dot.Out;
    EXPECT_NE(dot.Out.find("subgraph cluster_chapter3"), std::string::npos);
    EXPECT_NE(dot.Out.find("Kúpiť byt v centre mesta"), std::string::npos);
    // The doubled backslash in the C++ source means the output holds a backslash and an n, not a
    // real line break.
    EXPECT_NE(dot.Out.find("Zobrať si hypotéku\\ns fixáciou"), std::string::npos); // line break kept as \n
    EXPECT_NE(dot.Out.find("shape=diamond"), std::string::npos);
    EXPECT_NE(dot.Out.find("losing ending"), std::string::npos);
    EXPECT_NE(dot.Out.find("peripheries=2"), std::string::npos); // checkpoints

    ToolRun svg = Storyctl("graph " + Demo() + " --format svg");
    ASSERT_EQ(svg.Exit, 0) << svg.Out;
    EXPECT_NE(svg.Out.find("<svg"), std::string::npos);
    EXPECT_NE(svg.Out.find("Kúpiť byt v centre mesta"), std::string::npos);

    ToolRun json = Storyctl("graph " + Demo() + " --format json");
    ASSERT_EQ(json.Exit, 0);
    EXPECT_NE(json.Out.find("\"answer\": \"Prenajať si byt na sídlisku\""), std::string::npos) << json.Out;
}

// The map drawn without Graphviz, laid out as the player's story map screen lays it out.
TEST(StoryctlGraph, MapDrawsEveryNodeAndEdgeWithTheStoryMapLayout)
{
    ToolRun map = Storyctl("graph " + Demo() + " --format map");
    ASSERT_EQ(map.Exit, 0) << map.Out;
    // The output must begin with the tag. As stderr is merged in, a message printed ahead of the
    // drawing fails this too.
    EXPECT_EQ(map.Out.rfind("<svg", 0), 0u) << map.Out.substr(0, 200);
    // Counts exact text, so "<g>" leaves out groups that carry attributes.
    auto count = [&](const std::string& what)
    {
        std::size_t n = 0;
        for (std::size_t at = map.Out.find(what); at != std::string::npos; at = map.Out.find(what, at + 1))
            ++n;
        return n;
    };
    // These totals belong to the demo story and change whenever a node or a connection is added to
    // it.
    EXPECT_EQ(count("<g>"), 23u);    // the demo's nodes
    EXPECT_EQ(count("<line "), 25u); // its connections
    for (const char* node : {"Ch1_Intro", "Ch2_StormPhotos", "Ch3_Finale"})
        EXPECT_NE(map.Out.find(">" + std::string(node) + "</text>"), std::string::npos) << node;
    // The scene an answer leads to is titled by the answer; endings are framed.
    EXPECT_NE(map.Out.find("<title>Ch1_CityFlat: Kúpiť byt v centre mesta</title>"), std::string::npos);
    EXPECT_EQ(count("stroke=\"goldenrod\""), 1u);
    EXPECT_EQ(count("stroke=\"firebrick\""), 3u);
}

// An author's text goes into the SVG as text: markup characters are escaped, and a line break
// in an answer (the player wraps answers there) is one line in a label.
TEST(StoryctlGraph, MarkupInTextsIsEscapedInTheMap)
{
    // In the raw string the backslashes belong to the JSON, so the parsed answer holds real quotes
    // and a real line break.
    const std::string file = WriteTemp(
        "markup", Story(Scene("A", "", "Q") + "," +
                        Decision("Q", R"(["Dom <a> & \"byt\"\nhned", "b"])", {"F", "F"}) + "," + Finish));
    ToolRun map = Storyctl("graph '" + file + "' --format map");
    ASSERT_EQ(map.Exit, 0) << map.Out;
    // The line break has become the single space before hned.
    EXPECT_NE(map.Out.find("Dom &lt;a&gt; &amp; &quot;byt&quot; hned"), std::string::npos) << map.Out;
    EXPECT_EQ(map.Out.find("<a>"), std::string::npos);
    // In the answer the ampersand is followed by a space. Once escaped it is followed by "amp;",
    // so this pair of characters can only come from unescaped text.
    EXPECT_EQ(map.Out.find("& "), std::string::npos);
}

TEST(StoryctlSimulate, DefaultAnswersReachTheFinale)
{
    ToolRun run = Storyctl("simulate " + Demo());
    EXPECT_EQ(run.Exit, 0) << run.Out;
    // A result of 0 means the output starts with these lines, so nothing may be printed before the
    // first node.
    EXPECT_EQ(run.Out.find("enter Ch1_Intro TimelineNode\ncheckpoint Ch1_Intro\n"), 0u) << run.Out;
    EXPECT_NE(run.Out.find("enter Ch2_Release MemoryReleaseNode"), std::string::npos);
    EXPECT_NE(run.Out.find("enter Ch3_Finale TimelineNode\nfinished\n"), std::string::npos) << run.Out;
}

TEST(StoryctlSimulate, LosingChoiceRetriesAtTheCheckpoint)
{
    // Choices are answer indexes counted from zero, used in the order the questions come up; the
    // fourth, 2, leads to Ch3_Debt.
    ToolRun run = Storyctl("simulate " + Demo() + " --choices 0,0,0,2");
    EXPECT_EQ(run.Exit, 0) << run.Out;
    // The number after "life lost" is what remains: the test below starts with one life and reads
    // 0, so 2 here means a start with three.
    EXPECT_NE(
        run.Out.find("enter Ch3_Debt TimelineNode\nlife lost 2\nretry Ch3_Bank\nenter Ch3_Bank TimelineNode"),
        std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("finished"), std::string::npos);
}

TEST(StoryctlSimulate, LastLifeRestartsAndLoopsAreCaught)
{
    // With no life left the walk restarts at Ch1_Intro instead of retrying at a checkpoint.
    ToolRun photo = Storyctl("simulate " + Demo() + " --lives 1 --choices 0,0,1");
    EXPECT_NE(photo.Out.find("enter Ch2_StormPhotos StaticPhotoNode\nlife lost 0\nrestart\nenter Ch1_Intro"),
              std::string::npos)
        << photo.Out;
    EXPECT_EQ(photo.Exit, 0);

    // A and B lead only to each other, with no ending and no question, so the step limit is what
    // stops the walk.
    const std::string file = WriteTemp("loop", Story(Scene("A", "", "B") + "," + Scene("B", "", "A")));
    ToolRun loop = Storyctl("simulate '" + file + "' --max-steps 50");
    EXPECT_EQ(loop.Exit, 1);
    EXPECT_NE(loop.Out.find("the story loops"), std::string::npos) << loop.Out;
    // The bound is what is entered and what is said.
    for (int bound : {1, 6})
    {
        ToolRun bounded = Storyctl("simulate '" + file + "' --max-steps " + std::to_string(bound));
        EXPECT_EQ(bounded.Exit, 1);
        int entered = 0;
        // The space in "enter " matters: the closing message says "entered", which must not be
        // counted as a node.
        for (std::size_t at = bounded.Out.find("enter "); at != std::string::npos;
             at = bounded.Out.find("enter ", at + 1))
            ++entered;
        // Exactly the bound, so a limit of 1 still enters the first node and a limit of 6 does not
        // let a seventh in.
        EXPECT_EQ(entered, bound) << bounded.Out;
        EXPECT_NE(bounded.Out.find("the walk entered " + std::to_string(bound) + " nodes"), std::string::npos)
            << bounded.Out;
    }
    std::filesystem::remove(file);

    ToolRun resumed = Storyctl("simulate " + Demo() + " --checkpoint Ch3_Bank --lives 2");
    // Position 0 shows that the walk begins at the checkpoint itself and not at the story's start.
    EXPECT_EQ(resumed.Out.find("enter Ch3_Bank"), 0u) << resumed.Out;
    ToolRun stale = Storyctl("simulate " + Demo() + " --checkpoint Nowhere");
    EXPECT_EQ(stale.Exit, 1);
    EXPECT_NE(stale.Out.find("Nowhere node not found"), std::string::npos);
    // An answer index out of range ends the run with an error and is not replaced by a default
    // answer.
    ToolRun badChoice = Storyctl("simulate " + Demo() + " --choices 5");
    EXPECT_EQ(badChoice.Exit, 1);
    EXPECT_NE(badChoice.Out.find("answer 5 does not exist"), std::string::npos) << badChoice.Out;
}

} // namespace
