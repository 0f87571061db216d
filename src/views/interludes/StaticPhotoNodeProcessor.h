#pragma once
// Plays the story's photo nodes on the photo view. The processor stays Entering while the
// photos run and completes when the view raises PhotoViewCompleted. A photo node of type End
// is a losing ending: the game-over screen's timers are set from the duration D (lives line
// at D - 4 s, replay at D s), the video fades out over the last 0.5 s, and the player loses a
// life when the sequence ends. A photo sequence cannot be skipped. Photos and background still
// loading when the node is entered are waited for before any of this starts.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "game/IGameManager.h"
#include "game/IGameOverHandler.h"
#include "story/graph/RuntimeNodes.h"
#include "story/state_machine/NodeProcessor.h"
#include "views/interludes/IStaticPhotoHandler.h"

#include <cstdint>
#include <memory>

namespace Views
{

class StaticPhotoNodeProcessor final : public StateMachine::NodeProcessor<StateMachine::StaticPhotoNode>,
                                       public StateMachine::IDisposable
{
public:
    // The view is required (argument-null "staticPhotoHandler"). Without a game manager an
    // End node costs no life; without a game-over handler its timers are not set. Both are
    // reported when such a node is entered.
    StaticPhotoNodeProcessor(Engine::Core::Handle<Engine::Core::Component> staticPhotoHandler,
                             GameManagers::IGameManager* gameManager,
                             Engine::Core::Handle<Engine::Core::Component> gameOverHandler);
    ~StaticPhotoNodeProcessor() override;

    StateMachine::NodePtr GetNextNode() override;
    void SkipNode() override {}
    void Dispose() override;

    const std::shared_ptr<StateMachine::StaticPhotoNode>& CurrentNode() const { return Node; }

private:
    void OnEnter(StateMachine::StaticPhotoNode& node) override;
    void Begin(StateMachine::StaticPhotoNode& node);
    void OnExit(StateMachine::StaticPhotoNode& node) override;
    void DecreaseLifeCount();
    void SetStateToCompleted();
    IStaticPhotoHandler* Handler() const;

    Engine::Core::Handle<Engine::Core::Component> _staticPhotoHandler;
    GameManagers::IGameManager* _gameManager;
    Engine::Core::Handle<Engine::Core::Component> _gameOverHandler;
    ::StateGraph::StateNodeType _state = ::StateGraph::StateNodeType::MoveNext;
    // One completion subscription for every visit, and the life subscription of the End node
    // being played, so that nothing piles up across visits.
    Engine::Core::SubscriptionId _completed = 0;
    Engine::Core::SubscriptionId _lifeLost = 0;
    std::uint64_t _entry = 0; // counts the nodes entered, so a late start finds its own
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace Views
