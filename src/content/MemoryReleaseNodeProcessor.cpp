#include "content/MemoryReleaseNodeProcessor.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

namespace StateMachine
{

MemoryReleaseNodeProcessor::MemoryReleaseNodeProcessor(GameManagers::IGameManager* gameManager,
                                                       Timeline::IVideoPlayer* videoPlayer,
                                                       Engine::Core::World* world)
    : _gameManager(gameManager), _videoPlayer(videoPlayer), _world(world)
{
}

NodePtr MemoryReleaseNodeProcessor::GetNextNode()
{
    return Node ? Node->Outputs().First() : nullptr;
}

void MemoryReleaseNodeProcessor::OnEnter(MemoryReleaseNode&)
{
    const std::uint64_t entry = ++_entry;
    Engine::Core::Log::Info("Memory release");
    Engine::Assets::AssetSystem* assets =
        _world ? _world->FindService<Engine::Assets::AssetSystem>() : nullptr;
    if (!assets)
    {
        Engine::Core::Log::Error("Memory release: no asset system is installed; nothing is unloaded");
        SetState(NodeProcessorState::Completed);
        return;
    }
    std::shared_ptr<Engine::Assets::Operation> unloading = assets->UnloadUnusedAssets();
    SetState(NodeProcessorState::Processing);
    // The asset system completes the unloading in a later frame, never inside this call; the
    // entry check keeps a late completion from finishing a node entered after this one.
    unloading->OnCompleted(
        [this, alive = std::weak_ptr<bool>(_alive), entry](Engine::Assets::Operation&)
        {
            if (alive.lock() && entry == _entry && Node && State() == NodeProcessorState::Processing)
                SetState(NodeProcessorState::Completed);
        });
}

} // namespace StateMachine
