#pragma once
// A button: Click() raises OnClick when the button is active, enabled and interactable;
// otherwise a click does nothing. OnClick is a plain event, so code that wires buttons can
// clear and re-subscribe its listeners; raising it directly bypasses the checks.
#include "engine/core/Event.h"
#include "engine/ui/Selectable.h"

namespace Engine::Ui
{

class Button : public Selectable
{
public:
    static void Describe(Core::TypeSchema<Button>& s)
    {
        DescribeSelectable(s);
        s.Operation("Click", &Button::Click);
    }

    Core::Event<> OnClick;

    // True when the click was delivered.
    bool TryClick();
    void Click() { TryClick(); }

protected:
    void OnPointerClick() override { TryClick(); }
};

} // namespace Engine::Ui
