#pragma once
// Plays memory-release nodes: a pause in the story while the engine frees every asset that
// nothing references any more. The node completes when that unloading has finished (a skip
// request does not shorten it); the story then goes on with the node's first output.
#include "story/graph/RuntimeNodes.h"
#include "story/state_machine/NodeProcessor.h"

#include <cstdint>
#include <memory>

namespace Engine::Core
{
class World;
}
namespace GameManagers
{
class IGameManager;
}
namespace Timeline
{
class IVideoPlayer;
}

namespace StateMachine
{

class MemoryReleaseNodeProcessor : public NodeProcessor<MemoryReleaseNode>, public IDisposable
{
public:
    // The game manager and the video player are kept for the processor contract; the
    // unloading needs only the world's asset system, looked up on each node. Without one a
    // node completes at once.
    MemoryReleaseNodeProcessor(GameManagers::IGameManager* gameManager, Timeline::IVideoPlayer* videoPlayer,
                               Engine::Core::World* world);

    NodePtr GetNextNode() override;
    void Dispose() override {}

protected:
    void OnEnter(MemoryReleaseNode& node) override;

private:
    GameManagers::IGameManager* _gameManager;
    Timeline::IVideoPlayer* _videoPlayer;
    Engine::Core::World* _world;
    std::uint64_t _entry = 0;
    // Completions that arrive after the processor is gone find this expired.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace StateMachine
