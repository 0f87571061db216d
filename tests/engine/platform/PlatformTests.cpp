/*
 * Drives the platform layer without a screen: hand-built SDL events go into an event pump, values
 * good and bad into the display settings, made-up times into the frame pacer, and whole hosts and
 * windows run offscreen. Results are read at the far end of the path: the world, the input state,
 * the log, a saved PNG or the window size. The display variables leave the environment before the
 * tests run, because one test needs a window to be refused for want of a display. Tests build
 * their own objects, so what they share is the process environment and SDL itself.
 */
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/platform/DisplaySettings.h"
#include "engine/platform/EventPump.h"
#include "engine/platform/FramePacer.h"
#include "engine/platform/LeakSuppressions.h"
#include "engine/platform/PlatformHost.h"
#include "engine/platform/Window.h"
#include "engine/render/HeadPose.h"
#include "engine/render/Screenshot.h"
#include "engine/render/View.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace Engine;

// Tests never use a display, even on a desktop that has one.
const bool NoDisplay = []
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // The value itself carries nothing: a variable at namespace scope needs an initialiser, and
    // that is what gets the two calls made before a test body runs.
    return true;
}();

// Keeps the pause calls in the order they came, so a doubled, missing or swapped call shows up as
// a different vector, which a single flag would hide.
class PauseProbe : public Core::Component
{
public:
    std::vector<bool> Heard;
    void OnApplicationPause(bool paused) override { Heard.push_back(paused); }
};

struct LifecycleCase
{
    const char* Name;
    std::vector<SDL_Event> Events;
    // The whole expected sequence, not just the last state: {true} also says that no resume
    // followed.
    std::vector<bool> Heard;
    bool Quit;
};

// SDL_Event is a union, so the type must be SDL_WINDOWEVENT for the window member to be the one a
// reader may look at.
SDL_Event WindowEvent(Uint8 kind)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = kind;
    return e;
}

SDL_Event Plain(Uint32 type)
{
    SDL_Event e{};
    e.type = type;
    return e;
}

TEST(EventPump, LifecycleReachesComponentsAsApplicationPause)
{
    // Several events can report one change. Going to the background sends two and losing focus
    // then minimising sends two, yet one pause is expected for each pair. Once a quit is asked
    // for, regained focus must not send a resume.
    const LifecycleCase cases[] = {
        {"close", {WindowEvent(SDL_WINDOWEVENT_CLOSE)}, {true}, true},
        {"quit", {Plain(SDL_QUIT)}, {true}, true},
        {"background and back",
         {Plain(SDL_APP_WILLENTERBACKGROUND), Plain(SDL_APP_DIDENTERBACKGROUND),
          Plain(SDL_APP_DIDENTERFOREGROUND)},
         {true, false},
         false},
        {"focus lost and regained",
         {WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
         {true, false},
         false},
        {"focus lost twice pauses once",
         {WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), WindowEvent(SDL_WINDOWEVENT_MINIMIZED)},
         {true},
         false},
        {"closing while unfocused does not resume",
         {WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), Plain(SDL_QUIT),
          WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
         {true},
         true},
    };
    for (const auto& c : cases)
    {
        // A new world for each case, since a quit request or a paused state left by one case would
        // change what the next one hears.
        Core::World world;
        auto& input = Input::InputState::Attach(world);
        auto& probe = world.CreateScene("S").CreateObject("P").AddComponent<PauseProbe>();
        Platform::EventPump pump(world, input);
        for (const SDL_Event& e : c.Events)
            pump.Handle(e);
        EXPECT_EQ(probe.Heard, c.Heard) << c.Name;
        EXPECT_EQ(world.QuitRequested(), c.Quit) << c.Name;
    }
}

TEST(EventPump, KeysMouseAndFocusLossFeedTheInputState)
{
    Core::World world;
    auto& input = Input::InputState::Attach(world);
    Platform::EventPump pump(world, input);
    // SDL_KEYDOWN makes the key member the live one; the symbol is what the pump has to turn into
    // an engine key.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_x;
    pump.Handle(key);
    EXPECT_TRUE(input.GetKey(Input::Key::X));
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = 10;
    click.button.y = 20;
    pump.Handle(click);
    // SDL counts buttons from 1 and the input state from 0, so SDL_BUTTON_LEFT (1) is read back as
    // button 0.
    EXPECT_TRUE(input.GetMouseButton(0));
    EXPECT_EQ(input.PointerPosition(), glm::vec2(10, 20));
    // Focus lost: nothing stays held (the ups will never come).
    pump.Handle(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(input.GetKey(Input::Key::X));
    EXPECT_FALSE(input.GetMouseButton(0));

    struct KeyCase
    {
        int Sdl;
        // Empty for a key the engine has no name for: caps lock must give no key rather than some
        // default one.
        std::optional<Input::Key> Key;
    };
    for (KeyCase c : {KeyCase{SDLK_a, Input::Key::A}, KeyCase{SDLK_9, Input::Key::Digit9},
                      KeyCase{SDLK_F12, Input::Key::F12}, KeyCase{SDLK_ESCAPE, Input::Key::Escape},
                      KeyCase{SDLK_AC_BACK, Input::Key::Back}, KeyCase{SDLK_CAPSLOCK, std::nullopt}})
        EXPECT_EQ(Platform::KeyFromSdl(c.Sdl), c.Key) << c.Sdl;
}

TEST(EventPump, DragTurnsTheMouseLookView)
{
    Core::World world;
    auto& input = Input::InputState::Attach(world);
    Platform::EventPump pump(world, input);
    Render::HeadTracking tracking;
    auto owned = std::make_unique<Render::MouseLookHeadPose>(1.0f);
    // Taken before the move below, because the tracking then owns the object and the unique_ptr is
    // null. The reference is good until another provider is set.
    Render::MouseLookHeadPose& look = *owned;
    tracking.SetProvider(std::move(owned));
    pump.SetHeadTracking(&tracking);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.xrel = 10;
    move.motion.yrel = 5;
    pump.Handle(move);
    // The same motion event is sent four times in this test; the buttons held and the provider in
    // place decide what it does. With a factor of 1.0, a motion of 10 is a turn of 10.
    EXPECT_EQ(look.Pose().Yaw, 0.0f) << "no button: moving the pointer does not turn";
    SDL_Event right{};
    right.type = SDL_MOUSEBUTTONDOWN;
    right.button.button = SDL_BUTTON_RIGHT;
    pump.Handle(right);
    pump.Handle(move);
    EXPECT_FLOAT_EQ(look.Pose().Yaw, 10.0f) << "right button held: mouse-look";
    // The right button is let go first, so the next motion is a left drag alone and not both at
    // once.
    right.type = SDL_MOUSEBUTTONUP;
    pump.Handle(right);
    SDL_Event left{};
    left.type = SDL_MOUSEBUTTONDOWN;
    left.button.button = SDL_BUTTON_LEFT;
    pump.Handle(left);
    pump.Handle(move);
    // The left drag counts the other way: 10 from the mouse-look minus 10 from the drag is 0.
    EXPECT_FLOAT_EQ(look.Pose().Yaw, 0.0f) << "a drag grabs the picture: the view turns back";

    // A head script replaces (and frees) the mouse-look: drags then turn nothing, safely.
    tracking.SetProvider(std::make_unique<Render::FixedHeadPose>());
    pump.Handle(move);
    // Asked of the tracking and not of look, whose object was freed when the provider was
    // replaced.
    EXPECT_EQ(tracking.Pose().Yaw, 0.0f);
}

TEST(DisplaySettings, RejectsBadValuesAndKeepsTheOldOnes)
{
    Core::World world;
    Platform::DisplaySettings display(world);
    // NaN compares false with everything, so a check written as "below 0 or above 1" would let it
    // through. It needs cases of its own.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* Name;
        std::function<void()> Call;
    };
    const Case cases[] = {
        {"brightness above 1", [&] { display.SetBrightness(1.5f); }},
        {"brightness below 0", [&] { display.SetBrightness(-0.1f); }},
        {"brightness NaN", [&] { display.SetBrightness(nan); }},
        {"sleep timeout -2", [&] { display.SetSleepTimeout(-2); }},
        {"frame rate -1", [&] { display.SetTargetFrameRate(-1); }},
        {"frame rate 5000", [&] { display.SetTargetFrameRate(5000); }},
        {"time scale negative", [&] { display.SetTimeScale(-1.0f); }},
        {"time scale NaN", [&] { display.SetTimeScale(nan); }},
        {"safe area NaN",
         [&] {
             display.SetSafeArea({nan, 0, 10, 10});
         }},
        {"safe area negative size",
         [&] {
             display.SetSafeArea({0, 0, -10, 10});
         }},
        {"orientation out of range", [&] { display.SetOrientation(static_cast<Platform::Orientation>(9)); }},
        {"priority out of range",
         [&] { display.SetBackgroundLoadingPriority(static_cast<Platform::LoadingPriority>(7)); }},
    };
    // All the calls go to the one display, so the values read after the loop have survived the
    // whole row of refusals.
    for (const auto& c : cases)
        EXPECT_THROW(c.Call(), Core::ArgumentOutOfRangeException) << c.Name;
    // These are the values a new DisplaySettings starts with; a setter that stored first and
    // checked afterwards would have changed them.
    EXPECT_EQ(display.Brightness(), 1.0f);
    EXPECT_EQ(display.TargetFrameRate(), 60);
    EXPECT_EQ(display.TimeScale(), 1.0f);
}

TEST(DisplaySettings, RecordsLogsAndForwards)
{
    Core::World world;
    Platform::DisplaySettings display(world);
    // Must exist before the setters are called, as the lines they write are looked for in it
    // further down.
    Core::ScopedLogCapture log;
    display.SetBrightness(0.5f);
    display.SetSleepTimeout(Platform::SleepNever);
    display.SetSleepTimeout(Platform::SleepNever); // unchanged: no second line
    std::vector<Platform::Orientation> turned;
    display.OrientationChanged.Subscribe([&](Platform::Orientation o) { turned.push_back(o); });
    display.SetOrientation(Platform::Orientation::Portrait);
    display.SetOrientation(Platform::Orientation::Portrait);
    // One entry for two calls: setting the orientation it already has raises no event, just as the
    // repeated sleep timeout writes no second line.
    EXPECT_EQ(turned, std::vector<Platform::Orientation>{Platform::Orientation::Portrait});
    EXPECT_TRUE(log.Contains("Screen brightness 0.500000"));
    EXPECT_EQ(log.Count("Screen sleep timeout never"), 1u);
    EXPECT_TRUE(log.Contains("Screen orientation Portrait"));

    display.SetTimeScale(0.0f);
    // Zero is the lowest time scale accepted, and it has to arrive at the world's clock, not just
    // be stored in the settings.
    EXPECT_EQ(world.Clock().TimeScale(), 0.0f);

    display.ScreenResized(800, 600);
    EXPECT_EQ(display.SafeArea(), (Platform::SafeArea{0, 0, 800, 600})) << "the whole window on a desktop";
    display.SetSafeArea({0, 40, 800, 520});
    display.ScreenResized(1024, 768);
    // An area set by hand outlives a resize. 800x600 to 1024x768 is no swap of the sides, so the
    // area is neither turned nor scaled.
    EXPECT_EQ(display.SafeArea(), (Platform::SafeArea{0, 40, 800, 520}));
    display.ClearSafeArea();
    // With the set area gone the answer is the whole screen at its latest size, 1024x768, not the
    // 800x600 it had when the area was set.
    EXPECT_EQ(display.SafeArea(), (Platform::SafeArea{0, 0, 1024, 768}));
}

TEST(FramePacer, DeadlinesStepByThePeriodAndAStallRestartsThem)
{
    using namespace std::chrono;
    Platform::FramePacer pacer;
    pacer.SetTargetFrameRate(50); // 20 ms
    // NextDeadline takes the time as an argument, so invented time points test the arithmetic
    // without sleeping and without depending on the machine's speed.
    const auto t0 = Platform::FramePacer::Clock::time_point{} + seconds(100);
    EXPECT_EQ(pacer.NextDeadline(t0), t0 + milliseconds(20));
    // The last deadline was at 20 ms, and the next is one period after it: 40, not 5 + 20 = 25.
    EXPECT_EQ(pacer.NextDeadline(t0 + milliseconds(5)), t0 + milliseconds(40))
        << "a fast frame waits for its slot";
    // The 40 ms deadline was missed by 5 ms. The next slot at 60 still lies ahead, so it is kept;
    // counting from now would give 65 and let the grid drift.
    EXPECT_EQ(pacer.NextDeadline(t0 + milliseconds(45)), t0 + milliseconds(60))
        << "a slightly late frame keeps the grid";
    // The next slot would be at 80 ms, long gone at 500. Stepping on from there would give a run
    // of deadlines already past, so the grid starts again: 500 + 20.
    EXPECT_EQ(pacer.NextDeadline(t0 + milliseconds(500)), t0 + milliseconds(520))
        << "a stall does not cause a burst";
    pacer.SetTargetFrameRate(0);
    // A rate of 0 means no pacing: the call returns at once and reports no time waited.
    EXPECT_EQ(pacer.WaitForNextFrame(), Platform::FramePacer::Clock::duration{});
}

// Frames woken early (a load's result posted) must not push the deadlines ahead of the clock:
// each early frame would add a period, and the first frame after the load would then wait
// all of them out.
TEST(FramePacer, FramesWokenEarlyArePacedFromWhenTheyStart)
{
    using Clock = Platform::FramePacer::Clock;
    Platform::FramePacer pacer;
    pacer.SetTargetFrameRate(10); // 100 ms
    // Takes the place of the real wait and returns at once whatever the deadline, as a wait cut
    // short would.
    const auto wakeAtOnce = [](Clock::time_point) {};
    for (int i = 0; i < 20; ++i)
        pacer.WaitForNextFrame(wakeAtOnce);
    const auto now = Clock::now();
    // An upper bound, not an equality: the deadline counts from the last early frame, which
    // started slightly before now. Adding a period for each of the 20 frames would put it about
    // two seconds ahead.
    EXPECT_LE(pacer.NextDeadline(now), now + std::chrono::milliseconds(100))
        << "the next frame is due one period after the last early one, not twenty";
}

namespace
{
// Expects a 64x32 host on a fixed step of 0.25 s that has drawn no frame yet; the counts and sizes
// below follow from that. It returns void because ASSERT_TRUE leaves the function with a bare
// return.
void HeadlessHostDrawsAndSavesItsFrames(Platform::PlatformHost& host)
{
    // The process id keeps test processes running side by side out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("host-shots-" + std::to_string(::getpid()));
    // Files left by an earlier run that had the same id would otherwise mix with the new ones.
    std::filesystem::remove_all(dir);
    host.ScheduleScreenshots(dir, 0.5);
    for (int i = 0; i < 5; ++i)
        host.Frame(); // t = 0.25 .. 1.25: shots at 0.25 (first), 0.5, 1.0
    EXPECT_EQ(host.Screenshots()->Saved(), 3);
    auto shot = Render::ReadPng(dir / "shot-00001.png");
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->Width, 64);
    EXPECT_EQ(shot->Height, 32);
    EXPECT_TRUE(host.Window().Headless());
    EXPECT_NE(host.Window().GlDescription().find("OpenGL ES"), std::string::npos);

    // Turning to portrait makes the frame taller than wide.
    host.Display().SetOrientation(Platform::Orientation::Portrait);
    // One call on the display settings has to reach both the window, whose sides swap from 64x32
    // to 32x64, and the screen size that the settings report.
    auto [w, h] = host.Window().DrawableSize();
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(host.Display().ScreenHeight(), 64);

    EXPECT_THROW(host.ScheduleScreenshots(dir, 0.0), Core::ArgumentOutOfRangeException);
    // Folders cannot be made under /proc, even by root, so this path fails wherever the test runs
    // on Linux.
    EXPECT_THROW(host.ScheduleScreenshots("/proc/no-way/shots", 1.0), Core::ArgumentException);
    std::filesystem::remove_all(dir);
}

Platform::WindowOptions Offscreen(int width, int height, bool background)
{
    Platform::WindowOptions options;
    options.Headless = true;
    options.Width = width;
    options.Height = height;
    // When true the host's constructor returns with the display not yet open, and the first frame
    // waits for it.
    options.OpenInBackground = background;
    return options;
}
} // namespace

TEST(PlatformHost, HeadlessRendersWithoutADisplayAndTakesScheduledScreenshots)
{
    // Opened in the background, a fixed-step host's frames wait for the display: the same
    // frames are drawn and saved.
    for (const bool background : {false, true})
    {
        SCOPED_TRACE(background ? "display opened in the background" : "display opened at once");
        Core::World world(Core::ClockMode::FixedStep, 0.25f);
        Platform::PlatformHost host(world, Offscreen(64, 32, background));
        // Has to be asked before the first frame, since a frame opens the display in either mode.
        EXPECT_EQ(host.DisplayOpen(), !background) << "only the frames' thread takes the display";
        HeadlessHostDrawsAndSavesItsFrames(host);
    }
}

// A title given while the display opens is the window's once it is open.
TEST(PlatformHost, ATitleGivenWhileTheDisplayOpensIsTheWindowsTitle)
{
    Core::World world(Core::ClockMode::FixedStep, 0.25f);
    Platform::PlatformHost host(world, Offscreen(32, 32, true));
    host.SetTitle("Vlastné bývanie");
    // The title was given before there was a window to hold it. This frame completes the opening,
    // so the checks below need no waiting or polling.
    host.Frame();
    EXPECT_TRUE(host.DisplayOpen());
    EXPECT_EQ(host.Window().Title(), "Vlastné bývanie");
    EXPECT_FALSE(host.DisplayFailed());
}

// The title bar names the story; the offscreen window keeps its title as a real one does.
TEST(Window, TakesItsTitleAtOpeningAndWhenTheStoryIsKnown)
{
    for (auto renderer : {Render::RenderBackend::Gles, Render::RenderBackend::Null})
    {
        Platform::WindowOptions options;
        options.Headless = true;
        options.Width = 32;
        options.Height = 32;
        options.Renderer = renderer;
        Platform::Window window(options);
        EXPECT_EQ(window.Title(), "storyplayer") << window.Backend();
        window.SetTitle("Vlastné bývanie");
        EXPECT_EQ(window.Title(), "Vlastné bývanie") << window.Backend();
        // A window may have no SDL window behind it, and then the title the class keeps is the one
        // thing to compare.
        if (window.Handle())
        {
            EXPECT_STREQ(SDL_GetWindowTitle(window.Handle()), "Vlastné bývanie") << window.Backend();
        }
    }
}

// Without a display server SDL would quietly give a window on its offscreen driver: a player
// that shows nothing and seems to run. Asked for after a headless window (which sets SDL's
// driver hint), the answer must be the same.
TEST(Window, AWindowWithoutADisplayIsRefusedNamingTheWayOut)
{
    // Clears the variables that could give SDL a display or choose its driver, and puts them back
    // on leaving the test, also when an exception ends it. A variable that was not set is not
    // recorded and so stays unset.
    struct SavedEnvironment
    {
        std::vector<std::pair<std::string, std::string>> Values;
        SavedEnvironment()
        {
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
                if (const char* value = std::getenv(name))
                {
                    // Copied into strings before unsetenv, which may make the pointer from getenv
                    // invalid.
                    Values.emplace_back(name, value);
                    unsetenv(name);
                }
        }
        ~SavedEnvironment()
        {
            for (auto& [name, value] : Values)
                setenv(name.c_str(), value.c_str(), 1);
        }
    } saved;
    for (bool headlessFirst : {false, true})
    {
        if (headlessFirst)
        {
            // Lives in this inner block, so the headless window is already closed when the real
            // one is asked for; what can linger is SDL's own state.
            Platform::WindowOptions headless;
            headless.Headless = true;
            Platform::Window offscreen(headless);
            EXPECT_TRUE(offscreen.Headless());
        }
        Platform::WindowOptions options;
        options.Width = 64;
        options.Height = 32;
        try
        {
            Platform::Window window(options);
            // Reached if the constructor did not throw. Without this line a window that opened
            // would let the test pass.
            ADD_FAILURE() << "a window opened without a display (headless first: " << headlessFirst << ")";
        }
        catch (const Core::InvalidOperationException& e)
        {
            // The message is checked as well as the type, because the user has to learn from it
            // which option to use.
            EXPECT_NE(std::string(e.what()).find("no display; use --headless"), std::string::npos)
                << e.what() << " (headless first: " << headlessFirst << ")";
        }
    }
}

} // namespace

// The screen saver follows the sleep timeout: play (never sleep) switches it off, the system's
// timeout or a timeout of seconds gives it back. The backend hears the current state when it
// is attached, so a screen saver SDL switched off at start is given back at once.
TEST(DisplaySettings, TheSleepTimeoutSwitchesTheScreenSaver)
{
    Core::World world;
    Platform::DisplaySettings display(world);
    Platform::RecordingScreenSaver saver;
    display.SetScreenSaver(&saver);
    // Attaching alone makes one call: no timeout has been set yet, so the screen saver is allowed.
    EXPECT_EQ(saver.Calls, std::vector<bool>{true});
    display.SetSleepTimeout(Platform::SleepNever);
    EXPECT_FALSE(saver.Allowed());
    display.UseSystemSleepTimeout();
    EXPECT_TRUE(saver.Allowed());
    EXPECT_TRUE(display.UsesSystemSleepTimeout());
    display.SetSleepTimeout(Platform::SleepNever);
    display.SetSleepTimeout(30);
    // In order: attached, never sleep, system timeout, never sleep, 30 seconds. A timeout of
    // seconds allows the screen saver just as the system's does.
    EXPECT_EQ(saver.Calls, (std::vector<bool>{true, false, true, false, true}));

    Platform::RecordingScreenSaver late;
    display.SetSleepTimeout(Platform::SleepNever);
    display.SetScreenSaver(&late);
    EXPECT_EQ(late.Calls, std::vector<bool>{false}) << "attached during play: told to stay off";
    // The settings keep a plain pointer, and the savers are declared after display and so
    // destroyed before it. Detaching leaves no pointer to a dead object.
    display.SetScreenSaver(nullptr);
    display.UseSystemSleepTimeout(); // nobody to tell: no crash
}

// A notch stays where the device has it: the safe area set on one screen size turns with the
// display when the size swaps, and other sizes keep it as set.
TEST(DisplaySettings, ASafeAreaTurnsWithTheDisplay)
{
    struct Case
    {
        const char* Name;
        int Width, Height;
        Platform::SafeArea Set;
        Platform::SafeArea Turned; // on Height x Width
    };
    // Areas are x, y, width, height with y counted from the bottom: 1232 of 1280 from y = 0 leaves
    // 48 free at the top. Turned to landscape, x becomes 1280 - (0 + 1232) = 48 and the sides
    // swap, so the gap is on the left.
    const Case cases[] = {
        {"portrait notch at the top goes left", 720, 1280, {0, 0, 720, 1232}, {48, 0, 1232, 720}},
        {"portrait home bar at the bottom goes right", 720, 1280, {0, 40, 720, 1240}, {0, 0, 1240, 720}},
        {"landscape notch on the left goes up", 1280, 720, {48, 0, 1232, 720}, {0, 0, 720, 1232}},
        {"no notch stays whole", 720, 1280, {0, 0, 720, 1280}, {0, 0, 1280, 720}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Core::World world;
        Platform::DisplaySettings display(world);
        display.ScreenResized(c.Width, c.Height);
        display.SetSafeArea(c.Set);
        // Exactly swapped sides are what marks a turn, as opposed to a plain resize.
        display.ScreenResized(c.Height, c.Width);
        EXPECT_EQ(display.SafeArea(), c.Turned);
        display.ScreenResized(c.Width, c.Height);
        // Turning back must undo the turn exactly, or an area would creep a little with every
        // rotation.
        EXPECT_EQ(display.SafeArea(), c.Set) << "turned back";
    }
}

// Headless, the offscreen frame is the display: portrait makes it taller than wide and
// landscape wider, each turn logged with the new size, and a safe area turns with it.
TEST(PlatformHost, OrientationTurnsTheOffscreenFrameAndItsSafeArea)
{
    Core::World world(Core::ClockMode::FixedStep, 1.0f / 30.0f);
    Platform::WindowOptions options;
    options.Headless = true;
    options.Renderer = Render::RenderBackend::Null;
    options.Width = 1280;
    options.Height = 720;
    Platform::PlatformHost host(world, options);
    // Given for the 1280x720 frame, with 48 free on the left; the turn to portrait should move
    // that gap to the top, leaving 1232 of 1280 from the bottom.
    host.Display().SetSafeArea({48, 0, 1232, 720});
    Core::ScopedLogCapture log;
    host.Display().SetOrientation(Platform::Orientation::Portrait);
    EXPECT_EQ(host.Window().DrawableSize(), (std::pair<int, int>{720, 1280}));
    EXPECT_EQ(host.Display().SafeArea(), (Platform::SafeArea{0, 0, 720, 1232}));
    EXPECT_TRUE(log.Contains("Display turned to Portrait: 720x1280"));
    host.Display().SetOrientation(Platform::Orientation::Landscape);
    EXPECT_EQ(host.Window().DrawableSize(), (std::pair<int, int>{1280, 720}));
    EXPECT_EQ(host.Display().ScreenWidth(), 1280);
    EXPECT_TRUE(log.Contains("Display turned to Landscape: 1280x720"));
    // Auto rotation allows each orientation, so there is nothing to force and the landscape size
    // from the step before remains.
    host.Display().SetOrientation(Platform::Orientation::AutoRotation);
    EXPECT_EQ(host.Window().DrawableSize(), (std::pair<int, int>{1280, 720})) << "free to turn: stays";
}
