#pragma once
// The per-frame state machine of a playthrough: hands each node to the processor of its kind
// and moves on when that processor has completed. Two consecutive nodes are at least one
// frame apart: a completion is collected in one Update, the successor entered in the next.
#include "engine/core/Event.h"
#include "story/state_machine/NodeProcessorFactory.h"

namespace StateMachine
{

class StateRunner
{
public:
    explicit StateRunner(INodeProcessorFactory& nodeProcessorFactory);

    // Begins a run at startNode at the next Update. Refused while a run is going
    // ("Cannot start until processing is finished.") and for a null node.
    void Start(const NodePtr& startNode);
    void Update();
    // Asks the current timeline scene to finish early; raises an invalid-cast error when
    // another kind is playing; does nothing for a scene without a successor.
    void SkipCurrentNode();

    bool IsProcessing() const { return _currentNodeProcessor != nullptr; }
    const NodePtr& CurrentNode() const { return _currentNode; }
    // Raised with each node as it is handed to its processor, before the processor enters it.
    Engine::Core::Event<const NodePtr&>& NodeEntered() { return _nodeEntered; }

private:
    INodeProcessor* FindProcessor(const NodePtr& node);

    INodeProcessor* _currentNodeProcessor = nullptr;
    INodeProcessorFactory& _nodeProcessorFactory;
    NodePtr _nextNode;
    bool _shouldSwitchNodeProcessors = false;
    NodePtr _currentNode;
    Engine::Core::Event<const NodePtr&> _nodeEntered;
};

} // namespace StateMachine
