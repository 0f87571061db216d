/*
 * Covers the authoring side of the story graph: enum names, the start node, the upkeep of dynamic
 * ports and the authored node kinds. Each enum has one table that serves both writing and parsing,
 * so the two directions cannot drift apart. Port upkeep reads a node's current dynamic ports,
 * compares them with what is wanted and adds or removes the difference, leaving matching ports and
 * their connections untouched.
 */
#include "story/graph/StateGraph.h"

#include "engine/core/Errors.h"
#include "story/graph/NodeExtensions.h"
#include "story/graph/NodeKinds.h"
#include "story/graph/StateGraphNodes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace StateGraph
{

namespace
{
constexpr std::array<std::pair<StateNodeType, std::string_view>, 4> NodeTypeNames{{
    {StateNodeType::MoveNext, "MoveNext"},
    {StateNodeType::Start, "Start"},
    {StateNodeType::End, "End"},
    {StateNodeType::Finish, "Finish"},
}};
constexpr std::array<std::pair<Chapter, std::string_view>, 3> ChapterNames{{
    {Chapter::Chapter1, "Chapter1"},
    {Chapter::Chapter2, "Chapter2"},
    {Chapter::Chapter3, "Chapter3"},
}};

// A value missing from the table gives "?", which Parse does not accept back.
template <class E, std::size_t N>
std::string_view NameOf(const std::array<std::pair<E, std::string_view>, N>& names, E value)
{
    for (auto& [v, name] : names)
        if (v == value)
            return name;
    return "?";
}

// The match is exact, case included; text that is not in the table gives nullopt, leaving the
// caller to report it.
template <class E, std::size_t N>
std::optional<E> Parse(const std::array<std::pair<E, std::string_view>, N>& names, std::string_view text)
{
    for (auto& [v, name] : names)
        if (name == text)
            return v;
    return std::nullopt;
}
} // namespace

std::string_view ToString(StateNodeType type)
{
    return NameOf(NodeTypeNames, type);
}
std::string_view ToString(Chapter chapter)
{
    return NameOf(ChapterNames, chapter);
}
std::optional<StateNodeType> ParseStateNodeType(std::string_view text)
{
    return Parse(NodeTypeNames, text);
}
std::optional<Chapter> ParseChapter(std::string_view text)
{
    return Parse(ChapterNames, text);
}

// Null clears the start node. A node has to be added to this graph before it can become the start,
// since its Graph() is compared here.
void StateGraph::SetStartNode(Node* node)
{
    if (node && node->Graph() != this)
        throw Engine::Core::ArgumentException("The start node is not a node of this graph: " + node->Name());
    _startNode = node;
}

void StateGraph::RemoveNode(Node& node)
{
    // The start node is a plain pointer, so it is cleared before the base class destroys the node
    // it points to.
    if (_startNode == &node)
        _startNode = nullptr;
    NodeGraph::RemoveNode(node);
}

void NodeExtensions::SetDynamicInput(Node& node, const std::string& type, bool value, const std::string& name)
{
    auto ports = node.DynamicInputs();
    if (value)
    {
        if (std::none_of(ports.begin(), ports.end(), [&](NodePort* p) { return p->Name() == name; }))
            node.AddDynamicInput(type, ConnectionType::Multiple, TypeConstraint::None, name);
        return;
    }
    // `ports` is a separate list of pointers, so removing from the node does not disturb this
    // loop. Names are unique on a node, so at most one port goes and those visited afterwards are
    // still alive.
    for (NodePort* port : ports)
        if (port->Name() == name)
            node.RemoveDynamicPort(*port);
}

void NodeExtensions::SetDynamicOutput(Node& node, const std::string& type, bool value,
                                      const std::string& name)
{
    auto ports = node.DynamicOutputs();
    if (value)
    {
        // An output that already exists is left as it is, keeping its connections and its place in
        // the port order.
        if (std::none_of(ports.begin(), ports.end(), [&](NodePort* p) { return p->Name() == name; }))
            node.AddDynamicOutput(type, ConnectionType::Multiple, TypeConstraint::None, name);
        return;
    }
    for (NodePort* port : ports)
        if (port->Name() == name)
            node.RemoveDynamicPort(*port);
}

// With "Answer 0" and "Answer 1" present and name "Answer", a count of 4 adds "Answer 2" and
// "Answer 3", while a count of 1 removes "Answer 1".
void NodeExtensions::SetOutputs(Node& node, const std::string& type, int count, const std::string& name)
{
    std::vector<NodePort*> numbered;
    for (NodePort* port : node.DynamicOutputs())
        if (port->Name().starts_with(name))
            numbered.push_back(port);
    const int existing = static_cast<int>(numbered.size());
    if (existing < count)
    {
        for (int i = existing; i < count; ++i)
            node.AddDynamicOutput(type, ConnectionType::Multiple, TypeConstraint::None,
                                  name + " " + std::to_string(i));
        return;
    }
    // Going from the last back keeps the earlier ports connected and in order, so answer i still
    // matches output i. A negative count acts as 0 and removes every match.
    for (int i = existing - 1; i >= std::max(count, 0); --i)
        node.RemoveDynamicPort(*numbered[static_cast<std::size_t>(i)]);
}

void NodeExtensions::SetQuestionsCount(Node*, int count, std::vector<std::string>& questions)
{
    // Clamped before the cast, since a negative count would become a huge unsigned size.
    const std::size_t wanted = static_cast<std::size_t>(std::max(count, 0));
    questions.resize(wanted);
}

} // namespace StateGraph

namespace StateGraphNodes
{

// "Enter" is added while the port table is still empty, so it comes first in port order.
DecisionNode::DecisionNode(std::string name) : Node(std::move(name))
{
    // Keeping the pointer works because ports have stable addresses and RemoveDynamicPort refuses
    // static ports.
    _enter = &AddStaticPort(std::string(EnterPortName), StateGraph::PortDirection::Input,
                            std::string(StateGraph::EmptyValueType), StateGraph::ConnectionType::Multiple,
                            StateGraph::TypeConstraint::None);
}

// Tests the authored class of each kind in table order; a node of no listed kind gives an empty
// name.
std::string_view KindName(const StateGraph::Node& node)
{
    std::string_view name;
    StoryGraph::AnyNodeKind(
        [&](const auto& kind)
        {
            using Authored = typename std::decay_t<decltype(kind)>::Authored;
            if (!dynamic_cast<const Authored*>(&node))
                return false;
            name = kind.Name;
            return true;
        });
    return name;
}

} // namespace StateGraphNodes
