/*
 * Runs a cut node by handing its data to the cut screen and waiting for the screen's finished
 * event. Entering starts the voice-over, then either a timed card or a download check. The
 * subscription made in the constructor serves each visit until Dispose, so the handler behind it
 * checks node and state before completing.
 */
#include "views/interludes/CutNodeProcessor.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"

namespace Views
{

using StateMachine::NodeProcessorState;

CutNodeProcessor::CutNodeProcessor(Engine::Core::Handle<Engine::Core::Component> cutHandler)
    : _cutHandler(std::move(cutHandler))
{
    ICutHandler* handler = Handler();
    if (!handler)
        throw Engine::Core::ArgumentNullException("cutHandler");
    _finished = handler->OnCutFinished().Subscribe([this] { SetStateToCompleted(); });
}

CutNodeProcessor::~CutNodeProcessor()
{
    Dispose();
}

// Looks the screen up anew on each call; null means the handle is empty or its component is no cut
// screen.
ICutHandler* CutNodeProcessor::Handler() const
{
    return dynamic_cast<ICutHandler*>(_cutHandler.Get());
}

void CutNodeProcessor::Dispose()
{
    // Zero marks "not subscribed", so the destructor can call Dispose again after an explicit
    // call.
    if (_finished == 0)
        return;
    if (ICutHandler* handler = Handler())
        handler->OnCutFinished().Unsubscribe(_finished);
    _finished = 0;
}

void CutNodeProcessor::OnEnter(StateMachine::CutNode& node)
{
    ICutHandler* handler = Handler();
    if (!handler)
    {
        // Without its screen a cut would hold the story forever; it passes on instead.
        Engine::Core::Log::Error("Cut node " + node.Name() + ": the cut screen is gone; continuing");
        SetState(NodeProcessorState::Completed);
        return;
    }
    handler->PlayAudioClip(node.AudioClip);
    if (node.CheckDownloadStatus)
    {
        const StateMachine::NodePtr next = GetNextNode();
        handler->StartDownloadCheck(node.Chapter, node.CutText, next ? next->Name() : std::string());
    }
    else
    {
        handler->StartCutTimer(node.Timer);
        // Timer and card get the same length: a Timer of 5 ends the cut after 5 s and passes 5.0
        // to the card.
        handler->ShowCutScene(node.CutText, static_cast<float>(node.Timer));
    }
    handler->ReleaseMemory(node.ReleaseMemory);
}

void CutNodeProcessor::SetStateToCompleted()
{
    // The screen finishes only the cut this processor is in; any other raise is not ours.
    if (!Node || State() != NodeProcessorState::Entering)
        return;
    // Hiding comes before the state change, so code reacting to Completed finds the card already
    // told to hide.
    if (ICutHandler* handler = Handler())
        handler->HideCutScene();
    SetState(NodeProcessorState::Completed);
}

StateMachine::NodePtr CutNodeProcessor::GetNextNode()
{
    return Node ? Node->Outputs().First() : nullptr;
}

} // namespace Views
