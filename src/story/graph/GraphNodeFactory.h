#pragma once
// The converter from the authored story graph to the runtime graph. A runtime node is made
// the first time its authoring node is reached and kept in the cache for the factory's life,
// so one authoring node always yields the same runtime object (and the state processors
// write into it, such as a decision's chosen answer, survives retries).
#include "story/graph/RuntimeNodes.h"
#include "story/graph/StateGraph.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace StateMachine
{

class IGraphNodeFactory
{
public:
    virtual ~IGraphNodeFactory() = default;
    virtual NodePtr GetFirstNode() = 0;
    virtual NodePtr GetNode(const std::string& nodeName) = 0;
};

template <class T> class IGraphNodeFactoryOf : public IGraphNodeFactory
{
public:
    using IGraphNodeFactory::GetNode;
    virtual NodePtr GetNode(const T* value) = 0;
};

class StateGraphGraphNodeFactory : public IGraphNodeFactoryOf<::StateGraph::Node>
{
public:
    // The graph must outlive the factory's use; it is shared so tools can keep it alive.
    explicit StateGraphGraphNodeFactory(std::shared_ptr<::StateGraph::StateGraph> graph);
    ~StateGraphGraphNodeFactory() override;
    StateGraphGraphNodeFactory(const StateGraphGraphNodeFactory&) = delete;
    StateGraphGraphNodeFactory& operator=(const StateGraphGraphNodeFactory&) = delete;

    // The runtime node for one authoring node; null for null. An authoring node of a kind
    // outside the five raises "Unknown node type"; decision nodes connected straight to
    // each other in a cycle raise an argument error naming the cycle.
    NodePtr GetNode(const ::StateGraph::Node* value) override;
    // The conversion of the graph's start node; null when none is set.
    NodePtr GetFirstNode() override;
    // The first node of the list whose name equals nodeName exactly; logs
    // "<name> node not found" and returns null when there is none.
    NodePtr GetNode(const std::string& nodeName) override;

    const std::shared_ptr<::StateGraph::StateGraph> StateGraph;

    std::size_t CachedCount() const;

    // The cache and name index; the deferred neighbour sequences hold it weakly.
    struct Shared;

private:
    std::shared_ptr<Shared> _shared;
};

} // namespace StateMachine
