/*
 * Checks how an authored graph is turned into runtime nodes by a factory that converts on request
 * and keeps what it made. Timeline nodes look up their neighbours when walked, while a decision
 * converts its options at once, and several tests turn on that difference. CachedCount() serves as
 * the measure of how far conversion has reached. Tests in the fixture start from an empty graph,
 * fill it with the GraphFixtures helpers and then ask the factory for nodes.
 */
#include "GraphFixtures.h"

#include "engine/core/Log.h"
#include "story/graph/GraphNodeFactory.h"
#include "story/graph/NodeTraversal.h"

#include <gtest/gtest.h>

namespace
{

using namespace GraphFixtures;
using StateMachine::NodePtr;
using StateMachine::StateGraphGraphNodeFactory;
namespace Runtime = StateMachine;

struct FactoryTest : ::testing::Test
{
    // Declared before Factory because members are initialised in this order and Factory takes the
    // graph. The tests add nodes after the factory exists, so it must work on the shared graph and
    // not on a snapshot.
    std::shared_ptr<StateGraph::StateGraph> Graph = std::make_shared<StateGraph::StateGraph>();
    StateGraphGraphNodeFactory Factory{Graph};
};

// A null entry becomes "<null>", so a gap in a list shows up as a readable mismatch instead of a
// crash.
std::vector<std::string> Names(const StateMachine::NodeList& nodes)
{
    std::vector<std::string> names;
    for (auto& n : nodes)
        names.push_back(n ? n->Name() : "<null>");
    return names;
}

TEST_F(FactoryTest, OneRuntimeNodePerAuthoringNodeWhicheverWayItIsReached)
{
    auto& a = Add<TimelineNode>(*Graph, "A");
    auto& q = Add<DecisionNode>(*Graph, "Q");
    auto& b = Add<TimelineNode>(*Graph, "B");
    Link(a, q);
    Link(q, b, "Answer 0");
    Link(b, a); // back to the start through timeline nodes
    Graph->SetStartNode(&a);

    NodePtr first = Factory.GetFirstNode();
    NodePtr direct = Factory.GetNode(&a);
    NodePtr byName = Factory.GetNode(std::string("A"));
    // Three steps round the loop: A to Q, Q to B, B back to A. The count of 3 at the end shows
    // that no route made a second copy.
    NodePtr viaOutputs = first->Outputs().First()->Outputs().First()->Outputs().First();
    NodePtr viaInputs = Factory.GetNode(&q)->Inputs().First();
    EXPECT_EQ(first, direct);
    EXPECT_EQ(first, byName);
    EXPECT_EQ(first, viaOutputs);
    EXPECT_EQ(first, viaInputs);
    EXPECT_EQ(Factory.CachedCount(), 3u);
}

TEST_F(FactoryTest, DecisionSkipsUnconnectedAnswerPortsAndFixesItsOptions)
{
    auto& q = Add<DecisionNode>(*Graph, "Q");
    auto& t0 = Add<TimelineNode>(*Graph, "T0");
    auto& t2 = Add<TimelineNode>(*Graph, "T2");
    auto& late = Add<TimelineNode>(*Graph, "Late");
    Link(q, t0, "Answer 0");
    // Creates the port and leaves it unconnected. The options are then T0 and T2, so a position
    // among the options is not an answer number: T2 is option 1 but hangs on "Answer 2".
    Out(q, "Answer 1");
    Link(q, t2, "Answer 2");

    auto decision = std::dynamic_pointer_cast<Runtime::DecisionNode>(Factory.GetNode(&q));
    ASSERT_TRUE(decision);
    EXPECT_EQ(Names(decision->Options()), (std::vector<std::string>{"T0", "T2"}));
    // Options were taken at conversion: a later connection is not seen.
    Out(q, "Answer 1").Connect(In(late));
    EXPECT_EQ(Names(decision->Outputs().ToVector()), (std::vector<std::string>{"T0", "T2"}));
    // The answer texts are the authored list itself.
    q.SetQuestions({"yes", "no"});
    EXPECT_EQ(decision->Questions->size(), 2u);
}

TEST_F(FactoryTest, OtherKindsSeeConnectionsAsTheyAreWhenWalked)
{
    auto& t = Add<TimelineNode>(*Graph, "T");
    auto& b = Add<CutNode>(*Graph, "B");
    auto& c = Add<CutNode>(*Graph, "C");
    // Made first so that it stands before "Second" in port order. While empty it is skipped and B
    // comes first; once connected, C moves ahead of B without a new conversion.
    Out(t, "First");
    Link(t, b, "Second");
    NodePtr runtime = Factory.GetNode(&t);
    EXPECT_EQ(runtime->Outputs().First()->Name(), "B");
    EXPECT_EQ(Factory.CachedCount(), 2u);
    Out(t, "First").Connect(In(c));
    EXPECT_EQ(Names(runtime->Outputs().ToVector()), (std::vector<std::string>{"C", "B"}));
}

TEST_F(FactoryTest, FirstReachesOnlyTheFirstNeighbour)
{
    auto& t = Add<TimelineNode>(*Graph, "T");
    Link(t, Add<TimelineNode>(*Graph, "A"), "O1");
    Link(t, Add<TimelineNode>(*Graph, "B"), "O2");
    // Called for its effect on the cache; the returned node is not needed.
    Factory.GetNode(&t)->Outputs().First();
    EXPECT_EQ(Factory.CachedCount(), 2u); // T and A, not B
}

// Both links leave from the one default "Out" port, so B is that port's second connection and does
// not appear. In the test above the two targets have a port each.
TEST_F(FactoryTest, OnlyThePortsFirstConnectionCounts)
{
    auto& t = Add<TimelineNode>(*Graph, "T");
    Link(t, Add<TimelineNode>(*Graph, "A"));
    Link(t, Add<TimelineNode>(*Graph, "B"));
    EXPECT_EQ(Names(Factory.GetNode(&t)->Outputs().ToVector()), (std::vector<std::string>{"A"}));
}

TEST_F(FactoryTest, NameLookupTakesTheFirstMatchExactly)
{
    // Captures the log so that the error expected from the failed lookup can be checked below.
    Engine::Core::ScopedLogCapture log;
    auto& first = Add<TimelineNode>(*Graph, "Scene");
    Add<CutNode>(*Graph, "Scene");
    EXPECT_EQ(Factory.GetNode(std::string("Scene")), Factory.GetNode(&first));
    EXPECT_EQ(Factory.GetNode(std::string("scene")), nullptr);
    EXPECT_TRUE(log.Contains("scene node not found", Engine::Core::LogLevel::Error));
    // The index follows the graph: a rename or a new node is seen at once.
    first.SetName("Renamed");
    // After the rename the cut node is the one left with this name, so the same lookup now returns
    // another kind.
    EXPECT_EQ(Runtime::KindName(*Factory.GetNode(std::string("Scene"))), "CutNode");
    Graph->RemoveNode(first);
    EXPECT_EQ(Factory.GetNode(std::string("Renamed")), nullptr);
}

// Several fields change their name on the way: IsCheckpoint becomes Checkpoint, TimeString becomes
// CutText and Time becomes Timer. A new field needs copying in the factory as well as a check
// here.
TEST_F(FactoryTest, FieldsAndRolesReachTheRuntimeNodes)
{
    auto& t = Add<TimelineNode>(*Graph, "End");
    t.SetNodeType(StateGraph::StateNodeType::End);
    t.SetVideo({"video/end"});
    t.SetIsCheckpoint(true);
    t.SetSavingsDelta(-5);
    t.SetChapter(StateGraph::Chapter::Chapter3);
    auto& cut = Add<CutNode>(*Graph, "Cut");
    cut.SetNodeType(StateGraph::StateNodeType::End);
    cut.SetTimeString("Kapitola 2");
    cut.SetTime(7);
    auto& photo = Add<StaticPhotoNode>(*Graph, "Photo");
    photo.SetNodeType(StateGraph::StateNodeType::End);
    photo.SetPhotoSprites({{"image/a"}});
    auto& release = Add<MemoryReleaseNode>(*Graph, "Release");
    release.SetNextNodeCheckpointName("Next");

    auto rt = std::dynamic_pointer_cast<Runtime::TimelineNode>(Factory.GetNode(&t));
    EXPECT_EQ(rt->StateNodeType, StateGraph::StateNodeType::End);
    EXPECT_EQ(rt->VideoAssetReference.Reference, "video/end");
    EXPECT_TRUE(rt->Checkpoint);
    EXPECT_EQ(rt->SavingsDelta, -5);
    EXPECT_EQ(rt->Chapter, StateGraph::Chapter::Chapter3);
    auto rc = std::dynamic_pointer_cast<Runtime::CutNode>(Factory.GetNode(&cut));
    EXPECT_EQ(rc->CutText, "Kapitola 2");
    EXPECT_EQ(rc->Timer, 7);
    auto rp = std::dynamic_pointer_cast<Runtime::StaticPhotoNode>(Factory.GetNode(&photo));
    EXPECT_EQ(rp->NodeType, StateGraph::StateNodeType::End);
    EXPECT_EQ(rp->PhotoSprites, photo.PhotoSprites());
    auto rm = std::dynamic_pointer_cast<Runtime::MemoryReleaseNode>(Factory.GetNode(&release));
    EXPECT_EQ(rm->NextNodeCheckpointName, "Next");
    EXPECT_EQ(rm->Name(), "Release");
}

// Belongs to the graph but is none of the kinds the factory can convert.
struct StrangeNode : StateGraph::Node
{
    using Node::Node;
};

TEST_F(FactoryTest, FailuresAndNulls)
{
    auto& strange = Graph->AddNode<StrangeNode>("Strange");
    try
    {
        Factory.GetNode(&strange);
        FAIL() << "expected an argument error";
    }
    catch (const Engine::Core::ArgumentException& e)
    {
        EXPECT_STREQ(e.what(), "Unknown node type");
    }
    // A failed conversion must leave nothing behind, or a later request could be given a half-made
    // node.
    EXPECT_EQ(Factory.CachedCount(), 0u);
    // The cast names the overload that takes a node, as opposed to the one that takes a name.
    EXPECT_EQ(Factory.GetNode(static_cast<const StateGraph::Node*>(nullptr)), nullptr);
    EXPECT_EQ(Factory.GetFirstNode(), nullptr);
    // Its kind is a known one, but it was not added to the graph, so the answer is null and not an
    // exception.
    TimelineNode outside("Outside");
    EXPECT_EQ(Factory.GetNode(&outside), nullptr);
}

// Converting A needs its option B, which needs A again. Timeline loops work because their
// neighbours are looked up later, but here the factory has to notice the loop and throw, with
// neither node left in the cache.
TEST_F(FactoryTest, DecisionsInALoopAreRefusedNotRecursedForever)
{
    auto& a = Add<DecisionNode>(*Graph, "A");
    auto& b = Add<DecisionNode>(*Graph, "B");
    Link(a, b, "Answer 0");
    Link(b, a, "Answer 0");
    EXPECT_THROW(Factory.GetNode(&a), Engine::Core::ArgumentException);
    EXPECT_EQ(Factory.CachedCount(), 0u);
}

// The runtime node outlives its factory, which is destroyed at the end of the inner block. Walking
// it must then find no neighbour instead of reaching into the destroyed factory.
TEST_F(FactoryTest, NeighboursOfAFactoryThatIsGoneAreEmpty)
{
    auto& a = Add<TimelineNode>(*Graph, "A");
    Link(a, Add<TimelineNode>(*Graph, "B"));
    NodePtr kept;
    {
        StateGraphGraphNodeFactory shortLived(Graph);
        kept = shortLived.GetNode(&a);
    }
    EXPECT_EQ(kept->Outputs().First(), nullptr);
}

// The number is the count of steps from the start, and nodes already seen are listed again. With 2
// steps the levels are A, then B and C, then A once more through B; C has no outputs.
TEST_F(FactoryTest, ListingsFollowLevelsAndRepeatCycles)
{
    auto& a = Add<TimelineNode>(*Graph, "A");
    auto& b = Add<TimelineNode>(*Graph, "B");
    Link(a, b);
    Link(b, a);
    auto& c = Add<TimelineNode>(*Graph, "C");
    Link(a, c, "Out2");
    NodePtr start = Factory.GetNode(&a);
    using StateMachine::NodeExtensions;
    EXPECT_EQ(Names(NodeExtensions::BreadthFirst(start, 0)), (std::vector<std::string>{"A"}));
    EXPECT_EQ(Names(NodeExtensions::DepthFirst(start, 0)), (std::vector<std::string>{"A"}));
    EXPECT_EQ(Names(NodeExtensions::BreadthFirst(start, 2)), (std::vector<std::string>{"A", "B", "C", "A"}));
    // The last output is visited first.
    EXPECT_EQ(Names(NodeExtensions::DepthFirst(start, 2)), (std::vector<std::string>{"A", "C", "B", "A"}));
    EXPECT_THROW(NodeExtensions::BreadthFirst(nullptr, 1), Engine::Core::ArgumentNullException);
    EXPECT_THROW(NodeExtensions::DepthFirst(nullptr, 1), Engine::Core::ArgumentNullException);
}

// Three steps give four names, since the start itself is level 0.
TEST_F(FactoryTest, TwoNodeCycleBreadthFirstToDepthThree)
{
    auto& a = Add<TimelineNode>(*Graph, "A");
    auto& b = Add<TimelineNode>(*Graph, "B");
    Link(a, b);
    Link(b, a);
    EXPECT_EQ(Names(StateMachine::NodeExtensions::BreadthFirst(Factory.GetNode(&a), 3)),
              (std::vector<std::string>{"A", "B", "A", "B"}));
}

} // namespace
