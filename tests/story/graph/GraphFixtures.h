#pragma once
// Small graphs built in code: nodes with one "In" input and the outputs a test asks for.
#include "engine/core/Errors.h"
#include "story/graph/StateGraphNodes.h"

#include <string>

namespace GraphFixtures
{

using namespace StateGraphNodes;
using StateGraph::ConnectionType;
using StateGraph::NodePort;
using StateGraph::TypeConstraint;

inline NodePort& In(StateGraph::Node& node)
{
    if (auto* decision = dynamic_cast<DecisionNode*>(&node))
        return decision->Enter();
    if (auto* port = node.GetInputPort("In"))
        return *port;
    return node.AddDynamicInput("Empty", ConnectionType::Multiple, TypeConstraint::None, "In");
}

inline NodePort& Out(StateGraph::Node& node, const std::string& name = "Out")
{
    if (auto* port = node.GetOutputPort(name))
        return *port;
    return node.AddDynamicOutput("Empty", ConnectionType::Multiple, TypeConstraint::None, name);
}

// from's output `port` -> to's input.
inline void Link(StateGraph::Node& from, StateGraph::Node& to, const std::string& port = "Out")
{
    Out(from, port).Connect(In(to));
}

template <class T> T& Add(StateGraph::StateGraph& graph, const std::string& name)
{
    T& node = graph.AddNode<T>(name);
    In(node);
    return node;
}

} // namespace GraphFixtures
