/*
 * Checks the JSON side of story graphs from two directions: broken text must give no graph and an
 * error that says where it is, and sound graphs must come through saving and loading unchanged.
 * The broken texts are rows of one table run by a single parameterised test, many of them a node
 * wrapped by Graph(). The sound graphs are RichGraph(), built in code, and the demo story read
 * from the source tree. Round trips compare graphs with SameGraph, and the RichGraph one also
 * compares the saved text, so both the content and its written form are held fixed.
 */
#include "GraphFixtures.h"

#include "story/graph/GraphJson.h"
#include "story/graph/NodeExtensions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{

using namespace GraphFixtures;
using StateGraph::LoadGraphFromString;

// The environment variable wins over the path built into the binary, so the tests can run against
// a source tree in another place. A variable that is set but empty is not null and is returned as
// it is, which makes the demo path start at "/content".
std::string SourceDir()
{
    const char* dir = std::getenv("SP_SOURCE_DIR");
    return dir ? dir : SP_TEST_SOURCE_DIR;
}

// Two valid nodes the bad cases below break one thing of.
std::string Graph(const std::string& nodes, const std::string& start = "\"A\"")
{
    // `start` is pasted in as raw JSON, so a name has to bring its own quotes: "\"B\"" becomes a
    // string, while "true" and "null" become literals. Several nodes in `nodes` need their own
    // commas between them; the version, the list brackets and the closing brace are added here.
    return R"({"version": 1, "startNode": )" + start + R"(, "nodes": [)" + nodes + "]}";
}
// Not complete alone: its output points at port "In" of a node "B", so the rows that use it put
// some form of B next to it.
const std::string NodeA =
    R"({"kind": "TimelineNode", "name": "A", "ports": [{"name": "Out", "direction": "output", "connections": [{"node": "B", "port": "In"}]}]})";
// Leaves out the "connections" key of its input. That differs from writing an empty list, which
// the InputListDisagrees row expects to be held against the connection coming from A.
const std::string NodeB =
    R"({"kind": "CutNode", "name": "B", "ports": [{"name": "In", "direction": "input"}]})";

// One row of the table: a text to load and the first error expected from it.
struct BadCase
{
    // Becomes the last part of the test's name through the lambda at the end of the table, so
    // GoogleTest needs it to be unique and made of ASCII letters and digits.
    std::string Name;
    // The whole document, not a single node. Rows about the top level spell it out, and rows about
    // nodes mostly let Graph() wrap them.
    std::string Text;
    // "$" stands for the document itself and list positions count from 0, so
    // "$.nodes[0].questions[1]" is the second answer text of the first node. Text that fails to
    // parse has no field to point at and is expected at "$".
    std::string Path;    // where the first error is located
    std::string Message; // a part of its message
};

// GoogleTest finds this function through the argument's namespace when it prints a parameter.
// Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Adds nothing to its base; it gives the table a suite name to bind to and the test access to
// GetParam().
class GraphLoaderBadInput : public ::testing::TestWithParam<BadCase>
{
};

// Runs once per row and looks at the first error alone, so a row with more than one fault depends
// on the order of reporting. In NoName, for instance, the start "A" matches no node either, yet
// the missing name has to come first.
TEST_P(GraphLoaderBadInput, ReportsFilePathAndProblemWithoutAGraph)
{
    const BadCase& c = GetParam();
    // The file name is a label for the errors here; the text comes from memory and nothing is read
    // from disk.
    auto result = LoadGraphFromString(c.Text, "story.json");
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.Graph, nullptr);
    // Has to be an ASSERT: front() on an empty list is undefined, so the test must stop here if no
    // error was reported.
    ASSERT_FALSE(result.Errors.empty());
    const auto& e = result.Errors.front();
    EXPECT_EQ(e.File, "story.json");
    EXPECT_EQ(e.Path, c.Path) << e.ToString();
    EXPECT_NE(e.Message.find(c.Message), std::string::npos) << e.ToString();
    // Fixes the printed form, for example "story.json: $.nodes[0].time: " followed by the message.
    // The path is compared in full above, but the message by a part of it, so its wording can grow
    // around that part.
    EXPECT_EQ(e.ToString(), "story.json: " + e.Path + ": " + e.Message);
}

// Nested(3) gives "[[[]]]". The brackets balance, so the depth is the one thing wrong with the
// text it is put in.
std::string Nested(int depth)
{
    // Parentheses matter here: braces would pick the constructor that takes a list of characters
    // instead of the one that takes a count and a character.
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// The numbers sit on either side of a limit. 1e400 does not fit even a double and fails while
// parsing, at "$"; 1e300 fits a double but not a float, so the error names the field; 99999999999
// is above 2147483647. In WrongUtf8, C3 opens a two-byte character and 28 cannot continue it.
// TooDeep puts 200 lists inside an object and a list, 202 levels against 64. TitleTooLong is one
// byte over 200. In the raw strings \n is a JSON escape, so those titles hold a line break once
// decoded.
INSTANTIATE_TEST_SUITE_P(
    Table, GraphLoaderBadInput,
    ::testing::Values(
        BadCase{"NotJson", "{nodes: }", "$", "not valid JSON"}, BadCase{"Empty", "", "$", "not valid JSON"},
        BadCase{"NotAnObject", "[1, 2]", "$", "expected an object"},
        BadCase{"NoNodes", R"({"version": 1})", "$", "missing field \"nodes\""},
        BadCase{"NodesNotAList", R"({"nodes": {}})", "$.nodes", "expected a list of nodes"},
        BadCase{"WrongUtf8", "{\"nodes\": [], \"startNode\": \"\xC3\x28\"}", "$", "UTF-8"},
        BadCase{"TooDeep", "{\"nodes\": [" + Nested(200) + "]}", "$", "nesting deeper than 64"},
        BadCase{"HugeNumber", Graph(R"({"kind": "CutNode", "name": "A", "time": 1e400})"), "$",
                "not valid JSON"},
        BadCase{"IntOutOfRange", Graph(R"({"kind": "CutNode", "name": "A", "time": 99999999999})"),
                "$.nodes[0].time", "out of range for a 32-bit"},
        BadCase{"FloatOutOfRange", Graph(R"({"kind": "DecisionNode", "name": "A", "decisionTimer": 1e300})"),
                "$.nodes[0].decisionTimer", "out of range for a 32-bit float"},
        BadCase{"FractionForInt", Graph(R"({"kind": "CutNode", "name": "A", "time": 2.5})"),
                "$.nodes[0].time", "whole number"},
        BadCase{"UnknownKind", Graph(R"({"kind": "VideoNode", "name": "A"})"), "$.nodes[0].kind",
                "unknown node kind \"VideoNode\""},
        BadCase{"MissingKind", Graph(R"({"name": "A"})"), "$.nodes[0]", "missing field \"kind\""},
        BadCase{"WrongFieldType", Graph(R"({"kind": "TimelineNode", "name": "A", "isCheckpoint": "yes"})"),
                "$.nodes[0].isCheckpoint", "expected true or false, got a string"},
        BadCase{"AssetNotString", Graph(R"({"kind": "TimelineNode", "name": "A", "videoAssetReference": 3})"),
                "$.nodes[0].videoAssetReference", "content reference"},
        BadCase{"EmptyAsset", Graph(R"({"kind": "TimelineNode", "name": "A", "voiceOver": ""})"),
                "$.nodes[0].voiceOver", "empty content reference"},
        BadCase{"UnknownField", Graph(R"({"kind": "TimelineNode", "name": "A", "isCheckpont": true})"),
                "$.nodes[0].isCheckpont", "unknown field"},
        BadCase{"BadEnum", Graph(R"({"kind": "TimelineNode", "name": "A", "nodeType": "Lose"})"),
                "$.nodes[0].nodeType", "unknown value \"Lose\""},
        BadCase{"AnswerNotString", Graph(R"({"kind": "DecisionNode", "name": "A", "questions": ["a", 2]})"),
                "$.nodes[0].questions[1]", "expected a string"},
        BadCase{"NoName", Graph(R"({"kind": "CutNode"})"), "$.nodes[0]", "missing field \"name\""},
        BadCase{
            "MissingNode",
            Graph(
                R"({"kind": "TimelineNode", "name": "A", "ports": [{"name": "Out", "direction": "output", "connections": [{"node": "Nobody", "port": "In"}]}]})"),
            "$.nodes[0].ports[0].connections[0].node", "connection to a missing node \"Nobody\""},
        BadCase{
            "MissingNodeIndex",
            Graph(
                R"({"kind": "TimelineNode", "name": "A", "ports": [{"name": "Out", "direction": "output", "connections": [{"node": 7, "port": "In"}]}]})"),
            "$.nodes[0].ports[0].connections[0].node", "index 7"},
        BadCase{"MissingPort", Graph(NodeA + "," + R"({"kind": "CutNode", "name": "B"})"),
                "$.nodes[0].ports[0].connections[0].port", "node \"B\" has no port \"In\""},
        BadCase{
            "OutputToOutput",
            Graph(NodeA + "," +
                  R"({"kind": "CutNode", "name": "B", "ports": [{"name": "In", "direction": "output"}]})"),
            "$.nodes[0].ports[0].connections[0]", "is an output: an output connects only to an input"},
        BadCase{
            "InputListsAnInput",
            Graph(
                NodeB + "," +
                    R"({"kind": "CutNode", "name": "C", "ports": [{"name": "In", "direction": "input", "connections": [{"node": "B", "port": "In"}]}]})",
                "\"B\""),
            "$.nodes[1].ports[0].connections[0]", "is an input"},
        BadCase{
            "SelfConnection",
            Graph(
                R"({"kind": "CutNode", "name": "A", "ports": [{"name": "In", "direction": "input"}, {"name": "Out", "direction": "output", "connections": [{"node": "A", "port": "In"}]}]})"),
            "$.nodes[0].ports[1].connections[0]", "cannot connect to itself"},
        BadCase{
            "DuplicatePort",
            Graph(
                R"({"kind": "CutNode", "name": "A", "ports": [{"name": "In", "direction": "input"}, {"name": "In", "direction": "output"}]})"),
            "$.nodes[0].ports[1].name", "duplicate port name \"In\""},
        BadCase{
            "DuplicateConnection",
            Graph(
                R"({"kind": "TimelineNode", "name": "A", "ports": [{"name": "Out", "direction": "output", "connections": [{"node": "B", "port": "In"}, {"node": "B", "port": "In"}]}]},)" +
                NodeB),
            "$.nodes[0].ports[0].connections[1]", "duplicate connection"},
        BadCase{
            "InputListDisagrees",
            Graph(
                NodeA + "," +
                R"({"kind": "CutNode", "name": "B", "ports": [{"name": "In", "direction": "input", "connections": []}]})"),
            "$.nodes[1].ports[0].connections", "misses the connection from output \"Out\""},
        BadCase{
            "BadDirection",
            Graph(R"({"kind": "CutNode", "name": "A", "ports": [{"name": "In", "direction": "sideways"}]})"),
            "$.nodes[0].ports[0].direction", "unknown value"},
        BadCase{
            "StaticPortOnTimeline",
            Graph(
                R"({"kind": "CutNode", "name": "A", "ports": [{"name": "In", "direction": "input", "dynamic": false}]})"),
            "$.nodes[0].ports[0].dynamic", "only the decision's \"Enter\""},
        BadCase{
            "EnterNotFirst",
            Graph(
                R"({"kind": "DecisionNode", "name": "A", "ports": [{"name": "Answer 0", "direction": "output"}, {"name": "Enter", "direction": "input"}]})"),
            "$.nodes[0].ports[1]", "must come first"},
        BadCase{
            "EnterAsOutput",
            Graph(
                R"({"kind": "DecisionNode", "name": "A", "ports": [{"name": "Enter", "direction": "output"}]})"),
            "$.nodes[0].ports[0]", "declared by the node kind"},
        BadCase{"StartNotInGraph", Graph(NodeB, "\"Nowhere\""), "$.startNode",
                "start node \"Nowhere\" is not in the graph"},
        BadCase{"StartWrongType", Graph(NodeB, "true"), "$.startNode", "expected a node name"},
        BadCase{"WrongVersion", R"({"version": 2, "nodes": []})", "$.version", "unsupported version 2"},
        BadCase{"TitleNotAString", R"({"title": 7, "nodes": []})", "$.title", "expected a string"},
        BadCase{"EmptyTitle", R"({"title": "", "nodes": []})", "$.title", "one line of 1 to 200 bytes"},
        BadCase{"TitleOfTwoLines", R"({"title": "Vlastné\nbývanie", "nodes": []})", "$.title",
                "one line of 1 to 200 bytes"},
        BadCase{"TitleTooLong", R"({"title": ")" + std::string(201, 'a') + R"(", "nodes": []})", "$.title",
                "one line of 1 to 200 bytes"},
        BadCase{"NodeTitleNotAString", Graph(R"({"kind": "CutNode", "name": "A", "title": ["Byt"]})"),
                "$.nodes[0].title", "expected a string"},
        BadCase{"NodeTitleOfTwoLines",
                Graph(R"({"kind": "TimelineNode", "name": "A", "title": "Byt\nv meste"})"),
                "$.nodes[0].title", "one line of 1 to 200 bytes"}),
    [](const ::testing::TestParamInfo<BadCase>& param) { return param.param.Name; });

// Unreadable tells a path that could not be read from a text that was read and found wrong. The
// size limit is tried through the string loader, where just the refusal is checked.
TEST(GraphLoader, FileErrorsAreMarkedUnreadable)
{
    auto missing = StateGraph::LoadGraphFromFile("/nonexistent/story.json");
    EXPECT_TRUE(missing.Unreadable);
    ASSERT_EQ(missing.Errors.size(), 1u);
    EXPECT_NE(missing.Errors[0].Message.find("cannot read file"), std::string::npos);
    // A folder does exist, so a check for existence alone would not be enough to report it as
    // unreadable.
    auto folder = StateGraph::LoadGraphFromFile(std::filesystem::temp_directory_path());
    EXPECT_TRUE(folder.Unreadable);
    StateGraph::GraphFileLimits small;
    // Ten bytes are used up before the version number ends: the opening {"version": 1 already
    // takes 13.
    small.MaxBytes = 10;
    auto big = LoadGraphFromString(Graph(NodeB, "null"), "big.json", small);
    EXPECT_FALSE(big.Ok());
}

TEST(GraphLoader, OmittedFieldsTakeTheirDefaultsAndNamesCanRepeat)
{
    auto result = LoadGraphFromString(
        Graph(R"({"kind": "DecisionNode", "name": "A"}, {"kind": "DecisionNode", "name": "A"},
        {"kind": "StaticPhotoNode", "name": "P"}, {"kind": "CutNode", "name": "C"})"));
    // The part after << runs only when the assertion fails, so front() is not called on the empty
    // list of a successful load.
    ASSERT_TRUE(result.Ok()) << result.Errors.front().ToString();
    auto& nodes = result.Graph->Nodes();
    ASSERT_EQ(nodes.size(), 4u);
    // Nodes keep the order of the file, which lets the checks below pick them by index.
    auto* decision = dynamic_cast<DecisionNode*>(nodes[0].get());
    ASSERT_TRUE(decision);
    EXPECT_FLOAT_EQ(decision->DecisionTimer(), 20.0f);
    EXPECT_EQ(decision->Ports().size(), 1u); // "Enter" exists without being written
    // Two nodes are named "A" and the start is given by name, so the first of them has to be
    // taken. Reaching the second takes an index, as the saved RichGraph does.
    EXPECT_EQ(result.Graph->StartNode(), nodes[0].get());
    EXPECT_FLOAT_EQ(dynamic_cast<StaticPhotoNode*>(nodes[2].get())->SavingsChangeDelay(), 5.0f);
    EXPECT_EQ(dynamic_cast<CutNode*>(nodes[3].get())->Time(), 5);
}

// A graph using every field, both reference forms (name and index for a repeated name),
// an input whose stored order differs from the outputs' order, and port attributes.
std::shared_ptr<StateGraph::StateGraph> RichGraph()
{
    // The order of creation fixes the indices that the round trip test relies on: intro 0,
    // question 1, the two "Dup" nodes 2 and 3, photo 4, release 5. A node added in between shifts
    // them.
    auto graph = std::make_shared<StateGraph::StateGraph>();
    graph->SetTitle("Vlastné bývanie");
    auto& t = Add<TimelineNode>(*graph, "Ch1_Intro");
    t.SetNodeType(StateGraph::StateNodeType::Start);
    t.SetChapter(StateGraph::Chapter::Chapter2);
    t.SetTimeline({"timeline/a"});
    t.SetVideo({"video/a"});
    t.SetEndTexture({"texture/a"});
    t.SetVoiceOver({"audio/a"});
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant. Together with the next line it covers both ends of the 32-bit range.
    t.SetSavingsValue(-2147483647 - 1);
    t.SetSavingsDelta(2147483647);
    t.SetMortgageValue(5);
    t.SetIsCheckpoint(true);
    t.SetEndsWithDecision(true);
    t.SetEndsWithStaticPhotos(true);
    t.SetContinuesToTimelineNode(true);
    t.SetPosition({1.5f, -2.25f});
    t.SetTitle("Námestie v meste");
    // Plain AddNode is enough, since a decision is born with its "Enter" port and Link() uses that
    // as the input.
    auto& q = graph->AddNode<DecisionNode>("Otázka");
    q.SetQuestion("Čo teraz?\nRýchlo!");
    q.SetQuestions({"Áno", "Nie\nnikdy", "Možno"});
    q.SetDecisionTimer(12.5f);
    // Creates "Answer 0" to "Answer 2", one for each text above. They have to exist before the
    // GetPort calls further down, which use the result directly.
    StateGraph::NodeExtensions::SetOutputs(q, "Empty", 3, "Answer");
    // With two nodes of one name, a connection or start node written by name could not say which
    // is meant, so this pair forces the saver to use an index.
    auto& dupFirst = Add<CutNode>(*graph, "Dup");
    auto& dupSecond = Add<CutNode>(*graph, "Dup");
    dupSecond.SetNodeType(StateGraph::StateNodeType::End);
    dupSecond.SetTime(-3);
    dupSecond.SetTimeString("Kapitola 2");
    dupSecond.SetAudioClip({"audio/title"});
    dupSecond.SetReleaseMemory(true);
    dupSecond.SetCheckDownloadStatus(true);
    auto& photo = Add<StaticPhotoNode>(*graph, "Photo");
    photo.SetPhotoSprites({{"image/1"}, {"image/2"}});
    // 0.1 has no exact binary form, unlike the 1.5 and -2.25 of the position, so the saved text
    // needs enough digits to give back the same float.
    photo.SetDuration(0.1f);
    photo.SetBackgroundTexture({"texture/bg"});
    photo.SetSavings(1);
    photo.SetSavingsDelta(-1);
    // Zero differs from the default of 5, so a saver that took zero to mean "not set" would bring
    // back 5 and fail the comparison.
    photo.SetSavingsChangeDelay(0.0f);
    auto& release = Add<MemoryReleaseNode>(*graph, "Release");
    release.SetNextNodeCheckpointName("Ch1_Intro");
    release.SetEmptySceneName("EmptyScene");
    // Differs from the fixtures' ports in value type, connection type and constraint, so port
    // attributes cannot pass by falling back to the usual ones.
    release.AddDynamicOutput("Signal", StateGraph::ConnectionType::Override,
                             StateGraph::TypeConstraint::Strict, "Odd");

    Link(t, q);
    q.GetPort("Answer 0")->Connect(In(dupFirst));
    q.GetPort("Answer 2")->Connect(In(dupSecond)); // Answer 1 left unconnected
    Link(dupFirst, photo);
    Link(dupSecond, photo);
    // Photo's input now lists dupFirst, dupSecond; store the opposite order.
    auto& in = In(photo);
    // After both disconnects the list is empty, and connecting again in reverse leaves dupSecond,
    // dupFirst. The outputs, walked in node order, would give dupFirst first, so a loader that
    // rebuilt inputs from outputs alone would lose this order.
    in.Disconnect(*dupFirst.GetOutputPort("Out"));
    in.Disconnect(*dupSecond.GetOutputPort("Out"));
    dupSecond.GetOutputPort("Out")->Connect(in);
    dupFirst.GetOutputPort("Out")->Connect(in);
    Link(photo, release);
    // Closes a loop back to the first node, so the file holds connections to earlier nodes as well
    // as later ones.
    Link(release, t);
    graph->SetStartNode(&dupSecond);
    return graph;
}

// Three checks support each other: the graphs compare equal, saving the loaded graph gives the
// same text, and a few values are read directly in case SameGraph overlooks something.
TEST(GraphFile, LoadSaveLoadKeepsEverything)
{
    auto original = RichGraph();
    const std::string saved = StateGraph::SaveGraphToString(*original);
    auto loaded = LoadGraphFromString(saved, "saved.json");
    ASSERT_TRUE(loaded.Ok()) << loaded.Errors.front().ToString() << "\n" << saved;
    std::string difference;
    EXPECT_TRUE(StateGraph::SameGraph(*original, *loaded.Graph, &difference)) << difference;
    EXPECT_EQ(StateGraph::SaveGraphToString(*loaded.Graph), saved);

    // Spot checks that the comparison is not vacuous.
    EXPECT_EQ(loaded.Graph->Title(), "Vlastné bývanie");
    auto& nodes = loaded.Graph->Nodes();
    EXPECT_EQ(nodes[0]->Title(), "Námestie v meste");
    EXPECT_EQ(loaded.Graph->StartNode(), nodes[3].get()); // the second "Dup", by index
    auto* photo = nodes[4].get();
    ASSERT_EQ(In(*photo).Connections().size(), 2u);
    // Node 3 comes first though node 2 stands earlier in the graph, so the input's own stored
    // order was kept.
    EXPECT_EQ(&In(*photo).Connections()[0]->OwnerNode(), nodes[3].get());
    auto* q = dynamic_cast<DecisionNode*>(nodes[1].get());
    EXPECT_EQ((*q->Questions())[1], "Nie\nnikdy");
    // The port has to come back even though nothing is connected to it; GetPort would otherwise
    // have no port to return.
    EXPECT_FALSE(q->GetPort("Answer 1")->IsConnected());
    auto* odd = nodes[5]->GetPort("Odd");
    EXPECT_EQ(odd->ConnectionType(), StateGraph::ConnectionType::Override);
    EXPECT_EQ(odd->TypeConstraint(), StateGraph::TypeConstraint::Strict);
    EXPECT_EQ(odd->ValueType(), "Signal");
}

TEST(GraphFile, SaveToFileReplacesAtomically)
{
    auto path = std::filesystem::temp_directory_path() / "story_graph_tests_save.json";
    StateGraph::SaveGraphToFile(*RichGraph(), path);
    auto loaded = StateGraph::LoadGraphFromFile(path);
    ASSERT_TRUE(loaded.Ok());
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    std::filesystem::remove(path);
    // A missing folder is not created. Saving reports failure by throwing, whereas loading puts
    // its errors in the result.
    EXPECT_THROW(StateGraph::SaveGraphToFile(*RichGraph(), "/nonexistent/dir/story.json"),
                 std::runtime_error);
}

// Ties the tests to the shipped demo content: changing its title or the name of its start node
// means changing the expectations here too.
TEST(GraphFile, DemoStoryLoadsAndRoundTrips)
{
    auto demo = StateGraph::LoadGraphFromFile(SourceDir() + "/content/demo/story.json");
    ASSERT_TRUE(demo.Ok()) << demo.Errors.front().ToString();
    auto again = LoadGraphFromString(StateGraph::SaveGraphToString(*demo.Graph));
    ASSERT_TRUE(again.Ok());
    EXPECT_TRUE(StateGraph::SameGraph(*demo.Graph, *again.Graph));
    ASSERT_NE(demo.Graph->StartNode(), nullptr);
    EXPECT_EQ(demo.Graph->StartNode()->Name(), "Ch1_Intro");
    EXPECT_EQ(demo.Graph->Title(), "Vlastné bývanie");
}

TEST(GraphFile, PortMaintenanceWorksOnALoadedGraph)
{
    auto demo = StateGraph::LoadGraphFromFile(SourceDir() + "/content/demo/story.json");
    ASSERT_TRUE(demo.Ok());
    StateGraph::Node* q = nullptr;
    for (auto& n : demo.Graph->Nodes())
        if (n->Name() == "Ch1_Q1")
            q = n.get();
    ASSERT_NE(q, nullptr);
    // Numbering starts at 0, so asking for three answers makes "Answer 2" the last port.
    StateGraph::NodeExtensions::SetOutputs(*q, "Empty", 3, "Answer");
    EXPECT_EQ(q->DynamicOutputs().back()->Name(), "Answer 2");
    StateGraph::NodeExtensions::SetOutputs(*q, "Empty", 1, "Answer");
    EXPECT_EQ(q->DynamicOutputs().size(), 1u);
    // Shrinking has just removed ports that may have been connected. Loading the saved text again
    // shows that the remaining ends still agree with one another.
    auto again = LoadGraphFromString(StateGraph::SaveGraphToString(*demo.Graph));
    ASSERT_TRUE(again.Ok());
    EXPECT_TRUE(StateGraph::SameGraph(*demo.Graph, *again.Graph));
}

} // namespace
