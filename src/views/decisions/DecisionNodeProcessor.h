#pragma once
// Plays the story's decision nodes on the decision panel: shows the question and answers
// with a countdown; when an answer arrives (touch, gaze dwell or the countdown's default)
// it records the answer in the node, asks the content loader to release the previous
// scene's video 1 s (game time) later, and completes 5 s of real time after the answer, so
// a paused game clock does not hold the story. The next node is Options[Decision].
//
// Content that does not fit the panel (answer texts and options differing in number, or
// not two or three) is reported and played with the answers that have both a text and an
// option; a node with none of them continues at once with its default answer.
#include "engine/core/Handle.h"
#include "engine/core/Routine.h"
#include "services/IAddressableLoader.h"
#include "story/graph/RuntimeNodes.h"
#include "story/state_machine/NodeProcessor.h"
#include "views/decisions/DecisionsHandler.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Engine::Core
{
class World;
}

namespace Views
{

class DecisionNodeProcessor final : public StateMachine::NodeProcessor<StateMachine::DecisionNode>
{
public:
    static constexpr float ReleasePreviousSceneDelay = 1.0f;
    static constexpr float CompletionDelay = 5.0f;
    // A timer that is no number of seconds counts down from this instead.
    static constexpr float FallbackTimer = 20.0f;

    // The panel is required (argument-null "decisionsHandler"); without a loader the previous
    // scene's video is not released by this processor.
    DecisionNodeProcessor(Engine::Core::Handle<DecisionsHandler> decisionsHandler,
                          Engine::Core::Handle<Nardel::Addressables::IAddressableLoader> addressableLoader);

    StateMachine::NodePtr GetNextNode() override;
    void ReleaseAssets() override {}
    void SkipNode() override { SetState(StateMachine::NodeProcessorState::Completed); }

    // How many answers the node can offer: those with both a text and an option, at most three.
    static std::size_t PlayableAnswers(const StateMachine::DecisionNode& node);

private:
    void OnEnter(StateMachine::DecisionNode& node) override;
    std::vector<std::function<void()>> CreateActions(std::size_t optionsCount);
    void OnAnswer(std::uint8_t decisionIndex, std::uint64_t visit);
    void SelectDecision(std::uint8_t decisionIndex);
    Engine::Core::Routine CompleteAfterRealSeconds(float seconds, std::uint64_t visit);
    void SetStateToCompleted() { SetState(StateMachine::NodeProcessorState::Completed); }
    void ReleasePreviousScene(float delay);

    Engine::Core::Handle<DecisionsHandler> _decisionsHandler;
    Engine::Core::Handle<Nardel::Addressables::IAddressableLoader> _addressableLoader;
    Engine::Core::World* _world;
    // Counts node entries, so that callbacks and waits of an earlier visit never act on a later one.
    std::uint64_t _visit = 0;
    bool _answered = false;
    Engine::Core::Lifetime _life;
};

} // namespace Views
