// Prints per-node conversion+walk time and per-call name lookup time for a generated story
// of N nodes: "nodes=<N> walk_ns_per_node=<x> lookup_ns_per_call=<y>".
#include "story/graph/GraphNodeFactory.h"
#include "story/graph/StateGraphNodes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace StateGraphNodes;
using StateGraph::ConnectionType;
using StateGraph::TypeConstraint;

// Scenes in a row with a two-answer decision every fourth node (both answers rejoin).
std::shared_ptr<StateGraph::StateGraph> Generate(int count)
{
    auto graph = std::make_shared<StateGraph::StateGraph>();
    std::vector<StateGraph::Node*> nodes;
    for (int i = 0; i < count; ++i)
    {
        const std::string name = "Node_" + std::to_string(i);
        // Nodes 3, 7, 11 and so on become decisions. The cast gives both branches of the
        // conditional the same pointer type.
        StateGraph::Node* node = (i % 4 == 3)
                                     ? static_cast<StateGraph::Node*>(&graph->AddNode<DecisionNode>(name))
                                     : &graph->AddNode<TimelineNode>(name);
        // Only timeline nodes need an added input; decisions are entered through their own Enter
        // port, a difference the lambda below hides.
        if (!dynamic_cast<DecisionNode*>(node))
            node->AddDynamicInput("Empty", ConnectionType::Multiple, TypeConstraint::None, "In");
        nodes.push_back(node);
    }
    auto input = [](StateGraph::Node* n) -> StateGraph::NodePort&
    {
        if (auto* d = dynamic_cast<DecisionNode*>(n))
            return d->Enter();
        return *n->GetInputPort("In");
    };
    // Linking waits until all nodes exist, because each link points forward. The last node gets no
    // output, which is what ends the walk.
    for (int i = 0; i + 1 < count; ++i)
    {
        if (auto* d = dynamic_cast<DecisionNode*>(nodes[static_cast<std::size_t>(i)]))
        {
            d->SetQuestions({"a", "b"});
            // Both answers lead to the same next node, so following either one still visits each
            // node once.
            for (int k = 0; k < 2; ++k)
                d->AddDynamicOutput("Empty", ConnectionType::Multiple, TypeConstraint::None,
                                    "Answer " + std::to_string(k))
                    .Connect(input(nodes[static_cast<std::size_t>(i + 1)]));
        }
        else
            nodes[static_cast<std::size_t>(i)]
                ->AddDynamicOutput("Empty", ConnectionType::Multiple, TypeConstraint::None, "Out")
                .Connect(input(nodes[static_cast<std::size_t>(i + 1)]));
    }
    // Needs at least one node, so count must be 1 or more.
    graph->SetStartNode(nodes.front());
    return graph;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    auto graph = Generate(count);

    // The best round is kept, as the one least disturbed by other work on the machine.
    double bestWalk = 1e30;
    std::size_t walked = 0;
    for (int r = 0; r < rounds; ++r)
    {
        // A new factory for each round keeps one round's walk from reusing what an earlier factory
        // built. Its construction is outside the timed part.
        StateMachine::StateGraphGraphNodeFactory factory(graph);
        const auto start = std::chrono::steady_clock::now();
        walked = 0;
        for (auto node = factory.GetFirstNode(); node; node = node->Outputs().First())
            ++walked;
        bestWalk = std::min(bestWalk, Seconds(std::chrono::steady_clock::now() - start));
    }

    StateMachine::StateGraphGraphNodeFactory factory(graph);
    factory.GetNode(std::string("Node_0")); // builds the name index once
    std::mt19937 random(7);
    std::vector<std::string> names;
    // Names are made ahead of time so that building strings isn't timed as lookup.
    for (int i = 0; i < 4096; ++i)
        names.push_back("Node_" + std::to_string(random() % static_cast<unsigned>(count)));
    const int lookups = 200000;
    double bestLookup = 1e30;
    for (int r = 0; r < rounds; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        std::size_t found = 0;
        // The mask wraps the index because 4096 is a power of two: 4097 & 4095 is 1. Changing the
        // number of names means changing the mask.
        for (int i = 0; i < lookups; ++i)
            found += factory.GetNode(names[static_cast<std::size_t>(i) & 4095]) != nullptr;
        bestLookup = std::min(bestLookup, Seconds(std::chrono::steady_clock::now() - start));
        // Each name was drawn from the existing nodes, so a single miss makes the timing
        // meaningless and ends the run with an error.
        if (found != static_cast<std::size_t>(lookups))
            return 1;
    }
    std::printf("nodes=%d walked=%zu walk_ns_per_node=%.2f lookup_ns_per_call=%.2f\n", count, walked,
                bestWalk * 1e9 / static_cast<double>(walked), bestLookup * 1e9 / lookups);
    // Succeeds only if the last walk reached exactly as many nodes as were generated.
    return walked == static_cast<std::size_t>(count) ? 0 : 1;
}
