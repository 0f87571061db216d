/*
 * Checks the helpers that bring a node's ports and answer texts to a requested count, then the
 * defaults of new nodes and the connections that ports refuse. Most tests use a node on its own
 * and build a graph where nodes have to be connected or a start node set. Order and identity
 * matter as much as the count: ports are added at the end, removed from the end, and those that
 * stay are the same objects.
 */
#include "engine/core/Errors.h"
#include "story/graph/NodeExtensions.h"
#include "story/graph/StateGraphNodes.h"

#include <gtest/gtest.h>

namespace
{

using namespace StateGraph;
using namespace StateGraphNodes;

std::vector<std::string> OutputNames(const Node& node)
{
    std::vector<std::string> names;
    for (NodePort* port : node.DynamicOutputs())
        names.push_back(port->Name());
    return names;
}

TEST(NodeExtensions, SetOutputsAddsInIndexOrderAndRemovesFromTheEnd)
{
    DecisionNode node("Q");
    NodeExtensions::SetOutputs(node, "Empty", 2, "P");
    EXPECT_EQ(OutputNames(node), (std::vector<std::string>{"P 0", "P 1"}));
    NodeExtensions::SetOutputs(node, "Empty", 4, "P");
    EXPECT_EQ(OutputNames(node), (std::vector<std::string>{"P 0", "P 1", "P 2", "P 3"}));
    // Remembered before shrinking to show that "P 0" is the same port afterwards. If it were made
    // anew, connections held by the old one would be lost.
    auto* kept = node.GetPort("P 0");
    NodeExtensions::SetOutputs(node, "Empty", 1, "P");
    EXPECT_EQ(OutputNames(node), (std::vector<std::string>{"P 0"}));
    EXPECT_EQ(node.GetPort("P 0"), kept);
    for (NodePort* port : node.DynamicOutputs())
    {
        EXPECT_EQ(port->ConnectionType(), ConnectionType::Multiple);
        EXPECT_EQ(port->TypeConstraint(), TypeConstraint::None);
        EXPECT_TRUE(port->IsDynamic());
    }
}

// Matching goes by the start of the name and the next index is the number of matches. One match
// here means "P 1" is added and no "P 0" exists. Asking for 0 removes "Pxyz" too, so prefixes on
// one node must not overlap.
TEST(NodeExtensions, SetOutputsCountsEveryOutputWithThePrefix)
{
    DecisionNode node("Q");
    node.AddDynamicOutput("Empty", ConnectionType::Multiple, TypeConstraint::None, "Pxyz");
    node.AddDynamicOutput("Empty", ConnectionType::Multiple, TypeConstraint::None, "Other");
    NodeExtensions::SetOutputs(node, "Empty", 2, "P");
    // "Pxyz" counts as one of the P ports, so only "P 1" is added.
    EXPECT_EQ(OutputNames(node), (std::vector<std::string>{"Pxyz", "Other", "P 1"}));
    NodeExtensions::SetOutputs(node, "Empty", 0, "P");
    EXPECT_EQ(OutputNames(node), (std::vector<std::string>{"Other"}));
}

// The other end has to forget the connection as well, or A's input would still refer to a removed
// port.
TEST(NodeExtensions, RemovingAnAnswerPortCutsItsConnections)
{
    StateGraph::StateGraph graph;
    auto& q = graph.AddNode<DecisionNode>("Q");
    auto& a = graph.AddNode<TimelineNode>("A");
    auto& in = a.AddDynamicInput("Empty", ConnectionType::Multiple, TypeConstraint::None, "In");
    NodeExtensions::SetOutputs(q, "Empty", 2, "Answer");
    q.GetPort("Answer 1")->Connect(in);
    NodeExtensions::SetOutputs(q, "Empty", 1, "Answer");
    EXPECT_FALSE(in.IsConnected());
}

TEST(NodeExtensions, SetDynamicPortsAddOnceAndRemoveByExactName)
{
    TimelineNode node("T");
    NodeExtensions::SetDynamicInput(node, "Empty", true, "In");
    // A repeated request adds nothing, so callers can ask for the port without checking first.
    NodeExtensions::SetDynamicInput(node, "Empty", true, "In");
    EXPECT_EQ(node.DynamicInputs().size(), 1u);
    NodeExtensions::SetDynamicOutput(node, "Empty", true, "Out");
    NodeExtensions::SetDynamicInput(node, "Empty", false, "Out"); // an output of that name is left alone
    EXPECT_EQ(node.DynamicOutputs().size(), 1u);
    NodeExtensions::SetDynamicInput(node, "Empty", false, "In");
    EXPECT_TRUE(node.DynamicInputs().empty());
}

// Works on the list passed in. New places are filled with empty texts and extra ones are cut from
// the end, so the texts that remain keep their positions.
TEST(NodeExtensions, SetQuestionsCountPadsAndTrims)
{
    std::vector<std::string> questions{"a", "b"};
    NodeExtensions::SetQuestionsCount(nullptr, 2, questions);
    EXPECT_EQ(questions, (std::vector<std::string>{"a", "b"}));
    NodeExtensions::SetQuestionsCount(nullptr, 4, questions);
    EXPECT_EQ(questions, (std::vector<std::string>{"a", "b", "", ""}));
    NodeExtensions::SetQuestionsCount(nullptr, 1, questions);
    EXPECT_EQ(questions, (std::vector<std::string>{"a"}));
    NodeExtensions::SetQuestionsCount(nullptr, 0, questions);
    EXPECT_TRUE(questions.empty());
}

TEST(AuthoringNodes, NewNodesHaveTheirDefaults)
{
    DecisionNode decision;
    // The list is reached through a pointer, which must point to an empty list on a new node and
    // not be null.
    EXPECT_TRUE(decision.Questions()->empty());
    EXPECT_EQ(decision.Question(), "");
    EXPECT_FLOAT_EQ(decision.DecisionTimer(), 20.0f);
    ASSERT_EQ(decision.Ports().size(), 1u);
    EXPECT_EQ(decision.Enter().Name(), "Enter");
    EXPECT_FALSE(decision.Enter().IsDynamic());
    EXPECT_TRUE(decision.GetValue(decision.Enter()).IsNone());
    EXPECT_EQ(CutNode().Time(), 5);
    StaticPhotoNode photo;
    EXPECT_FLOAT_EQ(photo.Duration(), 20.0f);
    EXPECT_FLOAT_EQ(photo.SavingsChangeDelay(), 5.0f);
    EXPECT_EQ(TimelineNode().NodeType(), StateNodeType::MoveNext);
    EXPECT_EQ(TimelineNode().Chapter(), Chapter::Chapter1);
}

TEST(AuthoringNodes, PortsRefuseBadConnections)
{
    StateGraph::StateGraph graph;
    auto& a = graph.AddNode<TimelineNode>("A");
    auto& b = graph.AddNode<TimelineNode>("B");
    auto& aOut = a.AddDynamicOutput("Empty", ConnectionType::Multiple, TypeConstraint::None, "Out");
    auto& aIn = a.AddDynamicInput("Empty", ConnectionType::Multiple, TypeConstraint::None, "In");
    auto& bOut = b.AddDynamicOutput("Empty", ConnectionType::Multiple, TypeConstraint::None, "Out");
    EXPECT_THROW(aOut.Connect(bOut), Engine::Core::ArgumentException);
    // The directions fit here, output to input, but both ports belong to one node, and that alone
    // is reason to refuse.
    EXPECT_THROW(aOut.Connect(aIn), Engine::Core::ArgumentException);
    // The temporary node lives until the call is over, so the pointer is valid; it is refused
    // because the node is not part of this graph.
    EXPECT_THROW(graph.SetStartNode(&*std::make_unique<TimelineNode>("Elsewhere")),
                 Engine::Core::ArgumentException);
}

} // namespace
