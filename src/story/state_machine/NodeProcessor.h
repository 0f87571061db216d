#pragma once
// The node-processor contract: one processor per runtime node kind plays nodes of that kind
// and reports its progress through State, which the state runner polls once per frame.
#include "engine/core/Errors.h"
#include "story/graph/RuntimeNodes.h"

#include <cstdint>
#include <memory>

namespace StateMachine
{

enum class NodeProcessorState : std::int32_t
{
    Ready = 0,      // idle: holds no node and may be handed one
    Entering = 1,   // setting a node up
    Processing = 2, // the node is playing
    Completed = 3,  // done: the runner collects the next node and exits the processor
    Exiting = 4,    // the runner waits; no processor sets it
};

class IDisposable
{
public:
    virtual ~IDisposable() = default;
    virtual void Dispose() = 0;
};

class INodeProcessor
{
public:
    virtual ~INodeProcessor() = default;
    virtual NodeProcessorState State() const = 0;
    // The node after the current one, or null when the story has no successor here. Asked
    // once per completed node, while the processor still holds it.
    virtual NodePtr GetNextNode() = 0;
    // Null or a node of another kind is ignored.
    virtual void EnterNode(const NodePtr& value) = 0;
    // Drops the node and returns to Ready.
    virtual void ExitCurrentNode() = 0;
    virtual void ReleaseAssets() = 0;
    // Finishes the current node early where the kind allows it.
    virtual void SkipNode() = 0;
};

// The typed form: a processor of nodes of class T.
template <class T> class INodeProcessorOf : public INodeProcessor
{
public:
    using INodeProcessor::EnterNode;
    virtual void EnterNode(const std::shared_ptr<T>& value) = 0;
};

// The conventions every processor shares: starts Ready, the untyped EnterNode forwards to
// the typed one for nodes of class T (or derived), the typed one refuses null.
template <class T> class NodeProcessor : public INodeProcessorOf<T>
{
public:
    using INodeProcessorOf<T>::EnterNode;

    NodeProcessorState State() const override { return _state; }

    void EnterNode(const NodePtr& value) override
    {
        if (auto typed = std::dynamic_pointer_cast<T>(value))
            EnterNode(typed);
    }

    void EnterNode(const std::shared_ptr<T>& value) override
    {
        if (!value)
            throw Engine::Core::ArgumentNullException("value");
        Node = value;
        _state = NodeProcessorState::Entering;
        OnEnter(*value);
    }

    void ExitCurrentNode() override
    {
        auto left = Node;
        Node = nullptr;
        _state = NodeProcessorState::Ready;
        if (left)
            OnExit(*left);
    }

    void ReleaseAssets() override {}
    void SkipNode() override {}

protected:
    // Starts the node's work; may set Processing or Completed.
    virtual void OnEnter(T& node) = 0;
    // After the node was dropped and the state is Ready again.
    virtual void OnExit(T&) {}
    void SetState(NodeProcessorState state) { _state = state; }

    std::shared_ptr<T> Node;

private:
    NodeProcessorState _state = NodeProcessorState::Ready;
};

} // namespace StateMachine
