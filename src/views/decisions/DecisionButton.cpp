/*
 * Resolves one answer entry to its UI button, taking the explicit handle first and the gazeable
 * wrapper's button second, and reaches the click event and game object through that same lookup.
 */
#include "views/decisions/DecisionButton.h"

namespace Views
{

Engine::Ui::Button* DecisionButton::Button() const
{
    if (Engine::Ui::Button* button = _button.Get())
        return button;
    Interaction::GazeableUiButton* wrapper = _gazeableUiButton.Get();
    return wrapper ? wrapper->Button() : nullptr;
}

Engine::Core::Event<>* DecisionButton::ButtonClickedEvent() const
{
    Engine::Ui::Button* button = Button();
    return button ? &button->OnClick : nullptr;
}

Engine::Core::GameObject* DecisionButton::ButtonGO() const
{
    Engine::Ui::Button* button = Button();
    return button ? &button->Object() : nullptr;
}

bool DecisionButton::IsConsistent() const
{
    Interaction::GazeableUiButton* wrapper = _gazeableUiButton.Get();
    Engine::Ui::Button* button = Button();
    // With no explicit button, both sides are the wrapper's own button, so only a missing one
    // makes this false.
    return wrapper && button && wrapper->Button() == button;
}

void DecisionButton::InitButton(std::function<void()> listener) const
{
    Engine::Core::Event<>* clicked = ButtonClickedEvent();
    if (!clicked)
        return;
    // Clearing first keeps listeners of an earlier question from running along with the new one.
    clicked->Clear();
    clicked->Subscribe(std::move(listener));
}

} // namespace Views
