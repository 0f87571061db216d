/*
 * Lets content log a button's clicks and start a download after a set number of frames, once
 * RegisterTestComponents has made both components known by name.
 */
#include "app/player/TestComponents.h"

#include "engine/core/Log.h"

namespace App
{

void LogOnClick::Awake()
{
    Engine::Ui::Button* button = _button.Get();
    if (!button)
    {
        Engine::Core::Log::Error("LogOnClick on " + Object().Path() + " has no button to listen to");
        return;
    }
    if (_message.empty())
        _message = "Clicked " + button->Object().Path();
    // The callback holds a handle instead of `this`, so a click after this component is gone does
    // nothing.
    auto self = HandleTo(this);
    _subscription = button->OnClick.Subscribe(
        [self]
        {
            if (LogOnClick* me = self.Get())
            {
                ++me->_clicks;
                Engine::Core::Log::Info(me->_message);
            }
        });
    _subscribed = _button;
}

void LogOnClick::OnDestroy()
{
    if (Engine::Ui::Button* button = _subscribed.Get())
        button->OnClick.Unsubscribe(_subscription);
    _subscribed = {};
}

void DownloadAfterFrames::Update()
{
    // Counts down before comparing: 5 starts the download in the fifth Update, 0 or less in the
    // first.
    if (_started || --_frames > 0)
        return;
    _started = true;
    if (auto* widget = _widget.Get())
        widget->DownloadInAdvance();
    else
        Engine::Core::Log::Error("DownloadAfterFrames on " + Object().Path() + " has no widget");
}

void RegisterTestComponents(Engine::Core::ComponentRegistry& registry)
{
    registry.Register<LogOnClick>("LogOnClick");
    registry.Register<DownloadAfterFrames>("DownloadAfterFrames");
}

} // namespace App
