#pragma once
// A confirm/cancel dialog. Accept hides the dialog and then raises ConfirmAction; cancel and
// the backdrop each hide it and then raise CancelAction. The panel never clears its events:
// subscribers stay until they unsubscribe themselves.
#include "engine/core/Event.h"

namespace Shell
{

class ModalPopupPanel
{
public:
    Engine::Core::Event<> ConfirmAction;
    Engine::Core::Event<> CancelAction;

    void ShowPopup() { _shown = true; }
    bool IsShown() const { return _shown; }

    // The dialog's three buttons; a press while the dialog is hidden does nothing.
    void PressAccept();
    void PressCancel();
    void PressBackground() { PressCancel(); }

private:
    bool _shown = false;
};

} // namespace Shell
