#pragma once
// Listings over the runtime graph. Neither remembers visited nodes: a node reachable along
// several paths is listed once per path, and a cycle repeats until the depth limit.
#include "story/graph/RuntimeNodes.h"

#include <cstdint>

namespace StateMachine
{

class NodeExtensions
{
public:
    // Level order from startNode (level 0) down to `depth`; stops at the first deeper node.
    static NodeList BreadthFirst(const NodePtr& startNode, std::uint32_t depth);
    // Last output first; nodes deeper than `depth` are dropped.
    static NodeList DepthFirst(const NodePtr& startNode, std::uint32_t depth);
};

} // namespace StateMachine
