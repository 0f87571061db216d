/*
 * Joins three UI buttons and a scene object to the plain panel. Awake subscribes to the clicks,
 * Accept and Cancel pass them to the panel, and SyncVisible then copies the panel's shown flag
 * onto the object. The panel holds the only state, so code that changes it directly has to call
 * SyncVisible afterwards.
 */
#include "shell/ModalPopupPanelView.h"

namespace Shell
{

void ModalPopupPanelView::Describe(Engine::Core::TypeSchema<ModalPopupPanelView>& s)
{
    s.Field("_popup", &ModalPopupPanelView::_popup)
        .Field("_acceptButton", &ModalPopupPanelView::_acceptButton)
        .Field("_cancelButton", &ModalPopupPanelView::_cancelButton)
        .Field("_backgroundButton", &ModalPopupPanelView::_backgroundButton)
        .Operation("Show", &ModalPopupPanelView::Show)
        .Operation("Accept", &ModalPopupPanelView::Accept)
        .Operation("Cancel", &ModalPopupPanelView::Cancel);
}

void ModalPopupPanelView::Awake()
{
    // The callbacks keep a handle instead of `this` and look it up at the click; an empty handle
    // makes the click do nothing.
    auto self = HandleTo(this);
    if (auto* button = _acceptButton.Get())
        _acceptSubscription = button->OnClick.Subscribe(
            [self]
            {
                if (auto* me = self.Get())
                    me->Accept();
            });
    if (auto* button = _cancelButton.Get())
        _cancelSubscription = button->OnClick.Subscribe(
            [self]
            {
                if (auto* me = self.Get())
                    me->Cancel();
            });
    if (auto* button = _backgroundButton.Get())
        _backgroundSubscription = button->OnClick.Subscribe(
            [self]
            {
                if (auto* me = self.Get())
                    me->Cancel();
            });
    // The panel starts hidden, so an object the scene left active is switched off here.
    SyncVisible();
}

void ModalPopupPanelView::OnDestroy()
{
    if (auto* button = _acceptButton.Get())
        button->OnClick.Unsubscribe(_acceptSubscription);
    if (auto* button = _cancelButton.Get())
        button->OnClick.Unsubscribe(_cancelSubscription);
    if (auto* button = _backgroundButton.Get())
        button->OnClick.Unsubscribe(_backgroundSubscription);
}

void ModalPopupPanelView::Show()
{
    _panel.ShowPopup();
    SyncVisible();
}

void ModalPopupPanelView::Accept()
{
    // Hidden before the answer is raised, so a handler that opens the dialog again sees it.
    _panel.PressAccept();
    // Read after the handlers have run: if one reopened the dialog, the flag is true again and the
    // object stays active.
    SyncVisible();
}

void ModalPopupPanelView::Cancel()
{
    _panel.PressCancel();
    SyncVisible();
}

void ModalPopupPanelView::SyncVisible()
{
    if (auto* popup = _popup.Get())
        popup->Object().SetActive(_panel.IsShown());
}

} // namespace Shell
