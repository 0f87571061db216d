#pragma once
// Processors the tests complete by hand; they follow the real successor rules and, for
// timeline nodes, the real checkpoint and ending calls into the game manager.
#include "game/GameManager.h"
#include "story/state_machine/NodeProcessor.h"

#include <string>
#include <vector>

namespace FakeProcessors
{

using namespace StateMachine;

template <class T> class ManualProcessor : public NodeProcessor<T>, public IDisposable
{
public:
    std::vector<std::string> Entered;
    int NextAsked = 0;
    int Skips = 0;
    int Disposed = 0;
    // Stays Entering when true (as the cut and photo processors do).
    bool StayEntering = false;

    void Complete() { this->SetState(NodeProcessorState::Completed); }
    const std::shared_ptr<T>& Current() const { return this->Node; }

    NodePtr GetNextNode() override
    {
        ++NextAsked;
        return this->Node ? this->Node->Outputs().First() : nullptr;
    }
    void SkipNode() override { ++Skips; }
    void Dispose() override { ++Disposed; }

protected:
    void OnEnter(T& node) override
    {
        Entered.push_back(node.Name());
        if (!StayEntering)
            this->SetState(NodeProcessorState::Processing);
    }
};

class TimelineProcessor : public ManualProcessor<TimelineNode>
{
public:
    explicit TimelineProcessor(GameManagers::IGameManager* game = nullptr) : _game(game) {}

protected:
    void OnEnter(TimelineNode& node) override
    {
        ManualProcessor::OnEnter(node);
        if (_game && node.Checkpoint)
            _game->SaveCheckpoint(node.Name());
    }
    void OnExit(TimelineNode& node) override
    {
        if (!_game)
            return;
        if (node.StateNodeType == ::StateGraph::StateNodeType::End)
            _game->DecreaseLifePoints();
        if (node.StateNodeType == ::StateGraph::StateNodeType::Finish)
            _game->GameFinished();
    }

private:
    GameManagers::IGameManager* _game;
};

class DecisionProcessor : public ManualProcessor<DecisionNode>
{
public:
    NodePtr GetNextNode() override
    {
        ++NextAsked;
        return Node ? Node->Options().at(Node->Decision) : nullptr;
    }
};

} // namespace FakeProcessors
