#pragma once
// The authored story graph: the graph with its start node, the role of a story node and the
// chapters. The five node kinds are in StateGraphNodes.h.
#include "story/graph/NodeGraph.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace StateGraph
{

enum class StateNodeType : std::int32_t
{
    MoveNext = 0, // an ordinary node, the story moves on
    Start = 1,    // played exactly like MoveNext
    End = 2,      // a losing ending: a life is lost when it has played
    Finish = 3,   // the final ending of the story
};

enum class Chapter : std::int32_t
{
    Chapter1 = 0,
    Chapter2 = 1,
    Chapter3 = 2,
};

std::string_view ToString(StateNodeType type);
std::string_view ToString(Chapter chapter);
std::optional<StateNodeType> ParseStateNodeType(std::string_view text);
std::optional<Chapter> ParseChapter(std::string_view text);

class StateGraph : public NodeGraph
{
public:
    // The node where a new playthrough begins; null when unset.
    Node* StartNode() const { return _startNode; }
    // The start node must be a node of this graph (or null).
    void SetStartNode(Node* node);
    void RemoveNode(Node& node) override;
    // The story's title (the player's window title); empty when the author gave none.
    const std::string& Title() const { return _title; }
    void SetTitle(std::string title) { _title = std::move(title); }

private:
    Node* _startNode = nullptr;
    std::string _title;
};

// Base of the timeline, cut, photo and memory-release kinds: they carry a role.
class StateNode : public Node
{
public:
    using Node::Node;
    StateNodeType NodeType() const { return _nodeType; }
    void SetNodeType(StateNodeType type) { _nodeType = type; }

private:
    StateNodeType _nodeType = StateNodeType::MoveNext;
};

} // namespace StateGraph
