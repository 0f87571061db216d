#pragma once
// The app shell's scene components: the start screen (InitScreenManager), its confirm dialog
// (ModalPopupPanel), the chapter download widgets (AddressablesPreloader), the in-game menu
// (MenuView) and its corner opener (MenuOpener, type name "MenuButton").
#include "engine/core/Registry.h"

namespace Shell
{

void RegisterShellComponents(Engine::Core::ComponentRegistry& registry);

} // namespace Shell
