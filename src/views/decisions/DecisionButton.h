#pragma once
// One answer button entry of the decision panel: the UI button whose click event carries the
// answer's callbacks, and its gazeable wrapper, whose OnClick raises that same event.
// Authored as a reference to the GazeableUiButton; the UI button is then the wrapper's own.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"
#include "engine/ui/Button.h"
#include "interaction/GazeableButtons.h"

#include <functional>

namespace Views
{

class DecisionButton
{
public:
    DecisionButton() = default;
    explicit DecisionButton(Engine::Core::Handle<Interaction::GazeableUiButton> gazeableUiButton)
        : _gazeableUiButton(std::move(gazeableUiButton))
    {
    }
    DecisionButton(Engine::Core::Handle<Engine::Ui::Button> button,
                   Engine::Core::Handle<Interaction::GazeableUiButton> gazeableUiButton)
        : _button(std::move(button)), _gazeableUiButton(std::move(gazeableUiButton))
    {
    }

    Interaction::GazeableUiButton* GazeableUiButton() const { return _gazeableUiButton.Get(); }
    const Engine::Core::Handle<Interaction::GazeableUiButton>& GazeableUiButtonHandle() const
    {
        return _gazeableUiButton;
    }
    // The explicit button, or else the one the wrapper clicks (read late: the wrapper's own
    // fields may be filled after this entry).
    Engine::Ui::Button* Button() const;
    // The button's click event; null when the entry has no button.
    Engine::Core::Event<>* ButtonClickedEvent() const;
    Engine::Core::GameObject* ButtonGO() const;
    // Whether a click of the wrapper reaches this entry's click event.
    bool IsConsistent() const;

    // Removes every listener from the click event, then adds `listener`.
    void InitButton(std::function<void()> listener) const;

private:
    Engine::Core::Handle<Engine::Ui::Button> _button;
    Engine::Core::Handle<Interaction::GazeableUiButton> _gazeableUiButton;
};

} // namespace Views

namespace Engine::Core
{

template <> struct FieldTraits<Views::DecisionButton>
{
    static constexpr ValueKind Kind = ValueKind::Component;
    static Views::DecisionButton From(const Value& v)
    {
        return Views::DecisionButton(FieldTraits<Handle<Interaction::GazeableUiButton>>::From(v));
    }
    static Value To(const Views::DecisionButton& m)
    {
        return FieldTraits<Handle<Interaction::GazeableUiButton>>::To(m.GazeableUiButtonHandle());
    }
};

} // namespace Engine::Core
