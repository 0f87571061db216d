/*
 * Drives one node at a time through its processor by polling that processor's State() on each
 * Update. Start only stores the node and raises the switch flag; Update then looks up the
 * processor, enters the node and, on completion, collects the successor and raises the flag again.
 * A null successor ends the run: the next lookup gives no processor, and Start, refused while
 * _nextNode is set, is accepted again.
 */
#include "story/state_machine/StateRunner.h"

#include "engine/core/Log.h"

#include "engine/core/Errors.h"

namespace StateMachine
{

StateRunner::StateRunner(INodeProcessorFactory& nodeProcessorFactory)
    : _nodeProcessorFactory(nodeProcessorFactory)
{
}

void StateRunner::Start(const NodePtr& startNode)
{
    if (_nextNode)
        throw Engine::Core::InvalidOperationException("Cannot start until processing is finished.");
    if (!startNode)
        throw Engine::Core::ArgumentNullException("startNode");
    _nextNode = startNode;
    _shouldSwitchNodeProcessors = true;
}

INodeProcessor* StateRunner::FindProcessor(const NodePtr& node)
{
    if (!node)
        return nullptr;
    INodeProcessor* processor = nullptr;
    // A false result and a null processor both count as missing, so callers get null only for a
    // null node.
    if (!_nodeProcessorFactory.TryGetNodeProcessor(*node, processor) || !processor)
        throw Engine::Core::ArgumentException("Cannot get node processor for " + node->Name());
    return processor;
}

void StateRunner::Update()
{
    // A switch waits until the old processor is back at Ready, so an exit that takes several
    // frames delays the next entry by as many.
    const bool keep =
        (_currentNodeProcessor && _currentNodeProcessor->State() != NodeProcessorState::Ready) ||
        !_shouldSwitchNodeProcessors;
    if (!keep)
    {
        // Looked up before anything changes, so a missing processor fails every frame alike.
        INodeProcessor* next = FindProcessor(_nextNode);
        _currentNodeProcessor = next;
        _shouldSwitchNodeProcessors = false;
        _currentNode = nullptr;
    }
    if (!_currentNodeProcessor)
        return;

    const auto state = _currentNodeProcessor->State();
    switch (state)
    {
    case NodeProcessorState::Ready:
        // A run's path can be read back from the trace: one line per node entered.
        if (_nextNode)
            Engine::Core::Log::Debug("enter " + _nextNode->Name() + " " + std::string(KindName(*_nextNode)));
        if (_nextNode)
            _nodeEntered.Raise(_nextNode);
        _currentNodeProcessor->EnterNode(_nextNode);
        // _nextNode stays set while the node plays, which is what makes Start refuse a second run.
        _currentNode = _nextNode;
        break;
    case NodeProcessorState::Completed:
        _nextNode = _currentNodeProcessor->GetNextNode();
        _currentNodeProcessor->ExitCurrentNode();
        _shouldSwitchNodeProcessors = true;
        break;
    case NodeProcessorState::Entering:
    case NodeProcessorState::Processing:
    case NodeProcessorState::Exiting:
        break;
    default:
        throw Engine::Core::ArgumentOutOfRangeException("State");
    }
}

void StateRunner::SkipCurrentNode()
{
    if (!_currentNodeProcessor)
        return;
    auto* timeline = dynamic_cast<INodeProcessorOf<TimelineNode>*>(_currentNodeProcessor);
    if (!timeline)
        throw Engine::Core::InvalidCastException();
    if (!timeline->GetNextNode())
        return;
    timeline->SkipNode();
}

} // namespace StateMachine
