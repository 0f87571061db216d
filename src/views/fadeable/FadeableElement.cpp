/*
 * Fades one graphic between 0 and its recorded alpha, holding at most one running fade for it.
 * Show and Hide both go through FadeTo, which ends the previous fade first; a graphic that no
 * longer exists is passed over.
 */
#include "views/fadeable/FadeableElement.h"

#include "engine/tween/TweenManager.h"

#include <algorithm>

namespace Views
{

// A graphic standing at alpha 0.5 now will be shown at 0.5 later, so construct this before
// anything hides the graphic.
FadeableElement::FadeableElement(Engine::Ui::Graphic& element) : FadeableElement(element, element.Alpha()) {}

FadeableElement::FadeableElement(Engine::Ui::Graphic& element, float defaultAlpha)
    : DefaultAlphaValue(defaultAlpha), GraphicElement(element.HandleTo(&element))
{
}

void FadeableElement::Show(float time, float delay, Engine::Tween::Ease ease)
{
    FadeTo(DefaultAlphaValue, time, delay, ease);
}

void FadeableElement::Hide(float time, Engine::Tween::Ease ease)
{
    FadeTo(0.0f, time, 0.0f, ease);
}

void FadeableElement::HideImmediately()
{
    _fade.Kill();
    if (Engine::Ui::Graphic* graphic = GraphicElement.Get())
        graphic->SetAlpha(0.0f);
}

void FadeableElement::FadeTo(float alpha, float time, float delay, Engine::Tween::Ease ease)
{
    _fade.Kill();
    Engine::Ui::Graphic* graphic = GraphicElement.Get();
    if (!graphic)
        return;
    // Needs both to be zero: a zero-length fade with a delay still goes through a tween, so the
    // change waits for its delay.
    if (time <= 0.0f && delay <= 0.0f)
    {
        graphic->SetAlpha(alpha);
        return;
    }
    Engine::Core::Handle<Engine::Ui::Graphic> target = GraphicElement;
    _fade =
        Engine::Tween::Tweens(graphic->World())
            .ToAlpha(
                target, [target] { return target.Get()->Color(); },
                [target](Engine::Core::Color c) { target.Get()->SetColor(c); }, alpha, std::max(time, 0.0f))
            .SetEase(ease)
            .SetDelay(delay);
}

} // namespace Views
