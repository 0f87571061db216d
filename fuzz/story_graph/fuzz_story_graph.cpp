/*
 * Loads arbitrary bytes as a story graph and stops there if the loader refuses them. An accepted
 * graph must come back the same after being saved and loaded again; then each node goes through
 * the runtime factory and what comes out is walked breadth first.
 */
#include "engine/core/Errors.h"
#include "story/graph/GraphJson.h"
#include "story/graph/GraphNodeFactory.h"
#include "story/graph/NodeTraversal.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto loaded = StateGraph::LoadGraphFromString(text, "fuzz.json");
    if (!loaded.Ok())
        return 0;
    auto again = StateGraph::LoadGraphFromString(StateGraph::SaveGraphToString(*loaded.Graph), "saved.json");
    if (!again.Ok() || !StateGraph::SameGraph(*loaded.Graph, *again.Graph))
        std::abort();

    StateMachine::StateGraphGraphNodeFactory factory(loaded.Graph);
    for (auto& node : loaded.Graph->Nodes())
    {
        // Caught per node, so one refused node does not keep the later ones from being tried.
        try
        {
            auto runtime = factory.GetNode(node.get());
            if (runtime)
                StateMachine::NodeExtensions::BreadthFirst(runtime, 4);
        }
        catch (const Engine::Core::ArgumentException&)
        {
            // Decisions connected to each other in a loop are refused: an expected outcome.
        }
    }
    return 0;
}
