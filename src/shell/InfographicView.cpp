/*
 * Fades a group of graphics in and out together, keeping one tween slot per graphic. Awake hides
 * them at once and deactivates the object; showing reactivates it, and every change of alpha goes
 * through FadeAll.
 */
#include "shell/InfographicView.h"

#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"

namespace Shell
{

using Engine::Tween::Ease;

void InfographicView::Describe(Engine::Core::TypeSchema<InfographicView>& s)
{
    s.Field("_infographicGraphics", &InfographicView::_infographicGraphics)
        .Operation("ShowInfographics", &InfographicView::Show)
        .Operation("HideInfographics", &InfographicView::Hide);
}

void InfographicView::Awake()
{
    HideInfographics(0.0f, 0.0f, Ease::InSine);
    // The graphics are display only and must not catch clicks meant for what lies beneath them.
    for (auto& handle : _infographicGraphics)
        if (auto* graphic = handle.Get())
            graphic->SetRaycastTarget(false);
    Object().SetActive(false);
}

void InfographicView::Show(float time)
{
    ShowInfographics(time, Ease::InSine);
}

void InfographicView::Hide(float time)
{
    HideInfographics(time, 0.0f, Ease::InSine);
}

void InfographicView::ShowInfographics(float time, Ease ease)
{
    Object().SetActive(true);
    FadeAll(1.0f, time, 0.0f, ease);
}

void InfographicView::HideInfographics(float time, float delay, Ease ease)
{
    // The object stays active after the fade; only Awake deactivates it.
    FadeAll(0.0f, time, delay, ease);
}

void InfographicView::FadeAll(float alpha, float time, float delay, Ease ease)
{
    _fades.resize(_infographicGraphics.size());
    for (std::size_t i = 0; i < _infographicGraphics.size(); ++i)
    {
        // An earlier fade is stopped first, even for an immediate change. Otherwise a hide during
        // a running show would leave two tweens writing the same alpha.
        _fades[i].Kill();
        // Copied by value because the tween's callbacks run long after this loop has ended.
        const Engine::Core::Handle<Engine::Ui::Graphic> handle = _infographicGraphics[i];
        auto* graphic = handle.Get();
        if (!graphic)
            continue;
        // At once: the tween library would show the old alpha for one frame.
        if (time <= 0.0f && delay <= 0.0f)
        {
            graphic->SetAlpha(alpha);
            continue;
        }
        _fades[i] = Engine::Tween::Tweens(World())
                        .ToAlpha(
                            handle, [handle] { return handle->Color(); },
                            [handle](Engine::Core::Color c) { handle->SetColor(c); }, alpha, time)
                        .SetEase(ease)
                        .SetDelay(delay);
    }
}

} // namespace Shell
