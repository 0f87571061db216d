/*
 * Builds and edits the graph: the graph owns its nodes, nodes own their ports, and a connection is
 * a pair of raw pointers, one in each end's list. Connect and Disconnect edit both lists together,
 * and a port's destructor cuts its remaining links, so a removed port or node leaves no pointer
 * behind as long as both ends list each other. Every way of adding a port ends in AddPort, which
 * keeps names unique on a node, and the name lookups rely on that. Adding, removing or renaming a
 * node in the graph raises its revision; port changes do not.
 */
#include "story/graph/NodeGraph.h"

#include "engine/core/Errors.h"

#include <algorithm>
#include <atomic>

namespace StateGraph
{

NodePort::NodePort(Node& node, std::string name, PortDirection direction, std::string valueType,
                   StateGraph::ConnectionType connectionType, StateGraph::TypeConstraint typeConstraint,
                   bool isDynamic)
    : _node(node), _name(std::move(name)), _direction(direction), _valueType(std::move(valueType)),
      _connectionType(connectionType), _typeConstraint(typeConstraint), _isDynamic(isDynamic)
{
}

NodePort::~NodePort()
{
    // The far ports hold raw pointers to this one, so they must drop them before its memory goes.
    ClearConnections();
}

Node* NodePort::ConnectedNode() const
{
    NodePort* far = Connection();
    return far ? &far->OwnerNode() : nullptr;
}

void NodePort::Connect(NodePort& other)
{
    if (_direction == other._direction)
        throw Engine::Core::ArgumentException("Cannot connect two " +
                                              std::string(IsInput() ? "inputs" : "outputs") + ": " + _name +
                                              " and " + other._name);
    if (&_node == &other._node)
        throw Engine::Core::ArgumentException("Cannot connect a node to itself: " + _node.Name());
    // Looking in this end's list is enough, because a connection made here is entered on both
    // sides.
    if (std::find(_connections.begin(), _connections.end(), &other) != _connections.end())
        return;
    _connections.push_back(&other);
    other._connections.push_back(this);
}

void NodePort::Disconnect(NodePort& other)
{
    // Erasing by value keeps the order of the remaining connections and does nothing when the two
    // ports were not connected.
    std::erase(_connections, &other);
    std::erase(other._connections, this);
}

void NodePort::ClearConnections()
{
    // Copy: each Disconnect edits our list.
    auto connections = _connections;
    for (NodePort* far : connections)
        Disconnect(*far);
}

namespace
{
// Counting starts at 1, so 0 can stand for no node; the atomic keeps serials distinct when nodes
// are made on several threads.
std::atomic<std::uint64_t> NextSerial{1};
}

Node::Node(std::string name) : _name(std::move(name)), _serial(NextSerial.fetch_add(1)) {}

Node::~Node() = default;

void Node::SetName(std::string name)
{
    _name = std::move(name);
    // A node that has not joined a graph has no revision to raise; AddNode raises it on joining.
    if (_graph)
        ++_graph->_revision;
}

std::vector<NodePort*> Node::Inputs() const
{
    std::vector<NodePort*> result;
    for (auto& port : _ports)
        if (port->IsInput())
            result.push_back(port.get());
    return result;
}

std::vector<NodePort*> Node::Outputs() const
{
    std::vector<NodePort*> result;
    for (auto& port : _ports)
        if (port->IsOutput())
            result.push_back(port.get());
    return result;
}

// Searches inputs and outputs together and compares the exact name, case included.
NodePort* Node::GetPort(std::string_view name) const
{
    for (auto& port : _ports)
        if (port->Name() == name)
            return port.get();
    return nullptr;
}

NodePort* Node::GetInputPort(std::string_view name) const
{
    NodePort* port = GetPort(name);
    // The direction can be checked after the lookup: names are unique across both directions, so
    // no input hides behind an output of the same name.
    return port && port->IsInput() ? port : nullptr;
}

NodePort* Node::GetOutputPort(std::string_view name) const
{
    NodePort* port = GetPort(name);
    return port && port->IsOutput() ? port : nullptr;
}

std::vector<NodePort*> Node::DynamicInputs() const
{
    std::vector<NodePort*> result;
    for (auto& port : _ports)
        if (port->IsInput() && port->IsDynamic())
            result.push_back(port.get());
    return result;
}

std::vector<NodePort*> Node::DynamicOutputs() const
{
    std::vector<NodePort*> result;
    for (auto& port : _ports)
        if (port->IsOutput() && port->IsDynamic())
            result.push_back(port.get());
    return result;
}

NodePort& Node::AddDynamicInput(std::string valueType, ConnectionType connectionType,
                                TypeConstraint typeConstraint, std::string name)
{
    return AddPort(std::move(name), PortDirection::Input, std::move(valueType), connectionType,
                   typeConstraint, true);
}

NodePort& Node::AddDynamicOutput(std::string valueType, ConnectionType connectionType,
                                 TypeConstraint typeConstraint, std::string name)
{
    return AddPort(std::move(name), PortDirection::Output, std::move(valueType), connectionType,
                   typeConstraint, true);
}

NodePort& Node::AddStaticPort(std::string name, PortDirection direction, std::string valueType,
                              ConnectionType connectionType, TypeConstraint typeConstraint)
{
    return AddPort(std::move(name), direction, std::move(valueType), connectionType, typeConstraint, false);
}

NodePort& Node::AddPort(std::string name, PortDirection direction, std::string valueType,
                        ConnectionType connectionType, TypeConstraint typeConstraint, bool isDynamic)
{
    // The name alone decides: the port found is returned even when its direction, type or dynamic
    // flag differs from what was asked for.
    if (NodePort* existing = GetPort(name))
        return *existing;
    // Each port is allocated separately, so pointers to it held by connections and callers survive
    // growth of the vector.
    _ports.push_back(std::make_unique<NodePort>(*this, std::move(name), direction, std::move(valueType),
                                                connectionType, typeConstraint, isDynamic));
    return *_ports.back();
}

void Node::RemoveDynamicPort(NodePort& port)
{
    if (!port.IsDynamic() || &port.OwnerNode() != this)
        return;
    // Erasing destroys the port, whose destructor cuts its connections; `port` is a dangling
    // reference from here on. The other ports keep their order.
    std::erase_if(_ports, [&](const std::unique_ptr<NodePort>& p) { return p.get() == &port; });
}

Engine::Core::Value Node::GetValue(const NodePort&) const
{
    return {};
}

NodeGraph::~NodeGraph()
{
    // Cut every connection first so no port's destructor reaches a node already gone.
    for (auto& node : _nodes)
        for (auto& port : node->_ports)
            port->_connections.clear();
}

// Takes ownership even on failure: when the call throws, the node passed in is destroyed with the
// argument.
Node& NodeGraph::AddNode(std::unique_ptr<Node> node)
{
    if (!node)
        throw Engine::Core::ArgumentNullException("node");
    if (node->_graph)
        throw Engine::Core::ArgumentException("The node already belongs to a graph: " + node->Name());
    node->_graph = this;
    // The address has to be recorded before the move in the next step empties `node`.
    _members.insert(node.get());
    _nodes.push_back(std::move(node));
    ++_revision;
    return *_nodes.back();
}

void NodeGraph::RemoveNode(Node& node)
{
    auto it = std::find_if(_nodes.begin(), _nodes.end(),
                           [&](const std::unique_ptr<Node>& n) { return n.get() == &node; });
    // A node of another graph is ignored, and the revision stays as it was.
    if (it == _nodes.end())
        return;
    for (auto& port : node._ports)
        port->ClearConnections();
    // From here Contains answers false for this address, which is what lets callers test a pointer
    // they kept after the node is gone.
    _members.erase(&node);
    // Destroys the node, so `node` must not be used past this step.
    _nodes.erase(it);
    ++_revision;
}

// Linear search by address. The index holds until the list changes: removing the node at 1 moves
// those at 2 and 3 to 1 and 2.
std::ptrdiff_t NodeGraph::IndexOf(const Node& node) const
{
    for (std::size_t i = 0; i < _nodes.size(); ++i)
        if (_nodes[i].get() == &node)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

} // namespace StateGraph
