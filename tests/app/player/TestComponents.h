#pragma once
// Components of the test player program (storyplayer_test), for content made to test the player.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/ui/Button.h"
#include "shell/AddressablesPreloader.h"

#include <string>

namespace App
{

// Writes "<message>" to the log each time the button's OnClick fires, so a run's trace shows
// exactly when (and how often) a click reached the button's listeners.
class LogOnClick : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<LogOnClick>& s)
    {
        s.Field("button", &LogOnClick::_button).Field("message", &LogOnClick::_message);
    }

    void Awake() override;
    void OnDestroy() override;

    int Clicks() const { return _clicks; }

private:
    Engine::Core::Handle<Engine::Ui::Button> _button;
    std::string _message;
    Engine::Core::Handle<Engine::Ui::Button> _subscribed;
    Engine::Core::SubscriptionId _subscription = 0;
    int _clicks = 0;
};

// Starts the widget's download without the dialog once `frames` frames have run, as a player
// who confirmed at once would, so a headless run shows the download moving.
class DownloadAfterFrames : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<DownloadAfterFrames>& s)
    {
        s.Field("widget", &DownloadAfterFrames::_widget).Field("frames", &DownloadAfterFrames::_frames);
    }
    void Update() override;

private:
    Engine::Core::Handle<Shell::AddressablesPreloader> _widget;
    int _frames = 5;
    bool _started = false;
};

void RegisterTestComponents(Engine::Core::ComponentRegistry& registry);

} // namespace App
