/*
 * Puts a question on the panel and moves the panel, its countdown and the surrounding HUD between
 * the shown and hidden states. Init sets the text and then goes through ShowPanel, the one place
 * where countdown, head tracking, fade sequence and HUD are switched together. Starting the
 * countdown is a separate call, so a question can stand without one. The two sequence handles are
 * the shared state of the animations: each show or hide ends what they hold before it builds its
 * own.
 */
#include "views/decisions/QuestionUIView.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"

namespace Views
{

using Engine::Core::Handle;
using Engine::Ui::Graphic;

void QuestionUIView::Describe(Engine::Core::TypeSchema<QuestionUIView>& s)
{
    s.Field("_timerUIView", &QuestionUIView::_timerUIView)
        .Field("_mainText", &QuestionUIView::_mainText)
        .Field("_hudView", &QuestionUIView::_hudView)
        .Field("_backgroundImage", &QuestionUIView::_backgroundImage)
        .Field("_upperAccentImage", &QuestionUIView::_upperAccentImage)
        .Field("_glowImage", &QuestionUIView::_glowImage)
        .Field("_animationTime", &QuestionUIView::_animationTime)
        .Field("_trackingHud", &QuestionUIView::_trackingHud)
        .Operation("Init", &QuestionUIView::Init)
        .Operation("StartTimer", &QuestionUIView::StartTimer)
        .Operation("StopTimer", &QuestionUIView::StopTimer)
        .Operation("ShowPanel", &QuestionUIView::ShowPanel);
}

void QuestionUIView::Start()
{
    SetupSequence();
}

// Shows the panel but starts no countdown: the number on it stays as it was until StartTimer is
// called. An empty text is shown as it is.
void QuestionUIView::Init(std::string text)
{
    if (Engine::Ui::Text* label = _mainText.Get())
        label->SetText(std::move(text));
    ShowPanel(true);
    if (TimerUIView* timer = _timerUIView.Get())
        timer->SetVisibility(true);
}

void QuestionUIView::StartTimer(int time)
{
    if (TimerUIView* timer = _timerUIView.Get())
        timer->StartTimer(time);
}

void QuestionUIView::StopTimer()
{
    if (TimerUIView* timer = _timerUIView.Get())
        timer->StopTimer();
}

// Must come after Init, which starts fading the countdown in; called earlier, it would be undone
// by that fade. The graphics go at once, while the ticking sound still takes its short fade-out.
void QuestionUIView::HideTimer()
{
    if (TimerUIView* timer = _timerUIView.Get())
    {
        timer->StopTimer();
        timer->FadeOutImmediately();
    }
}

void QuestionUIView::ShowPanel(bool val)
{
    Engine::Core::Log::Debug(val ? "QuestionUIView: shows the question panel"
                                 : "QuestionUIView: hides the question panel");
    if (TimerUIView* timer = _timerUIView.Get())
        timer->SetVisibility(val);
    if (TrackingHUD* tracking = _trackingHud.Get())
        tracking->PauseTracking(val);
    if (val)
        ShowAnimation();
    else
        HideAnimation();
    // The HUD gets the opposite of the panel's state: an open panel passes false here, a closed
    // one true.
    if (HUDView* hud = _hudView.Get())
        hud->SetHUDGazeableStatus(!val);
}

void QuestionUIView::SetupSequence()
{
    // Image and text handles are converted to graphic handles so that one list serves all four.
    // Fields left empty in the scene are skipped.
    for (const Handle<Graphic>& graphic :
         {Handle<Graphic>(_backgroundImage), Handle<Graphic>(_upperAccentImage), Handle<Graphic>(_glowImage),
          Handle<Graphic>(_mainText)})
        if (graphic)
            Alpha(graphic, 0.0f, 0.0f);
}

// Both lambdas hold their own copy of the handle, because they run on later frames when the
// caller's reference may be gone.
Engine::Tween::TweenHandle QuestionUIView::Alpha(const Handle<Graphic>& graphic, float alpha, float time)
{
    return Engine::Tween::Tweens(World()).ToAlpha(
        graphic, [graphic] { return graphic->Color(); },
        [graphic](Engine::Core::Color c) { graphic->SetColor(c); }, alpha, time);
}

// A fresh sequence for every show and hide; the one still running in the other direction
// is stopped so that its later stages cannot undo this one.
void QuestionUIView::ShowAnimation()
{
    _panelHideSequence.Kill();
    // The same direction is stopped too, so showing twice does not leave two sequences driving the
    // same graphics.
    _panelShowSequence.Kill();
    const float t = _animationTime;
    // With the default _animationTime of 0.3 the background fades from 0 to 0.3 s, accent and glow
    // from 0.3 to 0.6 s, and the text from 0.6 to 0.9 s. A missing graphic leaves its stage empty
    // without moving the later ones.
    auto sequence = Engine::Tween::Tweens(World()).Sequence();
    if (_backgroundImage)
        sequence.Insert(0.0f, Alpha(_backgroundImage, 1.0f, t));
    if (_upperAccentImage)
        sequence.Insert(t, Alpha(_upperAccentImage, 1.0f, t));
    if (_glowImage)
        sequence.Insert(t, Alpha(_glowImage, 1.0f, t));
    if (_mainText)
        sequence.Insert(2.0f * t, Alpha(_mainText, 1.0f, t));
    _panelShowSequence = sequence;
}

void QuestionUIView::HideAnimation()
{
    _panelShowSequence.Kill();
    _panelHideSequence.Kill();
    const float t = _animationTime;
    auto sequence = Engine::Tween::Tweens(World()).Sequence();
    if (_mainText)
        sequence.Insert(0.0f, Alpha(_mainText, 0.0f, t));
    if (_upperAccentImage)
        sequence.Insert(t, Alpha(_upperAccentImage, 0.0f, t));
    if (_glowImage)
        sequence.Insert(t, Alpha(_glowImage, 0.0f, t));
    if (_backgroundImage)
        sequence.Insert(2.0f * t, Alpha(_backgroundImage, 0.0f, t));
    _panelHideSequence = sequence;
}

} // namespace Views
