#pragma once
// What the playthrough driver needs of the game-over and finish screens: show and hide them,
// and the finish screen's button that returns to the main menu.
#include "engine/core/Event.h"
#include "game/IGameOverHandler.h"

namespace GameManagers
{

// The finish screen's button: a clickable button with its gaze control.
class IFinishButton
{
public:
    virtual ~IFinishButton() = default;
    virtual Engine::Core::Event<>& Clicked() = 0;
    // Switches the gaze control of the button off.
    virtual void DisableButton() = 0;
};

class IGameOverScreen : public IGameOverHandler
{
public:
    virtual void ShowScreen(int livesLeft) = 0;
    virtual void ShowFinishScreen() = 0;
    virtual void HideScreen() = 0;
    // Null when the screen has no button.
    virtual IFinishButton* DecisionButton() = 0;
};

} // namespace GameManagers
