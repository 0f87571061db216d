#pragma once
// The two timers of the game-over screen that the processors of endings set before it shows.
namespace GameManagers
{

class IGameOverHandler
{
public:
    virtual ~IGameOverHandler() = default;
    // How long the game-over screen stays; also the driver's delay before it replays.
    virtual float GameOverTimer() const = 0;
    virtual void SetGameOverTimer(float seconds) = 0;
    // Delay before the lives-left line is shown.
    virtual float LifeCountTimer() const = 0;
    virtual void SetLifeCountTimer(float seconds) = 0;
};

} // namespace GameManagers
