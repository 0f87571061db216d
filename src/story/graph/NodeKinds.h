#pragma once
// The story graph's node kinds in one table: for each, the name a graph file writes it as,
// its authored class, its runtime class and its place in the order node processors are
// tried. Whatever lists the kinds (the graph file reader's messages, the names in the log,
// the processor order, the tools) reads them from here.
#include "story/graph/RuntimeNodes.h"
#include "story/graph/StateGraphNodes.h"

#include <string>
#include <string_view>
#include <tuple>

namespace StoryGraph
{

template <class AuthoredT, class RuntimeT> struct NodeKind
{
    using Authored = AuthoredT;
    using Runtime = RuntimeT;
    std::string_view Name;
    int ProcessorRank; // node processors of lower rank come first
};

inline constexpr auto NodeKinds = std::make_tuple(
    NodeKind<StateGraphNodes::TimelineNode, StateMachine::TimelineNode>{"TimelineNode", 0},
    NodeKind<StateGraphNodes::DecisionNode, StateMachine::DecisionNode>{"DecisionNode", 1},
    NodeKind<StateGraphNodes::CutNode, StateMachine::CutNode>{"CutNode", 2},
    NodeKind<StateGraphNodes::StaticPhotoNode, StateMachine::StaticPhotoNode>{"StaticPhotoNode", 4},
    NodeKind<StateGraphNodes::MemoryReleaseNode, StateMachine::MemoryReleaseNode>{"MemoryReleaseNode", 3});

// Calls visit(kind) for each kind in table order until it returns true; true when one did.
template <class Visit> bool AnyNodeKind(Visit&& visit)
{
    return std::apply([&](const auto&... kind) { return (visit(kind) || ...); }, NodeKinds);
}

// "TimelineNode, DecisionNode, ... or MemoryReleaseNode", for messages.
inline std::string NodeKindList()
{
    std::string list;
    std::size_t left = std::tuple_size_v<decltype(NodeKinds)>;
    AnyNodeKind(
        [&](const auto& kind)
        {
            list += kind.Name;
            --left;
            list += left > 1 ? ", " : left == 1 ? " or " : "";
            return false;
        });
    return list;
}

} // namespace StoryGraph
