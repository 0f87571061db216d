/*
 * Turns the video surface and the HUD to the heading of the player view's object, hiding the turn
 * behind a fade to black. A click on either button runs StartTimer, which starts the fade and
 * schedules ResetView by name; with _useTimer set it first runs a countdown with a prompt and a
 * blinking indicator. ResetView does the turning, then removes the prompt and fades the picture
 * back in. Parts are held as handles and tested before use, so one that is not set is skipped.
 * They have to be set before Awake and Start, which prepare the prompt and subscribe to the
 * buttons.
 */
#include "views/overlays/ResetCameraView.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/lang/TextTable.h"
#include "views/overlays/GraphicFade.h"

namespace Views
{

using Engine::Core::Handle;

namespace
{

// Null gives an empty handle, so optional parts can be left out of Parts.
template <class T> Handle<T> HandleOf(T* component)
{
    return component ? component->HandleTo(component) : Handle<T>();
}

Handle<Engine::Core::Component> AnyHandle(Engine::Core::Component* component)
{
    return component ? component->SelfHandle() : Handle<Engine::Core::Component>();
}

constexpr float PromptShowTime = 0.25f;
constexpr float PromptHideTime = 0.5f;
// Matches the default _fadeTimer of 0.33, so ResetView runs just as the picture has gone black. If
// one of the two changes, the other should follow, or the turn becomes visible.
constexpr float ButtonFadeTime = 0.33f;
constexpr float FadeBackTime = 0.5f;

} // namespace

void ResetCameraView::Describe(Engine::Core::TypeSchema<ResetCameraView>& s)
{
    // ResetView, ShowTimerObject and HideTimerObject are also passed as strings to Invoke,
    // InvokeRepeating and CancelInvoke below, so a rename has to cover both places.
    s.Field("_resetButton", &ResetCameraView::_resetButton)
        .Field("_backResetButton", &ResetCameraView::_backResetButton)
        .Field("_timerObject", &ResetCameraView::_timerObject)
        .Field("_resettingViewTransform", &ResetCameraView::_resettingViewTransform)
        .Field("_playerView", &ResetCameraView::_playerView)
        .Field("_hudTransform", &ResetCameraView::_hudTransform)
        .Field("_resetText", &ResetCameraView::_resetText)
        .Field("_videoFadeHandler", &ResetCameraView::_videoFadeHandler)
        .Field("_timeInterval", &ResetCameraView::_timeInterval)
        .Field("_hideTimer", &ResetCameraView::_hideTimer)
        .Field("_timer", &ResetCameraView::_timer)
        .Field("_fadeTimer", &ResetCameraView::_fadeTimer)
        .Field("_useTimer", &ResetCameraView::_useTimer)
        .Field("_surfaceHeadingOffset", &ResetCameraView::_surfaceHeadingOffset)
        .Operation("ResetView", &ResetCameraView::ResetView)
        .Operation("StartTimer", &ResetCameraView::StartTimer)
        .Operation("ShowTimerObject", &ResetCameraView::ShowTimerObject)
        .Operation("HideTimerObject", &ResetCameraView::HideTimerObject);
}

void ResetCameraView::SetParts(const Parts& parts)
{
    _resetButton = HandleOf(parts.ResetButton);
    _backResetButton = HandleOf(parts.BackResetButton);
    _timerObject = AnyHandle(parts.TimerObject);
    _resettingViewTransform = AnyHandle(parts.ResettingView);
    _playerView = AnyHandle(parts.PlayerView);
    _hudTransform = AnyHandle(parts.Hud);
    _resetText = HandleOf(parts.ResetText);
    _videoFadeHandler = HandleOf(parts.VideoFadeHandler);
}

Engine::Core::GameObject* ResetCameraView::ObjectOf(const Handle<Engine::Core::Component>& c)
{
    Engine::Core::Component* component = c.Get();
    return component ? &component->Object() : nullptr;
}

void ResetCameraView::Awake()
{
    if (Engine::Ui::Text* prompt = _resetText.Get())
    {
        // Alpha 0 lets the first countdown fade the prompt in from nothing; StartTimer makes the
        // object active again.
        prompt->SetAlpha(0.0f);
        prompt->Object().SetActive(false);
    }
}

void ResetCameraView::Start()
{
    for (const Handle<Interaction::GazeableUiButton>& gazeable : {_resetButton, _backResetButton})
        if (Interaction::GazeableUiButton* button = gazeable.Get())
            if (Engine::Ui::Button* clickable = button->Button())
            {
                // The callback captures a handle instead of this, so a click that comes after the
                // component is gone does nothing.
                Handle<ResetCameraView> self = HandleTo(this);
                const Engine::Core::SubscriptionId id = clickable->OnClick.Subscribe(
                    [self]
                    {
                        if (ResetCameraView* view = self.Get())
                            view->StartTimer();
                    });
                // Unsubscribing needs both the button and the id, so they are kept as a pair for
                // OnDestroy.
                _listeners.push_back({clickable->HandleTo(clickable), id});
            }
    Invoke("ResetView", SceneStartResetDelay);
}

void ResetCameraView::OnDestroy()
{
    // A button destroyed before this component gives a null handle and is passed over.
    for (const Listener& listener : _listeners)
        if (Engine::Ui::Button* button = listener.Button.Get())
            button->OnClick.Unsubscribe(listener.Id);
    _listeners.clear();
}

void ResetCameraView::SetTimerObjectActive(bool active)
{
    if (Engine::Core::GameObject* indicator = ObjectOf(_timerObject))
        indicator->SetActive(active);
}

void ResetCameraView::StartTimer()
{
    Timeline::VideoFadeHandler* fade = _videoFadeHandler.Get();
    if (_useTimer)
    {
        Engine::Core::Log::Debug("ResetCameraView: view reset in " + std::to_string(_timer) + " s");
        if (Engine::Ui::Text* prompt = _resetText.Get())
        {
            prompt->Object().SetActive(true);
            FadeGraphic(*prompt, 1.0f, PromptShowTime);
            prompt->SetText(Engine::Lang::Translate(World(), ResetPrompt));
        }
        SetTimerObjectActive(false);
        // The fade waits for half the countdown and fills the other half. With _timer at 5 it
        // starts at 2.5 s and is fully black at 5 s, when ResetView is due.
        if (fade)
            fade->FadeToBlack(_timer * 0.5f, _timer * 0.5f);
        Invoke("ResetView", _timer);
        // With the defaults the indicator comes on at 0, 1, 2 s and so on, and each
        // ShowTimerObject schedules its hiding 0.5 s later, which makes it blink. Keep _hideTimer
        // below _timeInterval, or the off phase is lost.
        InvokeRepeating("ShowTimerObject", 0.0f, _timeInterval);
        return;
    }
    Engine::Core::Log::Debug("ResetCameraView: view reset");
    if (fade)
        fade->FadeToBlack(ButtonFadeTime, 0.0f);
    Invoke("ResetView", _fadeTimer);
}

void ResetCameraView::ShowTimerObject()
{
    SetTimerObjectActive(true);
    Invoke("HideTimerObject", _hideTimer);
}

void ResetCameraView::HideTimerObject()
{
    SetTimerObjectActive(false);
}

void ResetCameraView::ResetView()
{
    Engine::Core::GameObject* camera = ObjectOf(_playerView);
    if (camera)
    {
        const glm::vec3 euler = camera->Transform().EulerAngles();
        // The surface takes only the heading, so it stays upright: a view at yaw 30 with the
        // default offset of 90 puts it at yaw 120. The HUD below copies all three angles, without
        // the offset.
        if (Engine::Core::GameObject* surface = ObjectOf(_resettingViewTransform))
            surface->Transform().SetEulerAngles(glm::vec3(0.0f, euler.y + _surfaceHeadingOffset, 0.0f));
        if (Engine::Core::GameObject* hud = ObjectOf(_hudTransform))
            hud->Transform().SetEulerAngles(euler);
        Engine::Core::Log::Debug("ResetCameraView: view recentred on heading " + std::to_string(euler.y));
    }
    else
        Engine::Core::Log::Error("ResetCameraView on " + Object().Path() +
                                 " has no player view to recentre on");
    // This part and the fade at the end run even without a player view, so a failed reset does not
    // leave the screen black.
    if (Engine::Ui::Text* prompt = _resetText.Get())
    {
        Handle<Engine::Ui::Text> target = _resetText;
        // The object is switched off only when the fade completes; doing it at once would cut the
        // fade short.
        FadeGraphic(*prompt, 0.0f, PromptHideTime)
            .OnComplete(
                [target]
                {
                    if (Engine::Ui::Text* shown = target.Get())
                        shown->Object().SetActive(false);
                });
    }
    if (_useTimer)
    {
        // The repeating call has no end of its own and would go on blinking after the countdown.
        CancelInvoke("ShowTimerObject");
        SetTimerObjectActive(true);
    }
    if (Timeline::VideoFadeHandler* fade = _videoFadeHandler.Get())
        fade->FadeToTransparent(FadeBackTime, 0.0f);
}

} // namespace Views
