/*
 * Holds a program's display and pacing choices and passes some of them on. Setters that take a
 * limited range check the argument before they change anything, so a call that throws leaves the
 * old state in place. Orientation changes go out through an event, the sleep choice reaches the
 * attached screen saver, and the time scale goes straight to the world's clock. The safe area is
 * stored together with the screen size current at that moment, which lets it be turned later when
 * the screen turns.
 */
#include "engine/platform/DisplaySettings.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

#include <cmath>
#include <string>

namespace Engine::Platform
{

std::string_view OrientationName(Orientation orientation)
{
    switch (orientation)
    {
    case Orientation::Portrait:
        return "Portrait";
    case Orientation::Landscape:
        return "Landscape";
    default:
        return "AutoRotation";
    }
}

std::string_view LoadingPriorityName(LoadingPriority priority)
{
    switch (priority)
    {
    case LoadingPriority::Low:
        return "Low";
    case LoadingPriority::BelowNormal:
        return "BelowNormal";
    case LoadingPriority::Normal:
        return "Normal";
    default:
        return "High";
    }
}

void DisplaySettings::SetOrientation(Platform::Orientation orientation)
{
    if (orientation != Orientation::AutoRotation && orientation != Orientation::Portrait &&
        orientation != Orientation::Landscape)
        throw Core::ArgumentOutOfRangeException("orientation");
    if (orientation == _orientation)
        return;
    // Stored before the event is raised, so a handler that sets the same orientation again returns
    // at the check above instead of raising it once more.
    _orientation = orientation;
    Core::Log::Info("Screen orientation " + std::string(OrientationName(orientation)));
    OrientationChanged.Raise(orientation);
}

void DisplaySettings::SetBrightness(float brightness)
{
    // NaN fails both range comparisons and would slip through without the finite check.
    if (!std::isfinite(brightness) || brightness < 0.0f || brightness > 1.0f)
        throw Core::ArgumentOutOfRangeException("brightness", "Brightness must be within 0..1.");
    _brightness = brightness;
    Core::Log::Info("Screen brightness " + std::to_string(brightness));
}

void DisplaySettings::SetSleepTimeout(int seconds)
{
    if (seconds < SleepNever)
        throw Core::ArgumentOutOfRangeException("seconds",
                                                "The sleep timeout is SleepNever (-1) or seconds >= 0.");
    // The flag matters as well as the value: going back to the system timeout leaves 0 stored, and
    // a later request for 0 seconds must still take effect.
    if (_sleepTimeoutSet && seconds == _sleepTimeout)
        return;
    _sleepTimeout = seconds;
    _sleepTimeoutSet = true;
    // The screen saver only learns whether it may run. Any timeout of 0 or more allows it, and the
    // number of seconds is not passed on.
    if (_screenSaver)
        _screenSaver->SetAllowed(seconds != SleepNever);
    Core::Log::Info(seconds == SleepNever ? std::string("Screen sleep timeout never")
                                          : "Screen sleep timeout " + std::to_string(seconds) + " s");
}

void DisplaySettings::UseSystemSleepTimeout()
{
    if (!_sleepTimeoutSet)
        return;
    _sleepTimeoutSet = false;
    _sleepTimeout = 0;
    if (_screenSaver)
        _screenSaver->SetAllowed(true);
    Core::Log::Info("Screen sleep timeout system");
}

void DisplaySettings::SetScreenSaver(IScreenSaver* screenSaver)
{
    _screenSaver = screenSaver;
    // A screen saver attached late gets the choice made earlier; without a choice of its own the
    // program allows it. The pointer is kept for later calls, so pass null before the object goes
    // away.
    if (_screenSaver)
        _screenSaver->SetAllowed(!_sleepTimeoutSet || _sleepTimeout != SleepNever);
}

SafeArea DisplaySettings::SafeArea() const
{
    if (!_safeAreaSet)
        return {0, 0, static_cast<float>(_screenWidth), static_cast<float>(_screenHeight)};
    // Only an exact swap of width and height counts as a turn. A square screen cannot show one,
    // and after any other resize the area is returned as it was set.
    const bool turned = _screenWidth != _screenHeight && _screenWidth == _safeAreaScreenHeight &&
                        _screenHeight == _safeAreaScreenWidth;
    if (!turned)
        return _safeArea;
    const auto& a = _safeArea;
    if (_safeAreaScreenHeight > _safeAreaScreenWidth)
    {
        // Portrait to landscape, left side down: the top edge goes left, the left edge down.
        const auto height = static_cast<float>(_safeAreaScreenHeight);
        // For a 1080 x 2400 screen with the area {0, 60, 1080, 2240}, the gap above is 2400 - 60 -
        // 2240 = 100 and becomes the left gap, giving {100, 0, 2240, 1080}.
        return {height - a.Y - a.Height, a.X, a.Height, a.Width};
    }
    // Landscape (left side down) back to portrait: the left edge goes up again.
    const auto width = static_cast<float>(_safeAreaScreenWidth);
    // The reverse turn: {100, 0, 2240, 1080} set on a 2400 x 1080 screen gives {0, 2400 - 100 -
    // 2240 = 60, 1080, 2240}.
    return {a.Y, width - a.X - a.Width, a.Height, a.Width};
}

void DisplaySettings::SetSafeArea(const Platform::SafeArea& area)
{
    if (!std::isfinite(area.X) || !std::isfinite(area.Y) || !std::isfinite(area.Width) ||
        !std::isfinite(area.Height) || area.Width < 0 || area.Height < 0)
        throw Core::ArgumentOutOfRangeException("area", "A safe area needs finite values and a size >= 0.");
    _safeArea = area;
    _safeAreaSet = true;
    // These sizes say which way up the area was measured, so report a new screen size before
    // setting the area that belongs to it.
    _safeAreaScreenWidth = _screenWidth;
    _safeAreaScreenHeight = _screenHeight;
}

void DisplaySettings::ScreenResized(int width, int height)
{
    _screenWidth = std::max(0, width);
    _screenHeight = std::max(0, height);
}

void DisplaySettings::SetTargetFrameRate(int fps)
{
    if (fps < 0 || fps > 1000)
        throw Core::ArgumentOutOfRangeException("fps", "The target frame rate is 0 (unlimited) or 1..1000.");
    // Compared before the assignment below, so that only a real change is logged.
    if (fps != _targetFrameRate)
        Core::Log::Info("Target frame rate " + std::to_string(fps));
    _targetFrameRate = fps;
}

float DisplaySettings::TimeScale() const
{
    return _world.Clock().TimeScale();
}

void DisplaySettings::SetTimeScale(float scale)
{
    if (!std::isfinite(scale) || scale < 0.0f)
        throw Core::ArgumentOutOfRangeException("scale", "The time scale must be a finite number >= 0.");
    _world.Clock().SetTimeScale(scale);
}

void DisplaySettings::SetBackgroundLoadingPriority(LoadingPriority priority)
{
    // An integer cast to the enum can lie outside its named values, hence the check.
    if (priority < LoadingPriority::Low || priority > LoadingPriority::High)
        throw Core::ArgumentOutOfRangeException("priority");
    if (priority != _loadingPriority)
        Core::Log::Info("Background loading priority " + std::string(LoadingPriorityName(priority)));
    _loadingPriority = priority;
}

} // namespace Engine::Platform
