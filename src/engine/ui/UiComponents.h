#pragma once
// Registers the UI component types with their authored fields:
//   "Canvas"        renderMode, pixelsPerUnit, sortingOrder, referenceResolution, matchWidthOrHeight
//   "RectTransform" anchorMin, anchorMax, anchoredPosition, sizeDelta, pivot
//   "CanvasGroup"   alpha, interactable, blocksRaycasts, ignoreParentGroups
//   "Image"         color, raycastTarget, sprite, spriteRect, fillMethod, fillOrigin,
//                   fillAmount, fillClockwise, preserveAspect
//   "Text"          color, raycastTarget, text, font, fontSize, horizontalAlignment,
//                   verticalAlignment, lineSpacing, wrap
//   "Button"        interactable, targetGraphic, normalColor, highlightedColor,
//                   pressedColor, disabledColor, fadeDuration   (operation Click)
//   "Toggle"        the selectable fields, isOn, group, graphic (SetIsOn, Click)
//   "ToggleGroup"   allowSwitchOff (SetAllTogglesOff)
//   "Slider"        the selectable fields, minValue, maxValue, value, wholeNumbers,
//                   direction, fillRect, handleRect (SetValue)
//   "EventSystem"   maxRayDistance
// Enumerations are authored as integers (see the headers).
#include "engine/core/Registry.h"

namespace Engine::Ui
{

void RegisterUiComponents(Core::ComponentRegistry& registry);

} // namespace Engine::Ui
