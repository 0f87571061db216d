/*
 * Plays the start screen and the in-game menu as a person would, by sending touches at the middle
 * of the buttons the scene wired up. Update runs once a frame and moves one of two state machines:
 * _step covers downloads, start and view mode, and once it is done _leave covers the return from a
 * story node. A touch begins in one Update and ends in the next, so a step taps at most once and
 * later frames read the outcome from the screen's state. Components are looked up afresh each
 * frame because scenes can be replaced. Each wait has a start time, and most have a limit after
 * which the autoplay logs an error and stops.
 */
#include "app/ShellAutoplay.h"

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/input/InputState.h"
#include "engine/render/View.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Toggle.h"
#include "interaction/GazeableButtons.h"
#include "shell/AddressablesPreloader.h"
#include "shell/InitScreenManager.h"
#include "shell/MenuView.h"
#include "shell/ModalPopupPanelView.h"
#include "story/state_machine/StateRunnerMono.h"

#include <cstdio>
#include <typeindex>

namespace App
{

using namespace Engine;

namespace
{
// Far from any finger a platform reports, and from the decision autoplay's.
constexpr std::int64_t ShellFinger = (std::int64_t{1} << 30) + 2;

// Gives the first match in the order of the world's scenes, or null. Callers use the pointer
// within the same Update and do not keep it.
template <class T> T* FindInScenes(const Core::World& world)
{
    for (Core::Scene* scene : world.Scenes())
        if (T* found = scene->FindComponent<T>())
            return found;
    return nullptr;
}

// The authored settings are read as the scene gave them, through the component's schema: the
// autoplay presses the buttons the scene wired, not ones it guesses.
Core::Value FieldValue(const Core::Component& component, std::string_view field)
{
    // typeid on a reference gives the object's real class, so the schema found is that of the
    // derived component even though the parameter is the base. An unregistered class or unknown
    // field gives an empty Value.
    const Core::TypeInfo* type = Core::ComponentRegistry::Instance().Find(std::type_index(typeid(component)));
    const Core::FieldInfo* info = type ? type->FindField(field) : nullptr;
    return info ? info->Get(component) : Core::Value{};
}

// A missing field, a value of another kind, an empty reference and a component of another class
// all come back as null, so callers have one case to handle.
template <class T> T* FieldComponent(const Core::Component& component, std::string_view field)
{
    const Core::Value value = FieldValue(component, field);
    return value.Kind() == Core::ValueKind::Component ? dynamic_cast<T*>(value.AsComponent().Get()) : nullptr;
}

// The same lookup for entry i of a list field; an index past the end gives null too.
template <class T>
T* FieldListComponent(const Core::Component& component, std::string_view field, std::size_t i)
{
    const Core::Value value = FieldValue(component, field);
    if (value.Kind() != Core::ValueKind::List || i >= value.AsList().size())
        return nullptr;
    const Core::Value& item = value.AsList()[i];
    return item.Kind() == Core::ValueKind::Component ? dynamic_cast<T*>(item.AsComponent().Get()) : nullptr;
}

// Starts at the object itself and keeps overwriting the result on the way up, so with nested
// canvases the outermost one wins. Null when there is none.
Ui::Canvas* RootCanvas(Core::GameObject& object)
{
    Ui::Canvas* root = nullptr;
    for (Core::GameObject* go = &object; go; go = go->Parent())
        if (auto* canvas = go->GetComponent<Ui::Canvas>())
            root = canvas;
    return root;
}

std::string ChapterName(int chapter)
{
    return "chapter " + std::to_string(chapter);
}
} // namespace

ShellAutoplay::ShellAutoplay(Core::World& world, Input::InputState& input, ShellAutoplaySettings settings)
    : _world(world), _input(input), _settings(std::move(settings))
{
    // Reads _settings, since the parameter has been moved from. With nothing to do on the start
    // screen, Update goes straight to LeaveStory.
    if (_settings.Downloads.empty() && _settings.Start == AutoplayStart::None)
        _step = Step::Done;
    if (_settings.LeaveAt.empty())
        _leave = Leave::Done;
}

// All waits in this file are measured on this one clock, so the stored start times can be compared
// with it directly.
double ShellAutoplay::Now() const
{
    return _world.Clock().UnscaledTime();
}

// Changes the step and restarts its time limit together. Done and Failed are set directly, as
// nothing is waited for in them.
void ShellAutoplay::Enter(Step step)
{
    _step = step;
    _since = Now();
}

// Final: Update returns early in this state, so the return from the story is not attempted either.
void ShellAutoplay::Fail(const std::string& reason)
{
    Core::Log::Error("autoplay: " + reason);
    _step = Step::Failed;
}

// False while there is time left. With a limit of 20 and _since at 5.0 it fails the autoplay once
// the clock reads 25.0, and the reason ends in "after 20 s".
bool ShellAutoplay::WaitedTooLong(double seconds, const std::string& what)
{
    if (Now() - _since < seconds)
        return false;
    char text[64];
    std::snprintf(text, sizeof text, " after %.0f s", seconds);
    Fail(what + text);
    return true;
}

void ShellAutoplay::Update()
{
    // Stands before the tests for Failed and Done because the tap that finishes the last step sets
    // Done at once, and its finger still has to be lifted.
    if (_fingerDown)
    {
        // The tap ends a frame after it began, and the next one waits a frame more: a finger
        // lifted and put down in one frame would be neither.
        _input.TouchEvent(ShellFinger, Input::TouchPhase::Ended, _fingerAt);
        _fingerDown = false;
        return;
    }
    if (_step == Step::Failed)
        return;
    if (_step == Step::Done)
    {
        LeaveStory();
        return;
    }
    // Also required by the step methods, which use Flow() without testing it again.
    auto* screen = FindInScenes<Shell::InitScreenManager>(_world);
    if (!screen || !screen->Flow())
    {
        if (_step != Step::Looking)
        {
            // The start screen went (its scene was replaced) before the autoplay was through.
            Fail("the start screen closed before the autoplay was done with it");
            return;
        }
        // A story opened straight into its main scene has no start screen to drive.
        if (FindInScenes<StateMachine::StateRunnerMono>(_world))
        {
            Core::Log::Info("autoplay: no start screen to drive; --start and --download are not used");
            _step = Step::Done;
        }
        // Neither a start screen nor a story is there yet: look again next frame, with no time
        // limit.
        return;
    }
    // Runs once, when the screen is first found, and falls through to the switch so that the first
    // step starts in the same frame.
    if (_step == Step::Looking)
    {
        Core::Log::Info("autoplay: on the start screen");
        _chapterAt = 0;
        _downloadStep = DownloadStep::Press;
        _attempts = 0;
        Enter(_settings.Downloads.empty() ? Step::Start : Step::Download);
    }
    switch (_step)
    {
    case Step::Download:
        Download(*screen);
        break;
    case Step::Start:
        StartGame(*screen);
        break;
    case Step::NewGameAsks:
        NewGameDialog(*screen);
        break;
    case Step::Mode:
        ChooseMode(*screen);
        break;
    // Not reached: Looking was left just above, and the other two returned earlier.
    case Step::Looking:
    case Step::Done:
    case Step::Failed:
        break;
    }
}

// Takes one chapter through Press, Confirm and Running, going back to Press when the download ends
// incomplete. _chapterAt must be a valid index; NextChapter leaves this step when the list is used
// up.
void ShellAutoplay::Download(Shell::InitScreenManager& screen)
{
    const int chapter = _settings.Downloads[_chapterAt];
    const std::string name = ChapterName(chapter);
    // Chapters count from 1 and the list from 0, so chapter 2 uses entry 1.
    auto* widget = FieldListComponent<Shell::AddressablesPreloader>(screen, "_addressablesPreloaders",
                                                                    static_cast<std::size_t>(chapter - 1));
    if (!widget)
    {
        Fail("the start screen has no download widget for " + name);
        return;
    }
    auto* button = FieldComponent<Ui::Button>(*widget, "_downloadButton");
    switch (_downloadStep)
    {
    case DownloadStep::Press:
    {
        // Fully in the cache already: the widget shows its check mark and offers nothing.
        auto* check = FieldComponent<Ui::Toggle>(*widget, "_downloadedToggle");
        // Without a toggle the chapter counts as not downloaded, and the button is pressed.
        if (check && check->IsOn() && !widget->IsDownloading())
        {
            Core::Log::Info("autoplay: " + name + " (" + widget->Label() + ") is downloaded already");
            NextChapter();
            return;
        }
        if (Tap(button, name + "'s download button"))
        {
            _downloadStep = DownloadStep::Confirm;
            // _step stays Download, so only the wait is restarted, not the step.
            _since = Now();
        }
        else
            WaitedTooLong(_settings.WaitSeconds, name + "'s download button never came up");
        return;
    }
    case DownloadStep::Confirm:
    {
        auto* dialog = FieldComponent<Shell::ModalPopupPanelView>(*widget, "_modalPopupPanel");
        if (!dialog)
        {
            Fail(name + "'s widget has no confirmation dialog");
            return;
        }
        if (!dialog->Panel().IsShown())
        {
            WaitedTooLong(_settings.WaitSeconds, name + "'s confirmation dialog never opened");
            return;
        }
        // Done once per chapter and before the accept button is tapped, so that a download that
        // ends quickly is not missed. The value is -1 while running, 0 for incomplete and 1 for
        // complete; a second attempt uses the same subscription.
        if (!_finished)
        {
            _finished = std::make_shared<int>(-1);
            // The callback holds only a weak reference: if it fires after NextChapter has dropped
            // the result, or after this object is gone, it does nothing.
            std::weak_ptr<int> result = _finished;
            _finishedSubscription = widget->DownloadFinished().Subscribe(
                [result](bool complete)
                {
                    if (auto r = result.lock())
                        *r = complete ? 1 : 0;
                });
            // Remembers which widget holds the subscription, so that NextChapter can end it there
            // if the widget still exists.
            _widget = widget->HandleTo(widget);
        }
        if (Tap(FieldComponent<Ui::Button>(*dialog, "_acceptButton"), name + "'s confirmation"))
        {
            ++_attempts;
            Core::Log::Info("autoplay: downloading " + name + " (" + widget->Label() + ")" +
                            (_attempts > 1 ? ", attempt " + std::to_string(_attempts) : std::string()));
            _downloadStep = DownloadStep::Running;
            _since = Now();
        }
        else
            WaitedTooLong(_settings.WaitSeconds, name + "'s confirmation could not be pressed");
        return;
    }
    case DownloadStep::Running:
        // _finished is set here, because Running can be entered only through Confirm.
        if (*_finished == 1)
        {
            Core::Log::Info("autoplay: " + name + " (" + widget->Label() + ") downloaded");
            NextChapter();
            return;
        }
        if (*_finished == 0)
        {
            // The widget shows its retry caption: a person presses the button again.
            *_finished = -1;
            // Attempts count the accepted dialogs, the first included: with a limit of 3, the
            // third incomplete download ends the autoplay.
            if (_attempts >= _settings.DownloadAttempts)
            {
                Fail(name + " is still incomplete after " + std::to_string(_attempts) + " downloads");
                return;
            }
            Core::Log::Info("autoplay: " + name + " is incomplete; downloading it again");
            _downloadStep = DownloadStep::Press;
            _since = Now();
            return;
        }
        // The limit applies to each attempt, since the accept tap restarted _since.
        WaitedTooLong(_settings.DownloadSeconds, name + "'s download did not end");
        return;
    }
}

// Goes from Waiting through OpenMenu and Return to Done. Failures here end _leave, while one
// raised by a tap sets _step to Failed and stops Update altogether.
void ShellAutoplay::LeaveStory()
{
    if (_leave == Leave::Done || _leave == Leave::Failed)
        return;
    auto* menu = FindInScenes<Shell::MenuView>(_world);
    if (_leave == Leave::Waiting)
    {
        auto* driver = FindInScenes<StateMachine::StateRunnerMono>(_world);
        const StateMachine::NodePtr current =
            driver && driver->Runner() ? driver->Runner()->CurrentNode() : StateMachine::NodePtr{};
        // The stay must be unbroken: on any other node the start time goes back to -1, which marks
        // "not there". With LeaveAfter at 1, a node entered at 12.0 is left at 13.0.
        if (!current || current->Name() != _settings.LeaveAt)
        {
            _leaveSince = -1.0;
            return;
        }
        if (_leaveSince < 0.0)
            _leaveSince = Now();
        if (Now() - _leaveSince < _settings.LeaveAfter)
            return;
        // A story without a menu fails at once, because there is nothing to press.
        if (!menu)
        {
            Core::Log::Error("autoplay: " + _settings.LeaveAt + " has no in-game menu to leave the story by");
            _leave = Leave::Failed;
            return;
        }
        Core::Log::Info("autoplay: leaves the story at " + _settings.LeaveAt + " through the menu");
        _leave = Leave::OpenMenu;
        // From here on _leaveSince times the current menu step instead of the stay at the node.
        // The code runs on, so the menu's button can be tapped in this same frame.
        _leaveSince = Now();
    }
    // The counterpart of WaitedTooLong for the menu: it measures from _leaveSince and fails
    // _leave.
    const auto stuck = [&](const std::string& what)
    {
        if (Now() - _leaveSince < _settings.WaitSeconds)
            return;
        Core::Log::Error("autoplay: " + what);
        _leave = Leave::Failed;
    };
    if (!menu)
    {
        // The scene went: the return has replaced it, or something else did.
        if (_leave == Leave::Return)
            _leave = Leave::Done;
        else
            stuck("the in-game menu went before it could be opened");
        return;
    }
    if (_leave == Leave::OpenMenu)
    {
        // The menu's own state confirms the tap. The wait starts anew for the second button.
        if (menu->Flow().State() == Shell::MenuState::Open)
        {
            _leave = Leave::Return;
            _leaveSince = Now();
            return;
        }
        auto* opener = FieldComponent<Shell::MenuOpener>(*menu, "_menuButton");
        if (!(opener && Tap(FieldComponent<Ui::Button>(*opener, "_button"), "the menu's button")))
            stuck("the menu's button never came up");
        // Pressed: the next frames show whether the menu opened.
        return;
    }
    // The return has begun, which is enough; the scene need not be replaced yet.
    if (menu->Flow().State() == Shell::MenuState::Returning)
    {
        Core::Log::Info("autoplay: back to the start screen");
        _leave = Leave::Done;
        return;
    }
    // Asks for a plain Component because the button may be a screen button or a gazeable one;
    // TapAny tells them apart.
    if (!TapAny(FieldComponent<Core::Component>(*menu, "_returnToMenuButton._gazeableUiButton"),
                "the menu's return to the start screen"))
        stuck("the menu's return to the start screen never came up");
}

void ShellAutoplay::NextChapter()
{
    // Must run before the handle and the subscription id are cleared below. A chapter that was
    // downloaded already has no subscription, and its id is 0.
    if (auto* widget = _widget.Get(); widget && _finishedSubscription)
        widget->DownloadFinished().Unsubscribe(_finishedSubscription);
    _finishedSubscription = 0;
    // Also silences a callback that could not be unsubscribed, since its weak reference now finds
    // nothing.
    _finished.reset();
    _widget = {};
    _attempts = 0;
    _downloadStep = DownloadStep::Press;
    ++_chapterAt;
    if (_chapterAt < _settings.Downloads.size())
    {
        // The next chapter gets a full wait for its button, though the step stays Download.
        _since = Now();
        return;
    }
    if (_settings.Start == AutoplayStart::None)
    {
        Core::Log::Info("autoplay: the downloads are done; the start screen is left to you");
        _step = Step::Done;
        return;
    }
    Enter(Step::Start);
}

void ShellAutoplay::StartGame(Shell::InitScreenManager& screen)
{
    const Shell::StartScreenFlow& flow = *screen.Flow();
    if (_settings.Start == AutoplayStart::None)
    {
        _step = Step::Done;
        return;
    }
    if (_settings.Start == AutoplayStart::Continue)
    {
        // Fails without waiting, as no time limit would help when there is no checkpoint to
        // continue from.
        if (!flow.HasCheckpoint())
        {
            Fail("--start continue, but no checkpoint is stored: continue is not enabled");
            return;
        }
        if (Tap(FieldComponent<Ui::Button>(screen, "_playButton"), "continue"))
        {
            Core::Log::Info("autoplay: continue");
            Enter(Step::Mode);
        }
        else
            WaitedTooLong(_settings.WaitSeconds, "continue never came up");
        return;
    }
    if (Tap(FieldComponent<Ui::Button>(screen, "_newGameButton"), "new game"))
    {
        Core::Log::Info(std::string("autoplay: new game") +
                        (flow.HasCheckpoint() ? " (the stored checkpoint is given up)" : ""));
        // With a stored checkpoint the screen asks before giving it up; without one the notice
        // follows directly.
        Enter(flow.HasCheckpoint() ? Step::NewGameAsks : Step::Mode);
    }
    else
        WaitedTooLong(_settings.WaitSeconds, "new game never came up");
}

void ShellAutoplay::NewGameDialog(Shell::InitScreenManager& screen)
{
    auto* dialog = FieldComponent<Shell::ModalPopupPanelView>(screen, "_newGameModal");
    if (!dialog)
    {
        Fail("the start screen has no new-game dialog");
        return;
    }
    if (!dialog->Panel().IsShown())
    {
        // The dialog is not open but the notice is already there, so there is nothing to confirm
        // and the autoplay goes on.
        if (screen.Flow()->NoticeShown())
            Enter(Step::Mode);
        else
            WaitedTooLong(_settings.WaitSeconds, "the new-game dialog never opened");
        return;
    }
    if (Tap(FieldComponent<Ui::Button>(*dialog, "_acceptButton"), "the new-game dialog's accept"))
        Enter(Step::Mode);
    else
        WaitedTooLong(_settings.WaitSeconds, "the new-game dialog's accept could not be pressed");
}

void ShellAutoplay::ChooseMode(Shell::InitScreenManager& screen)
{
    const bool headset = _settings.Mode == ViewModeOption::Headset;
    const std::string what = headset ? "the notice's headset button" : "the notice's phone button";
    if (!screen.Flow()->NoticeShown())
    {
        WaitedTooLong(_settings.WaitSeconds, "the notice never opened");
        return;
    }
    if (Tap(FieldComponent<Ui::Button>(screen, headset ? "_CBButton" : "_noCBbutton"), what))
    {
        Core::Log::Info(std::string("autoplay: ") + (headset ? "headset" : "phone") + " mode");
        // The tap itself ends the start screen's part. The next Update lifts the finger, and the
        // one after it turns to LeaveStory.
        _step = Step::Done;
    }
    else
        WaitedTooLong(_settings.WaitSeconds, what + " never came up");
}

// Begins the touch and stores its place, because the next Update must end it at the same point.
// The result is true so that callers can pass it on as "tapped".
bool ShellAutoplay::TouchAt(glm::vec2 at, const std::string& what)
{
    _input.TouchEvent(ShellFinger, Input::TouchPhase::Began, at);
    _fingerDown = true;
    _fingerAt = at;
    char text[96];
    std::snprintf(text, sizeof text, " at %.0f,%.0f", static_cast<double>(at.x), static_cast<double>(at.y));
    Core::Log::Debug("autoplay: taps " + what + text);
    return true;
}

// Passes a screen button to Tap and finds the screen point of a button in the world itself. Null,
// or a component of another kind, gives false.
bool ShellAutoplay::TapAny(Core::Component* button, const std::string& what)
{
    if (auto* screenButton = dynamic_cast<Ui::Button*>(button))
        return Tap(screenButton, what);
    auto* gazeable = dynamic_cast<Interaction::GazeableUiButton*>(button);
    if (!gazeable || !gazeable->IsActiveAndEnabled() || !gazeable->IsSelectable())
        return false;
    const auto* stereo = _world.FindService<Render::StereoSwitch>();
    // A missing stereo service counts as switched off. In stereo a touch point does not choose the
    // button, so this fails instead of tapping.
    if (stereo && stereo->Enabled())
    {
        Fail(what + " is in the world and the headset's tap clicks what the gaze rests on");
        return false;
    }
    const auto* screen = _world.FindService<Ui::IScreenRays>();
    glm::vec3 middle = gazeable->Object().Transform().Position();
    if (auto* rect = gazeable->GetComponent<Ui::RectTransform>())
    {
        // The mean of the four corners replaces the object's position, which need not be the
        // middle of its rect.
        middle = glm::vec3(0.0f);
        for (const glm::vec3& corner : rect->WorldCorners())
            middle += corner / 4.0f;
    }
    glm::vec2 at(0.0f);
    // Without the ray service there is no screen to aim at, and the test below returns false
    // before the zero size matters.
    const glm::vec2 size = screen ? screen->ScreenSize() : glm::vec2(0.0f);
    if (!screen || !screen->WorldToScreenPoint(middle, at) || at.x < 0.0f || at.y < 0.0f || at.x >= size.x ||
        at.y >= size.y)
        return false; // not in view (yet)
    return TouchAt(at, what);
}

// False means that no touch began: either the button is not ready and the caller's wait goes on,
// or Fail has been called.
bool ShellAutoplay::Tap(Ui::Button* button, const std::string& what)
{
    if (!button || !button->IsActiveAndEnabled() || !button->IsInteractable())
        return false;
    auto* rect = button->GetComponent<Ui::RectTransform>();
    Ui::Canvas* canvas = rect ? RootCanvas(button->Object()) : nullptr;
    // Unlike a button that is not ready, one on another kind of canvas will not become tappable by
    // waiting, so this fails at once.
    if (!canvas || canvas->RenderMode() != Ui::RenderMode::ScreenOverlay)
    {
        Fail(what + " is not on a screen canvas: there is no point of the screen to tap");
        return false;
    }
    // A screen canvas lays its rects out in screen pixels from the lower-left corner; a touch
    // comes in window pixels from the top.
    glm::vec3 middle(0.0f);
    for (const glm::vec3& corner : rect->WorldCorners())
        middle += corner / 4.0f;
    const glm::vec2 screenSize = canvas->ScreenSize();
    // Written as a negated "greater than" so that a NaN size is turned away too.
    if (!(screenSize.x > 0.0f && screenSize.y > 0.0f))
        return false; // not laid out on the screen yet
    // Flips the vertical axis: on a screen 720 high, a middle at y 60 from the bottom becomes 660
    // from the top.
    const glm::vec2 at{middle.x, screenSize.y - middle.y};
    // The right and bottom limits are excluded, as pixels run from 0 to size - 1. TapAny waits for
    // a button out of view; here it is a failure.
    if (at.x < 0.0f || at.y < 0.0f || at.x >= screenSize.x || at.y >= screenSize.y)
    {
        char text[128];
        std::snprintf(text, sizeof text, " is off the screen (at %.0f,%.0f of %.0fx%.0f)",
                      static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(screenSize.x),
                      static_cast<double>(screenSize.y));
        Fail(what + text);
        return false;
    }
    return TouchAt(at, what);
}

} // namespace App
