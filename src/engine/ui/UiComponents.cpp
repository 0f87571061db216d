/*
 * Binds each concrete UI component type to the name it is registered under.
 */
#include "engine/ui/UiComponents.h"

#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace Engine::Ui
{

// Selectable and Graphic are not registered themselves: derived types such as Slider and Text add
// the shared fields in their own Describe.
void RegisterUiComponents(Core::ComponentRegistry& registry)
{
    registry.Register<Canvas>("Canvas");
    registry.Register<RectTransform>("RectTransform");
    registry.Register<CanvasGroup>("CanvasGroup");
    registry.Register<Image>("Image");
    registry.Register<Text>("Text");
    registry.Register<Button>("Button");
    registry.Register<ToggleGroup>("ToggleGroup");
    registry.Register<Toggle>("Toggle");
    registry.Register<Slider>("Slider");
    registry.Register<EventSystem>("EventSystem");
}

} // namespace Engine::Ui
