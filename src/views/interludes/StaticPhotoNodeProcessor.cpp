/*
 * Runs a photo node in two steps: OnEnter asks the view to wait for the pictures, and Begin then
 * fills the view and starts the sequence. The view's completion event ends the node, and for an
 * End node a second subscription to the same event takes a life. The entry counter and the life
 * token keep a late picture callback from starting a sequence for a node that was left or a
 * processor that is gone.
 */
#include "views/interludes/StaticPhotoNodeProcessor.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"

namespace Views
{

using Engine::Core::Log;
using ::StateGraph::StateNodeType;
using StateMachine::NodeProcessorState;

StaticPhotoNodeProcessor::StaticPhotoNodeProcessor(
    Engine::Core::Handle<Engine::Core::Component> staticPhotoHandler, GameManagers::IGameManager* gameManager,
    Engine::Core::Handle<Engine::Core::Component> gameOverHandler)
    : _staticPhotoHandler(std::move(staticPhotoHandler)), _gameManager(gameManager),
      _gameOverHandler(std::move(gameOverHandler))
{
    if (!Handler())
        throw Engine::Core::ArgumentNullException("staticPhotoHandler");
}

StaticPhotoNodeProcessor::~StaticPhotoNodeProcessor()
{
    *_alive = false;
    Dispose();
}

IStaticPhotoHandler* StaticPhotoNodeProcessor::Handler() const
{
    return dynamic_cast<IStaticPhotoHandler*>(_staticPhotoHandler.Get());
}

void StaticPhotoNodeProcessor::Dispose()
{
    IStaticPhotoHandler* handler = Handler();
    // Both ids belong to PhotoViewCompleted, so one loop can release them. Zeroing them makes a
    // second Dispose harmless, even when the view has gone.
    for (Engine::Core::SubscriptionId* id : {&_completed, &_lifeLost})
    {
        if (*id != 0 && handler)
            handler->PhotoViewCompleted().Unsubscribe(*id);
        *id = 0;
    }
}

void StaticPhotoNodeProcessor::OnEnter(StateMachine::StaticPhotoNode& node)
{
    Log::Info(std::string(::StateGraph::ToString(node.NodeType)));
    _state = node.NodeType;
    IStaticPhotoHandler* handler = Handler();
    if (!handler)
    {
        Log::Error("Photo node " + node.Name() + ": the photo view is gone; continuing");
        SetState(NodeProcessorState::Completed);
        return;
    }
    std::vector<Engine::Core::AssetRef> pictures =
        node.PhotoSprites ? *node.PhotoSprites : std::vector<Engine::Core::AssetRef>{};
    // The background joins the list only for the wait; Begin passes the photos and the background
    // to the view separately.
    pictures.push_back(node.BackgroundTexture);
    // If this visit gets 3, leaving makes the counter 4 and the next visit 5, so a callback still
    // holding 3 no longer matches.
    const std::uint64_t entry = ++_entry;
    // With nothing left to load the callback runs inside this call, so Begin may finish before
    // OnEnter returns.
    handler->WhenPicturesLoaded(pictures,
                                [this, alive = std::weak_ptr<bool>(_alive), entry]
                                {
                                    // The token is tested first because the other two tests read
                                    // members, which is valid only while the processor exists.
                                    if (!alive.expired() && entry == _entry && Node)
                                        Begin(*Node);
                                });
}

void StaticPhotoNodeProcessor::Begin(StateMachine::StaticPhotoNode& node)
{
    IStaticPhotoHandler* handler = Handler();
    if (!handler)
        return;
    const float d = node.Duration;
    handler->SetSprites(node.PhotoSprites ? *node.PhotoSprites : std::vector<Engine::Core::AssetRef>{});
    handler->SetBackgroundTexture(node.BackgroundTexture);
    // The view wants the new total and the change: Savings 100 with SavingsDelta -20 passes 80 and
    // -20.
    handler->SetSavingDelta(node.Savings + node.SavingsDelta, node.SavingsDelta, node.SavingsChangeDelay);
    // The id survives leaving the node, so a later visit reuses this subscription instead of
    // adding another.
    if (_completed == 0)
        _completed = handler->PhotoViewCompleted().Subscribe([this] { SetStateToCompleted(); });

    if (node.NodeType != StateNodeType::End)
    {
        handler->StartPhotoView(d, 1.0f);
        return;
    }
    auto* gameOver = dynamic_cast<GameManagers::IGameOverHandler*>(_gameOverHandler.Get());
    if (!gameOver)
        Log::Error("Photo node " + node.Name() +
                   " is a losing ending but no game-over screen is set; its timers "
                   "stay as they are");
    // With a Duration of 10 the life-count timer and the audio delay are both 6 s, while the
    // game-over timer gets the full 10 s.
    if (gameOver)
        gameOver->SetLifeCountTimer(d - 4.0f);
    if (_gameManager)
        _gameManager->SetAudioDelay(d - 4.0f);
    // Runs after the completion above: the sequence has ended when the life is taken.
    if (_lifeLost == 0)
        _lifeLost = handler->PhotoViewCompleted().Subscribe([this] { DecreaseLifeCount(); });
    if (gameOver)
        gameOver->SetGameOverTimer(d);
    // For a Duration of 10 the fade starts at 9.5 s and takes 0.5 s, ending together with the
    // sequence.
    handler->FadeVidePlayerToBlack(0.5f, d - 0.5f);
    handler->ClearVideoPlayer();
    handler->StartPhotoView(d, 1.0f);
    handler->StartLifeDecreasing(d - 4.0f);
}

void StaticPhotoNodeProcessor::OnExit(StateMachine::StaticPhotoNode&)
{
    ++_entry; // a start still waiting for its pictures is not this node's any more
    // `_state` holds the type noted on entry. Dropping the life subscription here keeps the
    // completion of a later ordinary photo node from costing a life.
    if (_state != StateNodeType::End || _lifeLost == 0)
        return;
    if (IStaticPhotoHandler* handler = Handler())
        handler->PhotoViewCompleted().Unsubscribe(_lifeLost);
    _lifeLost = 0;
}

void StaticPhotoNodeProcessor::DecreaseLifeCount()
{
    Log::Info("decrese life count");
    if (_gameManager)
        _gameManager->DecreaseLifePoints();
    else
        Log::Error("No game manager is set; the losing ending costs no life");
}

void StaticPhotoNodeProcessor::SetStateToCompleted()
{
    // The subscription outlasts single visits, so a completion raised with no node, or outside
    // Entering, is ignored.
    if (Node && State() == NodeProcessorState::Entering)
        SetState(NodeProcessorState::Completed);
}

StateMachine::NodePtr StaticPhotoNodeProcessor::GetNextNode()
{
    return Node ? Node->Outputs().First() : nullptr;
}

} // namespace Views
