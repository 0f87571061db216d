#pragma once
// Walks a story with the game's own rules: the real converter, state runner, processor
// factory and game manager over an in-memory store, with processors that complete at once.
#include "story/graph/StateGraph.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace StoryCtl
{

struct SimulateOptions
{
    std::vector<int> Choices;              // answers in order; after them every decision takes 0
    std::optional<std::int32_t> Lives;     // stored lives at the start
    std::optional<std::string> Checkpoint; // stored checkpoint at the start
    int MaxEntries = 10000;                // node entries before the walk counts as looping
};

// Prints one line per step; returns the exit code (0 finished, 1 otherwise).
int Simulate(std::shared_ptr<::StateGraph::StateGraph> graph, const SimulateOptions& options,
             std::ostream& out, std::ostream& err);

} // namespace StoryCtl
