#pragma once
// Display and application settings the game asks for: orientation lock, brightness, sleep
// timeout, safe area, target frame rate, time scale and background loading priority. On a
// phone each reaches the OS; on the desktop the orientation turns the window, the sleep
// timeout switches the screen saver, brightness is recorded and logged, and the safe area is
// the whole window unless set (--safe-area, tests). A World service.
#include "engine/core/Event.h"
#include "engine/platform/ScreenSaver.h"

#include <string_view>

namespace Engine::Core
{
class World;
}

namespace Engine::Platform
{

enum class Orientation
{
    AutoRotation,
    Portrait,
    Landscape,
};

std::string_view OrientationName(Orientation orientation);

// Never sleep, or a number of seconds.
inline constexpr int SleepNever = -1;

enum class LoadingPriority
{
    Low,
    BelowNormal,
    Normal,
    High,
};

std::string_view LoadingPriorityName(LoadingPriority priority);

struct SafeArea
{
    float X = 0, Y = 0, Width = 0, Height = 0; // pixels, origin bottom-left
    friend bool operator==(const SafeArea&, const SafeArea&) = default;
};

class DisplaySettings
{
public:
    explicit DisplaySettings(Core::World& world) : _world(world) {}

    Platform::Orientation Orientation() const { return _orientation; }
    void SetOrientation(Platform::Orientation orientation);
    Core::Event<Platform::Orientation> OrientationChanged;

    // 0..1; other values raise ArgumentOutOfRangeException.
    float Brightness() const { return _brightness; }
    void SetBrightness(float brightness);

    int SleepTimeout() const { return _sleepTimeout; }
    // SleepNever or seconds >= 0. SleepNever switches the screen saver off, a timeout on.
    void SetSleepTimeout(int seconds);
    // The system's own timeout: the screen saver is allowed again.
    void UseSystemSleepTimeout();
    bool UsesSystemSleepTimeout() const { return !_sleepTimeoutSet; }
    // The backend the sleep timeout switches (none: only recorded). It is told the current
    // state at once.
    void SetScreenSaver(IScreenSaver* screenSaver);

    // The window's whole area unless set; the window reports its size through ScreenResized.
    // A set area belongs to the screen size it was set on; when the display turns (the size
    // swaps) the area turns with it, as a notch moves with a turned phone: portrait to
    // landscape with the left side down puts the portrait's top strip on the left.
    Platform::SafeArea SafeArea() const;
    void SetSafeArea(const Platform::SafeArea& area); // for tests and notched screens
    void ClearSafeArea() { _safeAreaSet = false; }
    void ScreenResized(int width, int height);
    int ScreenWidth() const { return _screenWidth; }
    int ScreenHeight() const { return _screenHeight; }

    // Frames per second the frame pacer aims at; 1..1000, or 0 for as fast as possible.
    int TargetFrameRate() const { return _targetFrameRate; }
    void SetTargetFrameRate(int fps);

    // The world clock's time scale (0 pauses game time).
    float TimeScale() const;
    void SetTimeScale(float scale);

    LoadingPriority BackgroundLoadingPriority() const { return _loadingPriority; }
    void SetBackgroundLoadingPriority(LoadingPriority priority);

private:
    Core::World& _world;
    Platform::Orientation _orientation = Platform::Orientation::AutoRotation;
    float _brightness = 1.0f;
    int _sleepTimeout = 0;
    bool _sleepTimeoutSet = false;
    IScreenSaver* _screenSaver = nullptr;
    Platform::SafeArea _safeArea;
    bool _safeAreaSet = false;
    int _safeAreaScreenWidth = 0;
    int _safeAreaScreenHeight = 0;
    int _screenWidth = 0;
    int _screenHeight = 0;
    int _targetFrameRate = 60;
    LoadingPriority _loadingPriority = LoadingPriority::BelowNormal;
};

} // namespace Engine::Platform
