#pragma once
// --autoplay on the app shell's screens, as a person would use them. On the start screen: the
// chapters of --download fetched one after the other through their widgets (the download
// button, then the dialog's accept, then waiting for the widget's check), then new game
// (accepting the dialog a stored checkpoint brings) or continue, then the notice's button for
// the mode. In the story (--leave-at NODE): when NODE is entered, the in-game menu's button,
// then its return to the start screen. Every press is a tap at the button's middle on the
// screen, through the input state as a real touch arrives, so the event system, the buttons'
// interactable flags and whatever covers them decide what it does, exactly as for a player.
#include "app/PlayerOptions.h"

#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/core/World.h"

#include <glm/glm.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Input
{
class InputState;
}
namespace Engine::Ui
{
class Button;
}
namespace Shell
{
class InitScreenManager;
class AddressablesPreloader;
} // namespace Shell

namespace App
{

struct ShellAutoplaySettings
{
    std::vector<int> Downloads; // chapters, 1-based, in order
    AutoplayStart Start = AutoplayStart::None;
    ViewModeOption Mode = ViewModeOption::Phone;
    // Unscaled seconds a wait for the screen (a button coming up, a dialog opening) may take
    // before the run is given up as stuck; a download may take DownloadSeconds.
    double WaitSeconds = 30.0;
    double DownloadSeconds = 600.0;
    int DownloadAttempts = 3; // a cut download is retried through its retry caption
    std::string LeaveAt;      // the node at which the story is left through the menu
    double LeaveAfter = 1.0;  // unscaled seconds on that node first, as a person reads it
};

class ShellAutoplay
{
public:
    ShellAutoplay(Engine::Core::World& world, Engine::Input::InputState& input,
                  ShellAutoplaySettings settings);
    ShellAutoplay(const ShellAutoplay&) = delete;
    ShellAutoplay& operator=(const ShellAutoplay&) = delete;

    // One frame's work.
    void Update();
    // Everything asked of the start screen is done (or there was no start screen to drive).
    bool Done() const { return _step == Step::Done || _step == Step::Failed; }
    // What was asked cannot be done (continue without a checkpoint, a download that never
    // completes, a button that never comes up); the reason is in the log at error level.
    bool Failed() const { return _step == Step::Failed || _leave == Leave::Failed; }

private:
    enum class Step
    {
        Looking,     // no start screen yet
        Download,    // the chapters of --download, one after the other
        Start,       // new game or continue
        NewGameAsks, // the new-game dialog of a stored checkpoint
        Mode,        // the notice's mode button
        Done,
        Failed,
    };
    enum class Leave
    {
        Waiting,  // for the node
        OpenMenu, // the menu's button
        Return,   // the menu's return to the start screen
        Done,
        Failed,
    };
    enum class DownloadStep
    {
        Press,   // the widget's download button, once its size has arrived
        Confirm, // the dialog's accept
        Running, // until the widget has checked the download
    };

    void Download(Shell::InitScreenManager& screen);
    void StartGame(Shell::InitScreenManager& screen);
    void NewGameDialog(Shell::InitScreenManager& screen);
    void ChooseMode(Shell::InitScreenManager& screen);
    void NextChapter();
    void LeaveStory();
    // Taps the button's middle if it is up (shown and interactable); false while it is not.
    bool Tap(Engine::Ui::Button* button, const std::string& what);
    // The finger down at a window pixel (lifted the next frame), in the trace.
    bool TouchAt(glm::vec2 at, const std::string& what);
    // A button of the menu: a screen button, or a gazeable one in the world, tapped where it is
    // seen (a phone-mode tap selects what lies under it).
    bool TapAny(Engine::Core::Component* button, const std::string& what);
    void Enter(Step step);
    void Fail(const std::string& reason);
    // True (and the run failed) once the current wait has lasted longer than `seconds`.
    bool WaitedTooLong(double seconds, const std::string& what);
    double Now() const;

    Engine::Core::World& _world;
    Engine::Input::InputState& _input;
    ShellAutoplaySettings _settings;

    Step _step = Step::Looking;
    Leave _leave = Leave::Waiting;
    double _leaveSince = -1.0; // when the node was entered, then when the current wait began
    double _since = 0.0;       // when the current wait began (unscaled)
    bool _fingerDown = false;
    glm::vec2 _fingerAt{0.0f};

    std::size_t _chapterAt = 0;
    DownloadStep _downloadStep = DownloadStep::Press;
    int _attempts = 0;
    Engine::Core::Handle<Shell::AddressablesPreloader> _widget;
    // Set by the widget's DownloadFinished (1: nothing left to download, 0: something is).
    std::shared_ptr<int> _finished;
    Engine::Core::SubscriptionId _finishedSubscription = 0;
};

} // namespace App
