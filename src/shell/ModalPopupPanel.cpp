/*
 * Guards both answers with the shown flag and drops it before raising, so handlers can reopen.
 */
#include "shell/ModalPopupPanel.h"

namespace Shell
{

void ModalPopupPanel::PressAccept()
{
    if (!_shown)
        return;
    _shown = false;
    ConfirmAction.Raise();
}

void ModalPopupPanel::PressCancel()
{
    if (!_shown)
        return;
    _shown = false;
    CancelAction.Raise();
}

} // namespace Shell
