/*
 * Walks the runtime graph through deferred sequences, whose producers hand over one node at a time
 * until the visitor returns false. First stops a producer after one node, while ToVector lets it
 * run to the end. The two traversals expand a node by walking its Outputs when they reach it, so
 * nodes beyond the depth limit are never expanded.
 */
#include "story/graph/RuntimeNodes.h"

#include "engine/core/Errors.h"
#include "story/graph/NodeKinds.h"
#include "story/graph/NodeTraversal.h"

#include <deque>
#include <utility>

namespace StateMachine
{

NodeSequence NodeSequence::Of(std::shared_ptr<const NodeList> list)
{
    // The lambda shares ownership of the list, so the sequence may outlive the node it came from.
    // The list must not be null.
    return NodeSequence(
        [list = std::move(list)](const Visitor& visit)
        {
            for (const NodePtr& node : *list)
                if (!visit(node))
                    return;
        });
}

NodePtr NodeSequence::First() const
{
    NodePtr first;
    ForEach(
        [&](const NodePtr& node)
        {
            first = node;
            return false;
        });
    return first;
}

NodeList NodeSequence::ToVector() const
{
    NodeList result;
    ForEach(
        [&](const NodePtr& node)
        {
            result.push_back(node);
            return true;
        });
    return result;
}

std::string_view KindName(const INode& node)
{
    std::string_view name;
    StoryGraph::AnyNodeKind(
        [&](const auto& kind)
        {
            using Runtime = typename std::decay_t<decltype(kind)>::Runtime;
            // The cast also accepts classes derived from a kind, so the first match in table order
            // names the node.
            if (!dynamic_cast<const Runtime*>(&node))
                return false;
            name = kind.Name;
            return true;
        });
    return name;
}

NodeList NodeExtensions::BreadthFirst(const NodePtr& startNode, std::uint32_t depth)
{
    if (!startNode)
        throw Engine::Core::ArgumentNullException("startNode");
    NodeList result;
    // Levels are 64-bit so that going one past the largest 32-bit depth does not wrap to 0.
    std::deque<std::pair<NodePtr, std::int64_t>> queue;
    queue.emplace_back(startNode, 0);
    while (!queue.empty())
    {
        auto [node, level] = std::move(queue.front());
        queue.pop_front();
        // Levels never fall along the queue, so everything behind this node is too deep as well.
        // With A to B and C, B to D and depth 1, the result is A, B, C, and D at level 2 ends the
        // walk.
        if (level > static_cast<std::int64_t>(depth))
            break;
        result.push_back(node);
        node->Outputs().ForEach(
            [&, nextLevel = level + 1](const NodePtr& next)
            {
                queue.emplace_back(next, nextLevel);
                return true;
            });
    }
    return result;
}

NodeList NodeExtensions::DepthFirst(const NodePtr& startNode, std::uint32_t depth)
{
    if (!startNode)
        throw Engine::Core::ArgumentNullException("startNode");
    NodeList result;
    std::vector<std::pair<NodePtr, std::int64_t>> stack;
    stack.emplace_back(startNode, 0);
    while (!stack.empty())
    {
        auto [node, level] = std::move(stack.back());
        stack.pop_back();
        // Unlike the queue, the stack may still hold shallower nodes below this one, so the walk
        // goes on. With A to B and C, B to D and depth 2, the order is A, C, B, D.
        if (level > static_cast<std::int64_t>(depth))
            continue;
        result.push_back(node);
        node->Outputs().ForEach(
            [&, nextLevel = level + 1](const NodePtr& next)
            {
                stack.emplace_back(next, nextLevel);
                return true;
            });
    }
    return result;
}

} // namespace StateMachine
