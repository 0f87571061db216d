#pragma once
// The confirm dialog as a scene component: the plain ModalPopupPanel behind three authored
// buttons (accept, cancel, the backdrop), its panel object shown while the dialog is open.
// The start screen's new-game question and the chapter widgets' download question share it.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/ui/Button.h"
#include "services/IChapterDownloadWidget.h"
#include "shell/ModalPopupPanel.h"

namespace Shell
{

class ModalPopupPanelView : public Engine::Core::Component, public IModalPopupPanel
{
public:
    static void Describe(Engine::Core::TypeSchema<ModalPopupPanelView>& s);

    void Awake() override;
    void OnDestroy() override;

    void Show() override;
    Engine::Core::Event<>& ConfirmAction() override { return _panel.ConfirmAction; }
    Engine::Core::Event<>& CancelAction() override { return _panel.CancelAction; }

    ModalPopupPanel& Panel() { return _panel; }

    void Accept();
    void Cancel();
    // Shows or hides the dialog's object as the panel is: for an owner that opens the plain
    // panel (the start screen's flow) rather than Show.
    void SyncVisible();

private:
    ModalPopupPanel _panel;
    Engine::Core::Handle<Engine::Core::Component> _popup; // the object shown while open
    Engine::Core::Handle<Engine::Ui::Button> _acceptButton;
    Engine::Core::Handle<Engine::Ui::Button> _cancelButton;
    Engine::Core::Handle<Engine::Ui::Button> _backgroundButton;
    Engine::Core::SubscriptionId _acceptSubscription = 0;
    Engine::Core::SubscriptionId _cancelSubscription = 0;
    Engine::Core::SubscriptionId _backgroundSubscription = 0;
};

} // namespace Shell
