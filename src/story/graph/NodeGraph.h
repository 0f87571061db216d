#pragma once
// The node-graph framework the authored story graph is built on: a graph with an ordered node
// list, nodes with a table of named ports, and ports with ordered connections. The story
// classes (StateGraph.h, StateGraphNodes.h) derive from these.
//
// Port order is the order ports were added; the runtime relies on it (answer i is the i-th
// connected output). Ports and nodes have stable addresses, so a connection is a plain
// pointer to the far port; both ends of a connection list each other.
#include "engine/core/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace StateGraph
{

class Node;
class NodeGraph;

enum class PortDirection
{
    Input,
    Output,
};

enum class ConnectionType
{
    Multiple,
    Override,
};

enum class TypeConstraint
{
    None,
    Inherited,
    Strict,
    InheritedInverse,
};

// The value type the port maintenance gives to story ports: the ports carry no data.
inline constexpr std::string_view EmptyValueType = "Empty";

class NodePort
{
public:
    NodePort(Node& node, std::string name, PortDirection direction, std::string valueType,
             ConnectionType connectionType, TypeConstraint typeConstraint, bool isDynamic);
    ~NodePort();
    NodePort(const NodePort&) = delete;
    NodePort& operator=(const NodePort&) = delete;

    const std::string& Name() const { return _name; }
    PortDirection Direction() const { return _direction; }
    bool IsInput() const { return _direction == PortDirection::Input; }
    bool IsOutput() const { return _direction == PortDirection::Output; }
    const std::string& ValueType() const { return _valueType; }
    StateGraph::ConnectionType ConnectionType() const { return _connectionType; }
    StateGraph::TypeConstraint TypeConstraint() const { return _typeConstraint; }
    bool IsDynamic() const { return _isDynamic; }
    Node& OwnerNode() const { return _node; }

    const std::vector<NodePort*>& Connections() const { return _connections; }
    bool IsConnected() const { return !_connections.empty(); }
    // The far port of the first connection, or null when unconnected.
    NodePort* Connection() const { return _connections.empty() ? nullptr : _connections.front(); }
    // The node behind the first connection, or null.
    Node* ConnectedNode() const;

    // Connects an output to an input of another node (either end may call it). Both ends
    // append the connection, so each keeps its own order. A second connection between the
    // same two ports is ignored. Connecting two inputs, two outputs or a node to itself
    // raises an argument error.
    void Connect(NodePort& other);
    // Appends one end only; the loader uses it to rebuild each side's stored order.
    void AppendConnection(NodePort& other) { _connections.push_back(&other); }
    void Disconnect(NodePort& other);
    void ClearConnections();

private:
    friend class NodeGraph;
    Node& _node;
    std::string _name;
    PortDirection _direction;
    std::string _valueType;
    StateGraph::ConnectionType _connectionType;
    StateGraph::TypeConstraint _typeConstraint;
    bool _isDynamic;
    std::vector<NodePort*> _connections;
};

struct NodePosition
{
    float X = 0.0f;
    float Y = 0.0f;
    friend bool operator==(const NodePosition&, const NodePosition&) = default;
};

class Node
{
public:
    explicit Node(std::string name = {});
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The asset name the author gives the node; checkpoints and directors are keyed by it.
    const std::string& Name() const { return _name; }
    void SetName(std::string name);
    // What the story map and the author's drawings call the node; empty when the author gave
    // none (they then title it by its question, card or the answer leading to it).
    const std::string& Title() const { return _title; }
    void SetTitle(std::string title) { _title = std::move(title); }
    const NodePosition& Position() const { return _position; }
    void SetPosition(NodePosition position) { _position = position; }
    NodeGraph* Graph() const { return _graph; }
    // Unique for the process: tells a node from a later one made at the same address.
    std::uint64_t Serial() const { return _serial; }

    // Every port in port order.
    const std::vector<std::unique_ptr<NodePort>>& Ports() const { return _ports; }
    std::vector<NodePort*> Inputs() const;
    std::vector<NodePort*> Outputs() const;
    NodePort* GetPort(std::string_view name) const;
    NodePort* GetInputPort(std::string_view name) const;
    NodePort* GetOutputPort(std::string_view name) const;
    bool HasPort(std::string_view name) const { return GetPort(name) != nullptr; }

    std::vector<NodePort*> DynamicInputs() const;
    std::vector<NodePort*> DynamicOutputs() const;
    // Adds a port after the existing ones. Port names are unique on a node: asking for a
    // name that is taken returns the existing port unchanged.
    NodePort& AddDynamicInput(std::string valueType, ConnectionType connectionType,
                              TypeConstraint typeConstraint, std::string name);
    NodePort& AddDynamicOutput(std::string valueType, ConnectionType connectionType,
                               TypeConstraint typeConstraint, std::string name);
    // Removes a dynamic port with its connections; a static port is left alone.
    void RemoveDynamicPort(NodePort& port);

    // The value a port carries. Story nodes carry none: null for every port.
    virtual Engine::Core::Value GetValue(const NodePort& port) const;

protected:
    // Ports the node kind declares itself (the decision's "Enter").
    NodePort& AddStaticPort(std::string name, PortDirection direction, std::string valueType,
                            ConnectionType connectionType, TypeConstraint typeConstraint);

private:
    friend class NodeGraph;
    NodePort& AddPort(std::string name, PortDirection direction, std::string valueType,
                      ConnectionType connectionType, TypeConstraint typeConstraint, bool isDynamic);

    std::string _name;
    std::string _title;
    NodePosition _position;
    NodeGraph* _graph = nullptr;
    std::uint64_t _serial;
    std::vector<std::unique_ptr<NodePort>> _ports;
};

class NodeGraph
{
public:
    NodeGraph() = default;
    virtual ~NodeGraph();
    NodeGraph(const NodeGraph&) = delete;
    NodeGraph& operator=(const NodeGraph&) = delete;

    // The node list in its stored order; lookups by name take the first match in it.
    const std::vector<std::unique_ptr<Node>>& Nodes() const { return _nodes; }
    Node& AddNode(std::unique_ptr<Node> node);
    template <class T> T& AddNode(std::string name)
    {
        auto node = std::make_unique<T>();
        node->SetName(std::move(name));
        T& ref = *node;
        AddNode(std::move(node));
        return ref;
    }
    // Removes a node with every connection to it.
    virtual void RemoveNode(Node& node);
    std::ptrdiff_t IndexOf(const Node& node) const;
    // Whether the pointer is a live node of this graph; safe on a dangling pointer.
    bool Contains(const Node* node) const { return _members.contains(node); }

    // Changes whenever a node is added, removed or renamed: name indexes check it.
    std::size_t Revision() const { return _revision; }

private:
    friend class Node;
    std::vector<std::unique_ptr<Node>> _nodes;
    std::unordered_set<const Node*> _members;
    std::size_t _revision = 0;
};

} // namespace StateGraph
