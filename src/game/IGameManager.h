#pragma once
// The player's progress between sessions, as the processors and the playthrough driver see it.
#include "engine/core/Event.h"

#include <cstdint>
#include <string>

namespace GameManagers
{

class IGameManager
{
public:
    virtual ~IGameManager() = default;

    // The playthrough must start again from the beginning (the last life was lost).
    virtual Engine::Core::Event<>& Restart() = 0;
    // The playthrough must resume at the given checkpoint name ("" for the beginning).
    virtual Engine::Core::Event<const std::string&>& Retry() = 0;
    // Declared for listeners to life changes; never raised.
    virtual Engine::Core::Event<std::int32_t>& UpdateLifePoints() = 0;

    virtual float AudioDelay() const = 0;
    virtual std::string GetLatestCheckpoint() const = 0;
    virtual void SaveCheckpoint(const std::string& nodeName) = 0;
    virtual std::int32_t GetCurrentLifePoints() const = 0;
    virtual void DecreaseLifePoints() = 0;
    virtual void ResetPlaythrough() = 0;
    virtual bool CanRetry() const = 0;
    virtual void GameFinished() = 0;
    virtual void SetAudioDelay(float delay) = 0;
};

} // namespace GameManagers
