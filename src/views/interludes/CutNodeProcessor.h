#pragma once
// Plays the story's cut nodes on the cut screen: a timed title card, or a gate in front of a
// chapter's downloadable content. The processor stays Entering while the cut runs and
// completes only when the screen raises OnCutFinished (the timer ran out, or the chapter
// turned out to be on the device); then the card is hidden. A cut cannot be skipped.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "story/graph/RuntimeNodes.h"
#include "story/state_machine/NodeProcessor.h"
#include "views/interludes/ICutHandler.h"

#include <memory>

namespace Views
{

class CutNodeProcessor final : public StateMachine::NodeProcessor<StateMachine::CutNode>,
                               public StateMachine::IDisposable
{
public:
    // The screen is required (argument-null "cutHandler"); it must outlive the processor or
    // be gone (the handle tells).
    explicit CutNodeProcessor(Engine::Core::Handle<Engine::Core::Component> cutHandler);
    ~CutNodeProcessor() override;

    StateMachine::NodePtr GetNextNode() override;
    void SkipNode() override {}
    void Dispose() override;

    const std::shared_ptr<StateMachine::CutNode>& CurrentNode() const { return Node; }

private:
    void OnEnter(StateMachine::CutNode& node) override;
    void SetStateToCompleted();
    ICutHandler* Handler() const;

    Engine::Core::Handle<Engine::Core::Component> _cutHandler;
    Engine::Core::SubscriptionId _finished = 0;
};

} // namespace Views
