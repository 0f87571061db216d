#pragma once
// The lives display as the driver refreshes it, and the game manager every lives display reads.
#include "game/IGameManager.h"

#include <memory>

namespace GameManagers
{

class ILifeCountHandler
{
public:
    virtual ~ILifeCountHandler() = default;
    // Refresh the life images from the stored lives, with or without sound, after `delay` s.
    virtual void UpdateLifePoints(bool soundEffect, float delay) = 0;

    // Set by the processor factory when a playthrough scene is built, so that every lives
    // display reads the same manager. Held weakly: the factory owns the manager.
    static std::shared_ptr<IGameManager> SharedGameManager() { return Slot().lock(); }
    static void SetSharedGameManager(const std::shared_ptr<IGameManager>& manager) { Slot() = manager; }

private:
    static std::weak_ptr<IGameManager>& Slot()
    {
        static std::weak_ptr<IGameManager> slot;
        return slot;
    }
};

} // namespace GameManagers
