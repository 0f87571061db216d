/*
 * Binds the type names scene files use to the shell's component classes. The string is the
 * contract, not the class name, so renaming a class is harmless while changing a string breaks the
 * scenes that use it.
 */
#include "shell/ShellComponents.h"

#include "shell/AddressablesPreloader.h"
#include "shell/InfographicView.h"
#include "shell/InitScreenManager.h"
#include "shell/LoadScene.h"
#include "shell/MenuView.h"
#include "shell/ModalPopupPanelView.h"
#include "shell/SafeAreaHandler.h"

namespace Shell
{

void RegisterShellComponents(Engine::Core::ComponentRegistry& registry)
{
    RegisterPreloaderComponents(registry);
    // The view takes this name; the plain ModalPopupPanel is no component.
    registry.Register<ModalPopupPanelView>("ModalPopupPanel");
    registry.Register<InitScreenManager>("InitScreenManager");
    registry.Register<MenuView>("MenuView");
    // Scene files name the corner opener "MenuButton".
    registry.Register<MenuOpener>("MenuButton");
    registry.Register<SafeAreaHandler>("SafeAreaHandler");
    registry.Register<InfographicView>("InfographicView");
    registry.Register<LoadScene>("LoadScene");
}

} // namespace Shell
