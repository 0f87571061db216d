#pragma once
// One scene timeline as the rest of the game sees it: played through the timeline manager,
// stopped at its end or skipped, with its duration in seconds.
#include "engine/core/Event.h"

#include <memory>

namespace Engine::Core
{
class GameObject;
}
namespace Engine::Timeline
{
struct TimelineAsset;
}

namespace Timeline
{

class IPlayableDirector
{
public:
    virtual ~IPlayableDirector() = default;

    // Raised when the timeline stops (its end, or a skip).
    virtual Engine::Core::Event<>& Stopped() = 0;
    virtual Engine::Core::Event<IPlayableDirector&>& Played() = 0;
    virtual Engine::Core::Event<IPlayableDirector&>& Paused() = 0;

    virtual std::shared_ptr<const Engine::Timeline::TimelineAsset> PlayableAsset() const = 0;
    virtual Engine::Core::GameObject* PlayableDirectorSceneObject() const = 0;
    virtual float Duration() const = 0;

    virtual void Play() = 0;
    // Ends the scene now: Stopped is raised once.
    virtual void Skip() = 0;
};

} // namespace Timeline
