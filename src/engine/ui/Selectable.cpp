/*
 * Keeps a widget's interaction state and shows it as a tint on its target graphic. State ranks the
 * stored flags into one value, which picks the colour. A change of that value starts a fade that
 * Update advances, while ApplyStateInstantly skips the fade. Clicks and drags pass on only while
 * the widget is active, enabled and interactable.
 */
#include "engine/ui/Selectable.h"

#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"

#include <algorithm>

namespace Engine::Ui
{

void Selectable::SetInteractable(bool interactable)
{
    _interactable = interactable;
    // Drops the press, so the widget does not come back pressed when it is made interactable
    // again.
    if (!interactable)
        _pressed = false;
    StartTintFade();
}

bool Selectable::IsInteractable() const
{
    return _interactable && CanvasGroup::GroupsAllowInteraction(Object());
}

void Selectable::SetTargetGraphic(Graphic* graphic)
{
    // The old graphic gets a white tint back; otherwise it would keep the last state's colour.
    if (Graphic* old = _targetGraphic.Get())
        old->SetTint(Core::Color::White());
    _targetGraphic = graphic ? graphic->HandleTo(graphic) : Core::Handle<Graphic>{};
    ApplyStateInstantly();
}

ColorBlock Selectable::Colors() const
{
    return {_normalColor, _highlightedColor, _pressedColor, _disabledColor, _fadeDuration};
}

void Selectable::SetColors(const ColorBlock& colors)
{
    _normalColor = colors.Normal;
    _highlightedColor = colors.Highlighted;
    _pressedColor = colors.Pressed;
    _disabledColor = colors.Disabled;
    _fadeDuration = colors.FadeDuration;
    ApplyStateInstantly();
}

SelectionState Selectable::State() const
{
    // The order of the tests is the priority: disabled hides pressed, and pressed hides
    // highlighted.
    if (!IsInteractable())
        return SelectionState::Disabled;
    if (_pressed)
        return SelectionState::Pressed;
    if (_highlighted)
        return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::SetHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    StartTintFade();
}

void Selectable::SetPressed(bool pressed)
{
    // A press is refused while not interactable, but a release is always stored.
    _pressed = pressed && IsInteractable();
    StartTintFade();
}

void Selectable::PointerClick()
{
    if (IsActiveAndEnabled() && IsInteractable())
        OnPointerClick();
}

void Selectable::PointerDrag(glm::vec2 localPoint)
{
    if (IsActiveAndEnabled() && IsInteractable())
        OnPointerDrag(localPoint);
}

Core::Color Selectable::TargetTint() const
{
    switch (State())
    {
    case SelectionState::Highlighted:
        return _highlightedColor;
    case SelectionState::Pressed:
        return _pressedColor;
    case SelectionState::Disabled:
        return _disabledColor;
    case SelectionState::Normal:
        break;
    }
    return _normalColor;
}

void Selectable::ApplyStateInstantly()
{
    _shownState = State();
    _fading = false;
    if (Graphic* g = _targetGraphic.Get())
        g->SetTint(TargetTint());
}

void Selectable::StartTintFade()
{
    // A call during a fade goes on and restarts it from the tint shown at that moment.
    if (State() == _shownState && !_fading)
        return;
    // Recorded before the graphic is checked, so that without a graphic Update does not see a
    // change every frame.
    _shownState = State();
    Graphic* g = _targetGraphic.Get();
    if (!g)
        return;
    // A zero duration ends here, which also keeps Update from dividing by it.
    if (_fadeDuration <= 0.0f || !IsActiveAndEnabled())
    {
        ApplyStateInstantly();
        return;
    }
    _fadeFrom = g->Tint();
    _fadeElapsed = 0.0f;
    _fading = true;
}

void Selectable::Awake()
{
    ApplyStateInstantly();
}

void Selectable::OnEnable()
{
    ApplyStateInstantly();
}

void Selectable::OnDisable()
{
    // Both flags are cleared so that enabling again does not show an old hover or press.
    _highlighted = false;
    _pressed = false;
    ApplyStateInstantly();
}

void Selectable::Update()
{
    // A canvas group above may have changed interactability without telling us.
    if (State() != _shownState)
        StartTintFade();
    if (!_fading)
        return;
    Graphic* g = _targetGraphic.Get();
    if (!g)
    {
        _fading = false;
        return;
    }
    // Real time: menus tint while the game is paused.
    _fadeElapsed += World().Clock().UnscaledDeltaTime();
    const float t = std::clamp(_fadeElapsed / _fadeDuration, 0.0f, 1.0f);
    // The goal colour is read again each frame; 0.05 s into a 0.1 s fade, the tint is halfway.
    g->SetTint(Core::Lerp(_fadeFrom, TargetTint(), t));
    if (t >= 1.0f)
        _fading = false;
}

bool Button::TryClick()
{
    // The result tells the caller whether OnClick was raised.
    if (!IsActiveAndEnabled() || !IsInteractable())
        return false;
    OnClick.Raise();
    return true;
}

} // namespace Engine::Ui
