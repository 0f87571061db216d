/*
 * Checks StateRunner and NodeProcessorFactory on their own, with no world or clock: each call to
 * Update stands for one frame. The tests build a graph from the A:: node types, and Node turns a
 * name into the matching runtime node that the runner and the processors work on. Completing a
 * processor by hand and then calling Update twice moves the run on, first collecting the successor
 * and leaving the node, then entering the successor.
 */
#include "FakeProcessors.h"
#include "story/graph/GraphFixtures.h"

#include "engine/settings/MemorySettingsStore.h"
#include "game/ILifeCountHandler.h"
#include "story/graph/GraphNodeFactory.h"
#include "story/state_machine/StateRunner.h"

#include <gtest/gtest.h>

namespace
{

using namespace FakeProcessors;
using GraphFixtures::Add;
using GraphFixtures::Link;
namespace A = ::StateGraphNodes;

struct RunnerTest : ::testing::Test
{
    std::shared_ptr<StateGraph::StateGraph> Graph = std::make_shared<StateGraph::StateGraph>();
    StateGraphGraphNodeFactory Nodes{Graph};
    Engine::Settings::MemorySettingsStore Store;
    // The factory puts the game manager it makes into this object, where a later test reads it.
    NodeProcessorFactorySettings Settings;
    // Made without a game manager, so entering and leaving nodes here touches neither checkpoint
    // nor lives.
    std::shared_ptr<TimelineProcessor> Timeline = std::make_shared<TimelineProcessor>();
    std::shared_ptr<DecisionProcessor> Decision = std::make_shared<DecisionProcessor>();
    std::unique_ptr<NodeProcessorFactory> Processors;
    std::unique_ptr<StateRunner> Runner;

    void SetUp() override
    {
        Settings.SettingsStore = &Store;
        NodeProcessorBuilders builders;
        // Decision is added before timeline on purpose: the factory test relies on this to show
        // that the order of adding does not matter.
        builders.Add<DecisionNode>([this](auto&) { return Decision; });
        builders.Add<TimelineNode>([this](auto&) { return Timeline; });
        Processors = std::make_unique<NodeProcessorFactory>(Settings, builders);
        Runner = std::make_unique<StateRunner>(*Processors);
    }
    // Asking twice for a name gives the same object, which the tests need both to compare with
    // CurrentNode and to set an answer on the node being played.
    NodePtr Node(const std::string& name) { return Nodes.GetNode(name); }
};

TEST_F(RunnerTest, OneNodeEnteredPerUpdateAndSuccessorsOneFrameLater)
{
    auto& a = Add<A::TimelineNode>(*Graph, "A");
    auto& b = Add<A::TimelineNode>(*Graph, "B");
    Link(a, b);

    Runner->Start(Node("A"));
    EXPECT_EQ(Runner->CurrentNode(), nullptr); // nothing before the next Update
    EXPECT_TRUE(Timeline->Entered.empty());
    Runner->Update();
    EXPECT_EQ(Runner->CurrentNode(), Node("A"));
    EXPECT_TRUE(Runner->IsProcessing());
    // While the processor is still at work, an Update does not ask for the successor.
    Runner->Update();
    EXPECT_EQ(Timeline->NextAsked, 0);

    Timeline->Complete();
    Runner->Update(); // collects B, exits A
    EXPECT_EQ(Timeline->NextAsked, 1);
    // Leaving A makes the processor Ready again, so it can take B. A still stays the current node
    // until the next Update.
    EXPECT_EQ(Timeline->State(), NodeProcessorState::Ready);
    EXPECT_EQ(Timeline->Entered, (std::vector<std::string>{"A"}));
    EXPECT_EQ(Runner->CurrentNode(), Node("A"));
    Runner->Update(); // the same processor object takes B
    EXPECT_EQ(Timeline->Entered, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Runner->CurrentNode(), Node("B"));

    // B has no successor: the run ends and Start is accepted right after the collecting Update.
    Timeline->Complete();
    Runner->Update();
    EXPECT_EQ(Timeline->NextAsked, 2);
    EXPECT_NO_THROW(Runner->Start(Node("A")));
}

TEST_F(RunnerTest, RunEndsWhenTheLastNodeHasNoSuccessor)
{
    Add<A::TimelineNode>(*Graph, "Only");
    Runner->Start(Node("Only"));
    Runner->Update();
    Timeline->Complete();
    Runner->Update();
    // The Update that finds no successor still leaves the run marked as processing; the next one
    // clears it.
    EXPECT_TRUE(Runner->IsProcessing());
    Runner->Update();
    EXPECT_FALSE(Runner->IsProcessing());
    EXPECT_EQ(Runner->CurrentNode(), nullptr);
    Runner->Update(); // idles
    EXPECT_EQ(Timeline->Entered.size(), 1u);
}

TEST_F(RunnerTest, StartIsRefusedDuringARunAndForNull)
{
    Add<A::TimelineNode>(*Graph, "A");
    EXPECT_THROW(Runner->Start(nullptr), Engine::Core::ArgumentNullException);
    Runner->Start(Node("A"));
    try
    {
        // The first Start is only waiting for an Update, but it already counts as a run.
        Runner->Start(Node("A"));
        FAIL();
    }
    catch (const Engine::Core::InvalidOperationException& e)
    {
        EXPECT_STREQ(e.what(), "Cannot start until processing is finished.");
    }
    Runner->Update();
    EXPECT_THROW(Runner->Start(Node("A")), Engine::Core::InvalidOperationException);
    EXPECT_EQ(Runner->CurrentNode(), Node("A"));
    // The refused calls neither replace the current node nor enter it again.
    EXPECT_EQ(Timeline->Entered.size(), 1u);
}

TEST_F(RunnerTest, NodeWithoutAProcessorFailsEveryUpdateBeforeAnythingChanges)
{
    auto& a = Add<A::TimelineNode>(*Graph, "A");
    auto& cut = Add<A::CutNode>(*Graph, "Title");
    Link(a, cut);
    Runner->Start(Node("A"));
    Runner->Update();
    Timeline->Complete();
    Runner->Update();
    // The successor was collected without trouble; entering it fails. Two rounds show that the
    // node stays waiting, so the same error comes back on each Update.
    for (int i = 0; i < 2; ++i)
    {
        try
        {
            Runner->Update();
            FAIL();
        }
        catch (const Engine::Core::ArgumentException& e)
        {
            EXPECT_STREQ(e.what(), "Cannot get node processor for Title");
        }
    }
}

TEST_F(RunnerTest, DecisionSuccessorIsTheChosenAnswer)
{
    auto& q = Add<A::DecisionNode>(*Graph, "Q");
    Link(q, Add<A::TimelineNode>(*Graph, "Yes"), "Answer 0");
    Link(q, Add<A::TimelineNode>(*Graph, "No"), "Answer 1");
    Runner->Start(Node("Q"));
    Runner->Update();
    // Index 1 picks the second option, "No".
    std::dynamic_pointer_cast<DecisionNode>(Node("Q"))->Decision = 1;
    Decision->Complete();
    Runner->Update();
    Runner->Update();
    EXPECT_EQ(Runner->CurrentNode()->Name(), "No");
}

TEST_F(RunnerTest, SkipOnlyForTimelineScenesWithASuccessor)
{
    auto& a = Add<A::TimelineNode>(*Graph, "A");
    auto& q = Add<A::DecisionNode>(*Graph, "Q");
    auto& last = Add<A::TimelineNode>(*Graph, "Last");
    Link(a, q);
    Link(q, last, "Answer 0");
    Runner->SkipCurrentNode(); // nothing playing: nothing happens
    Runner->Start(Node("A"));
    Runner->Update();
    Runner->SkipCurrentNode();
    EXPECT_EQ(Timeline->Skips, 1);
    Timeline->Complete();
    Runner->Update();
    Runner->Update();
    // The current node is now Q, and a decision cannot be skipped.
    EXPECT_THROW(Runner->SkipCurrentNode(), Engine::Core::InvalidCastException);
    Decision->Complete();
    Runner->Update();
    Runner->Update();
    EXPECT_EQ(Runner->CurrentNode()->Name(), "Last");
    // Last has no successor, so the request is ignored and the count stays at 1.
    Runner->SkipCurrentNode();
    EXPECT_EQ(Timeline->Skips, 1);
}

// A timeline node by inheritance but a different exact class, to tell the two kinds of lookup
// apart.
struct DerivedTimeline : TimelineNode
{
    using TimelineNode::TimelineNode;
};

TEST_F(RunnerTest, FactoryFindsProcessorsByExactClassInKindOrder)
{
    INodeProcessor* found = nullptr;
    TimelineNode plain{{}, {}};
    DerivedTimeline derived{{}, {}};
    EXPECT_TRUE(Processors->TryGetNodeProcessor(plain, found));
    EXPECT_EQ(found, Timeline.get());
    // A processor for the base class is not used for a derived node, and the earlier result in
    // found is reset to null.
    EXPECT_FALSE(Processors->TryGetNodeProcessor(derived, found));
    EXPECT_EQ(found, nullptr);
    // Builders were added decision first; the kinds' order still puts the timeline first.
    EXPECT_EQ(Processors->GetAllNodeProcessors(),
              (std::vector<INodeProcessor*>{Timeline.get(), Decision.get()}));
    auto cut = std::make_shared<ManualProcessor<CutNode>>();
    // A processor can also be added after the factory is built, and lookups find it from then on.
    Processors->Register<CutNode>(cut);
    CutNode cutNode{{}, {}};
    EXPECT_TRUE(Processors->TryGetNodeProcessor(cutNode, found));
    EXPECT_EQ(found, cut.get());
}

TEST_F(RunnerTest, FactoryMakesTheOneGameManagerOverTheStore)
{
    ASSERT_NE(Settings.GameManager, nullptr);
    EXPECT_EQ(GameManagers::ILifeCountHandler::SharedGameManager(), Settings.GameManager);
    EXPECT_EQ(Store.GetString("CHECKPOINT"), "");
    // The store began empty, so the 3 lives were written while the factory was being made.
    EXPECT_EQ(Store.GetInt("LIVES"), 3);
    NodeProcessorFactorySettings noStore;
    EXPECT_THROW(NodeProcessorFactory{noStore}, Engine::Core::ArgumentNullException);
}

TEST_F(RunnerTest, EnterConventions)
{
    EXPECT_EQ(Timeline->State(), NodeProcessorState::Ready);
    // Through the general NodePtr, a null node or one of another kind is ignored and the state
    // stays Ready. The typed overload below throws on null instead.
    Timeline->EnterNode(NodePtr());
    Timeline->EnterNode(std::make_shared<CutNode>(NodeSequence(), NodeSequence()));
    EXPECT_EQ(Timeline->State(), NodeProcessorState::Ready);
    EXPECT_THROW(Timeline->EnterNode(std::shared_ptr<TimelineNode>()), Engine::Core::ArgumentNullException);
    // Entering accepts a derived node, although the factory would find no processor for it.
    Timeline->EnterNode(NodePtr(std::make_shared<DerivedTimeline>(NodeSequence(), NodeSequence())));
    EXPECT_EQ(Timeline->State(), NodeProcessorState::Processing);
}

} // namespace
