#pragma once
// Finds a scene's timeline and controller by the scene's node name and plays timelines,
// announcing when the one it started last has stopped.
#include "engine/core/Event.h"

#include <string>

namespace Timeline
{

class IPlayableDirector;
class TimelinePlayerController;

class ITimelineManager
{
public:
    virtual ~ITimelineManager() = default;

    // Raised once per PlayDirector, when that director stops (its end or a skip), and only
    // while it is still the director most recently started.
    virtual Engine::Core::Event<>& DirectorFinished() = 0;
    // The first entry of that exact name; null when none has it.
    virtual IPlayableDirector* GetPlayableDirector(const std::string& timelineName) = 0;
    virtual TimelinePlayerController* GetTimelinePlayerController(const std::string& timelineName) = 0;
    virtual void PlayDirector(IPlayableDirector* director) = 0;
    virtual void DestroyDirectorSceneObject() = 0;
};

} // namespace Timeline
