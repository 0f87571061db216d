#pragma once
// One UI graphic paired with the alpha it has when fully shown. Overlays keep lists of these
// and fade them together; showing brings each graphic back to its own recorded alpha, so a
// half-transparent decoration stays half-transparent.
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Graphic.h"

namespace Views
{

class FadeableElement
{
public:
    // Records the graphic's current alpha as its shown alpha. The graphic stays the scene's.
    explicit FadeableElement(Engine::Ui::Graphic& element);
    FadeableElement(Engine::Ui::Graphic& element, float defaultAlpha);

    // Fades the alpha to DefaultAlphaValue over `time` seconds of game time after `delay`.
    void Show(float time, float delay, Engine::Tween::Ease ease);
    // Fades the alpha to 0 over `time` seconds of game time, starting now.
    void Hide(float time, Engine::Tween::Ease ease);
    // Alpha 0 now; red, green and blue stay.
    void HideImmediately();
    // Stops a fade still running (the owner is about to fade the graphic another way).
    void StopFade() { _fade.Kill(); }

    // The graphic's alpha when fully shown, 0 to 1.
    float DefaultAlphaValue = 1.0f;
    Engine::Core::Handle<Engine::Ui::Graphic> GraphicElement;

private:
    // A new fade replaces the one still running on this graphic, so a Show right after a Hide
    // is not undone when the older fade ends later.
    void FadeTo(float alpha, float time, float delay, Engine::Tween::Ease ease);

    Engine::Tween::TweenHandle _fade;
};

// Registers the overlay components (defined in views_overlays, see OverlayComponents.h;
// FadeableElement is a plain record and has nothing to register).
void RegisterOverlayComponents(Engine::Core::ComponentRegistry& registry);

} // namespace Views
