#pragma once
// The common part of buttons, toggles and sliders: an interactable flag and a colour tint
// on a target graphic for the four states. Pointer handling (EventSystem) or game code
// (the gaze buttons) sets highlighted and pressed; the state is disabled whenever the
// selectable is not interactable, which includes a canvas group above it that is not.
// Tint changes fade over fadeDuration seconds of real time (0: at once).
#include "engine/core/Color.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/physics/FieldTypes.h"
#include "engine/ui/Graphic.h"

#include <glm/glm.hpp>

namespace Engine::Ui
{

enum class SelectionState
{
    Normal,
    Highlighted,
    Pressed,
    Disabled,
};

struct ColorBlock
{
    Core::Color Normal = Core::Color::White();
    Core::Color Highlighted{0.96f, 0.96f, 0.96f, 1.0f};
    Core::Color Pressed{0.78f, 0.78f, 0.78f, 1.0f};
    Core::Color Disabled{0.78f, 0.78f, 0.78f, 0.5f};
    float FadeDuration = 0.1f;
};

class Selectable : public Core::Component
{
public:
    bool Interactable() const { return _interactable; }
    void SetInteractable(bool interactable);
    // The flag and every canvas group above allow interaction.
    bool IsInteractable() const;

    Graphic* TargetGraphic() const { return _targetGraphic.Get(); }
    void SetTargetGraphic(Graphic* graphic);
    ColorBlock Colors() const;
    void SetColors(const ColorBlock& colors);

    SelectionState State() const;
    bool IsHighlighted() const { return _highlighted; }
    bool IsPressed() const { return _pressed; }
    void SetHighlighted(bool highlighted);
    void SetPressed(bool pressed);

    // A completed click by a pointer (press and release on it). Only reaches the widget
    // when it is active, enabled and interactable.
    void PointerClick();
    // The pointer moved while pressed on it, at this point of its rect's local plane.
    void PointerDrag(glm::vec2 localPoint);

    // Applies the tint of the current state at once (no fade).
    void ApplyStateInstantly();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

protected:
    Selectable() = default;

    virtual void OnPointerClick() {}
    virtual void OnPointerDrag(glm::vec2 /*localPoint*/) {}

    template <class T> static void DescribeSelectable(Core::TypeSchema<T>& s)
    {
        s.template Field<bool>("interactable", &Selectable::_interactable)
            .template Field<Core::Handle<Graphic>>("targetGraphic", &Selectable::_targetGraphic)
            .template Field<Core::Color>("normalColor", &Selectable::_normalColor)
            .template Field<Core::Color>("highlightedColor", &Selectable::_highlightedColor)
            .template Field<Core::Color>("pressedColor", &Selectable::_pressedColor)
            .template Field<Core::Color>("disabledColor", &Selectable::_disabledColor)
            .template Field<float>("fadeDuration", &Selectable::_fadeDuration);
    }

private:
    Core::Color TargetTint() const;
    void StartTintFade();

    bool _interactable = true;
    Core::Handle<Graphic> _targetGraphic;
    Core::Color _normalColor = ColorBlock{}.Normal;
    Core::Color _highlightedColor = ColorBlock{}.Highlighted;
    Core::Color _pressedColor = ColorBlock{}.Pressed;
    Core::Color _disabledColor = ColorBlock{}.Disabled;
    float _fadeDuration = ColorBlock{}.FadeDuration;

    bool _highlighted = false;
    bool _pressed = false;
    SelectionState _shownState = SelectionState::Normal;
    Core::Color _fadeFrom = Core::Color::White();
    float _fadeElapsed = 0.0f;
    bool _fading = false;
};

} // namespace Engine::Ui
