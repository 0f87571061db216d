/*
 * Each handler notes whether the dialog was still shown when it ran, so one string proves order,
 * event and number of calls.
 */
#include "shell/ModalPopupPanel.h"

#include <gtest/gtest.h>

#include <string>

namespace Shell
{
namespace
{

TEST(ModalPopupPanel, EachButtonHidesTheDialogBeforeRaisingItsEvent)
{
    ModalPopupPanel panel;
    std::string seen;
    panel.ConfirmAction.Subscribe([&] { seen += panel.IsShown() ? "confirm-shown " : "confirm "; });
    panel.CancelAction.Subscribe([&] { seen += panel.IsShown() ? "cancel-shown " : "cancel "; });

    panel.ShowPopup();
    panel.PressAccept();
    panel.ShowPopup();
    panel.PressCancel();
    // The background acts as cancel, which gives the second "cancel" in the expected text.
    panel.ShowPopup();
    panel.PressBackground();
    // Presses on a hidden dialog do nothing.
    panel.PressAccept();
    panel.PressCancel();
    EXPECT_EQ(seen, "confirm cancel cancel ");
    EXPECT_FALSE(panel.IsShown());
}

} // namespace
} // namespace Shell
