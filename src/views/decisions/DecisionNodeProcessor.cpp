/*
 * Runs a decision node from question to next node. OnEnter fills the panel with callbacks and
 * starts the countdown; a callback reaches OnAnswer, which stores the choice in the node and
 * starts the wait that completes it, and GetNextNode then reads that choice. Each callback and
 * wait carries the visit number it was made for, because buttons and routines can fire after a
 * skip or a re-entry. An answer counts only for the current visit, while the state is Processing
 * and no answer has been taken.
 */
#include "views/decisions/DecisionNodeProcessor.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Views
{

using Engine::Core::Log;
using StateMachine::DecisionNode;
using StateMachine::NodeProcessorState;

DecisionNodeProcessor::DecisionNodeProcessor(
    Engine::Core::Handle<DecisionsHandler> decisionsHandler,
    Engine::Core::Handle<Nardel::Addressables::IAddressableLoader> addressableLoader)
    : _decisionsHandler(std::move(decisionsHandler)), _addressableLoader(std::move(addressableLoader))
{
    // Checked before the next line reads the world through the handle.
    if (!_decisionsHandler)
        throw Engine::Core::ArgumentNullException("decisionsHandler");
    _world = &_decisionsHandler->World();
}

std::size_t DecisionNodeProcessor::PlayableAnswers(const DecisionNode& node)
{
    const std::size_t answers = node.Questions ? node.Questions->size() : 0;
    // The smallest number wins: 3 texts with 2 options give 2 answers, and a node without a text
    // list gives 0.
    return std::min({answers, node.Options().size(), DecisionsHandler::MaxAnswers});
}

void DecisionNodeProcessor::OnEnter(DecisionNode& node)
{
    // Raised before anything else, so that callbacks still held by the buttons from the last visit
    // no longer match.
    ++_visit;
    _answered = false;
    // The panel takes the texts by reference and edits them, so the node needs a list, even an
    // empty one.
    if (!node.Questions)
        node.Questions = std::make_shared<std::vector<std::string>>();
    std::vector<std::string>& answers = *node.Questions;
    const std::size_t options = node.Options().size();
    const std::size_t playable = PlayableAnswers(node);
    // Only reports. With 3 texts and 2 options the node is still played, offering 2 answers.
    if (answers.size() != options || answers.size() < 2 || answers.size() > DecisionsHandler::MaxAnswers)
        Log::Error("Decision node " + node.Name() + " has " + std::to_string(answers.size()) +
                   " answer texts and " + std::to_string(options) +
                   " options; a decision needs two or three answers, each with its option. Offering " +
                   std::to_string(playable) + " answers");

    DecisionsHandler* panel = _decisionsHandler.Get();
    if (!panel || playable == 0)
    {
        if (!panel)
            Log::Error("Decision node " + node.Name() +
                       ": the decision panel is gone; continuing with answer " +
                       std::to_string(node.Decision));
        // Nothing to ask: the scene before is released before the next one loads.
        ReleasePreviousScene(0.0f);
        // node.Decision is left as it was, so GetNextNode follows the answer the node already
        // holds.
        SetStateToCompleted();
        return;
    }

    float timer = node.Timer;
    // NaN and infinity fail the first test and negative numbers the second; zero is accepted as it
    // is.
    if (!std::isfinite(timer) || timer < 0.0f)
    {
        Log::Error("Decision node " + node.Name() + " has the timer " + std::to_string(timer) +
                   ", which is no number of seconds; counting down from " + std::to_string(FallbackTimer) +
                   " instead");
        timer = FallbackTimer;
    }

    const auto actions = CreateActions(playable);
    panel->InitQuestion(node.Question);
    panel->InitializeButtons(answers, actions);
    panel->StartTimer(timer);
    // Set last: OnAnswer takes answers only in the Processing state, when the question, buttons
    // and timer are all in place.
    SetState(NodeProcessorState::Processing);
}

std::vector<std::function<void()>> DecisionNodeProcessor::CreateActions(std::size_t optionsCount)
{
    std::vector<std::function<void()>> actions;
    // The buttons keep their callbacks after the processor is gone; the handle tells.
    Engine::Core::Handle<DecisionNodeProcessor> self(this, _life);
    // Copied into each callback; reading _visit at click time would make an old callback look
    // current.
    const std::uint64_t visit = _visit;
    for (std::uint8_t i = 0; i < optionsCount; ++i)
        actions.push_back(
            [self, i, visit]
            {
                if (self)
                    self->OnAnswer(i, visit);
            });
    return actions;
}

void DecisionNodeProcessor::OnAnswer(std::uint8_t decisionIndex, std::uint64_t visit)
{
    DecisionsHandler* panel = _decisionsHandler.Get();
    // Read while the click is still being raised, since the panel marks default and key choices
    // only for that time.
    const AnswerSource source = panel ? panel->CurrentAnswerSource() : AnswerSource::Touch;
    // The state stays Processing during the wait after an answer, so _answered is what turns away
    // a second click.
    const bool current = Node && visit == _visit && State() == NodeProcessorState::Processing && !_answered;
    if (!current)
    {
        // After a skip the panel's default choice still fires; the story has moved on.
        Log::Info("No decision is waiting for an answer; ignoring the panel's answer " +
                  std::to_string(decisionIndex) + " (" + std::string(AnswerSourceName(source)) + ")");
        if (panel)
        {
            // This callback is the click's first listener, so the mark is in place when the
            // panel's fade reactions look at it.
            panel->IgnoreCurrentAnswer();
            panel->DecisionSelected();
        }
        return;
    }
    _answered = true;
    Log::Info("answer " + std::to_string(decisionIndex) + " by " + std::string(AnswerSourceName(source)) +
              " at " + Node->Name());
    if (panel)
        panel->DecisionSelected();
    ReleasePreviousScene(ReleasePreviousSceneDelay);
    SelectDecision(decisionIndex);
}

void DecisionNodeProcessor::SelectDecision(std::uint8_t decisionIndex)
{
    Node->Decision = decisionIndex;
    // Passing _life ties the routine to this processor, whose members it reads after the wait.
    _world->Routines().Start(_life, "SelectDecision", CompleteAfterRealSeconds(CompletionDelay, _visit),
                             _world->Clock());
}

Engine::Core::Routine DecisionNodeProcessor::CompleteAfterRealSeconds(float seconds, std::uint64_t visit)
{
    // Suppose visit 1 is answered, skipped and followed by visit 2 within the wait: 1 no longer
    // equals 2, so the new question stays open.
    co_await Engine::Core::WaitRealSeconds(seconds);
    // A skip may have moved the story on meanwhile: only the visit that was answered completes.
    if (visit == _visit && State() == NodeProcessorState::Processing)
        SetStateToCompleted();
}

void DecisionNodeProcessor::ReleasePreviousScene(float delay)
{
    if (Nardel::Addressables::IAddressableLoader* loader = _addressableLoader.Get())
        loader->UnloadTimelineNode(delay);
}

StateMachine::NodePtr DecisionNodeProcessor::GetNextNode()
{
    if (!Node)
        return nullptr;
    const StateMachine::NodeList& options = Node->Options();
    // Decision is an index from zero: 1 with two options takes the second. A value of 3 with two
    // options falls through to the error below and takes the first.
    if (Node->Decision < options.size())
        return options[Node->Decision];
    if (options.empty())
    {
        Log::Error("Decision node " + Node->Name() + " has no options; the story ends here");
        return nullptr;
    }
    Log::Error("Decision node " + Node->Name() + " holds answer " + std::to_string(Node->Decision) +
               " but has " + std::to_string(options.size()) + " options; continuing with answer 0");
    return options[0];
}

} // namespace Views
