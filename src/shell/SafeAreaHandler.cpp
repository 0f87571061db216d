/*
 * Turns the display's safe area from pixels into panel anchors, and reads such an area from text.
 * Start takes the area and the screen size from DisplaySettings, passes them through FitSafeArea,
 * sets the anchors and logs the pixel values. ParseSafeArea stands apart from that path and
 * reports a bad text through its `error` argument.
 */
#include "shell/SafeAreaHandler.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/platform/DisplaySettings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Shell
{

SafeAnchors FitSafeArea(const SafeRect& area, int width, int height)
{
    // Guards the divisions below; the default anchors span 0 to 1 on both axes.
    if (width <= 0 || height <= 0)
        return {};
    auto w = static_cast<float>(width);
    auto h = static_cast<float>(height);
    // The upper corner is origin plus size. An area of x=0, y=100, w=1000, h=1800 on a 1000 x 2000
    // display gives (0, 0.05) and (1, 0.95).
    return {area.X / w, area.Y / h, (area.X + area.Width) / w, (area.Y + area.Height) / h};
}

namespace
{
std::string Number(float value)
{
    // Decimal as the platform prints a float: whole values keep no trailing ".0" noise beyond
    // what is needed to read them back.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}
} // namespace

std::string SafeAreaLogLine(std::string_view objectName, const SafeRect& area, int width, int height)
{
    std::string line = "New safe area applied to ";
    line += objectName;
    line += ": x=" + Number(area.X) + ", y=" + Number(area.Y) + ", w=" + Number(area.Width) +
            ", h=" + Number(area.Height) + " on full extents w=" + std::to_string(width) +
            ", h=" + std::to_string(height);
    return line;
}

std::optional<SafeRect> ParseSafeArea(std::string_view text, std::string& error)
{
    std::vector<float> values;
    std::size_t start = 0;
    // Equality is let in on purpose: after a trailing comma, as in "1,2,3,", start equals the size
    // and the empty last part is still seen and refused. Empty text fails the same way.
    while (start <= text.size())
    {
        std::size_t comma = text.find(',', start);
        std::string_view part =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        float value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars stops at the first character it can't use, so comparing `end` refuses "12px";
        // it also accepts "inf" and "nan", which isfinite turns away. Leading spaces are not
        // skipped, so "1, 2" fails too.
        if (part.empty() || ec != std::errc{} || end != part.data() + part.size() || !std::isfinite(value))
        {
            error = "--safe-area: '" + std::string(part) + "' is not a number (expected x,y,w,h in pixels)";
            return std::nullopt;
        }
        values.push_back(value);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // Counted after the loop so the message can give the real number: "1,2,3" reports 3.
    if (values.size() != 4)
    {
        error = "--safe-area: expected four numbers x,y,w,h, got " + std::to_string(values.size());
        return std::nullopt;
    }
    // An origin of zero is fine, but a zero width or height would leave no area to fit into.
    if (values[0] < 0 || values[1] < 0 || values[2] <= 0 || values[3] <= 0)
    {
        error = "--safe-area: x and y must not be negative and w and h must be positive";
        return std::nullopt;
    }
    return SafeRect{values[0], values[1], values[2], values[3]};
}

void SafeAreaHandler::Describe(Engine::Core::TypeSchema<SafeAreaHandler>& s)
{
    s.Field("_safeAreaRectTransform", &SafeAreaHandler::_safeAreaRectTransform);
}

// A missing panel or display is logged and ends the method before SetAnchors, so the anchors stay
// as they were.
void SafeAreaHandler::Start()
{
    auto* rect = _safeAreaRectTransform.Get();
    if (!rect)
    {
        Engine::Core::Log::Error("SafeAreaHandler on " + Object().Name() +
                                 ": no _safeAreaRectTransform to fit");
        return;
    }
    const auto* display = World().FindService<Engine::Platform::DisplaySettings>();
    if (!display)
    {
        Engine::Core::Log::Error("SafeAreaHandler on " + Object().Name() +
                                 ": no display to read the safe area of");
        return;
    }
    const Engine::Platform::SafeArea area = display->SafeArea();
    const SafeRect safe{area.X, area.Y, area.Width, area.Height};
    const int width = display->ScreenWidth();
    const int height = display->ScreenHeight();
    const SafeAnchors anchors = FitSafeArea(safe, width, height);
    rect->SetAnchors({anchors.MinX, anchors.MinY}, {anchors.MaxX, anchors.MaxY});
    Engine::Core::Log::Info(SafeAreaLogLine(Object().Name(), safe, width, height));
}

} // namespace Shell
