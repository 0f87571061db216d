#pragma once
// Fitting a panel into the display's safe area (the part a notch or rounded corners leave
// whole). The area is applied once, before the panel's first frame.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/ui/RectTransform.h"

#include <optional>
#include <string>
#include <string_view>

namespace Shell
{

// A rectangle in display pixels, origin at the lower-left corner.
struct SafeRect
{
    float X = 0;
    float Y = 0;
    float Width = 0;
    float Height = 0;
};

// A panel's anchors as fractions of the display: lower-left and upper-right corners.
struct SafeAnchors
{
    float MinX = 0;
    float MinY = 0;
    float MaxX = 1;
    float MaxY = 1;
};

// The anchors that keep the panel inside `area` on a display of `width` x `height` pixels.
// A display of no size (nothing to fit into) gives the full anchors.
SafeAnchors FitSafeArea(const SafeRect& area, int width, int height);

// "New safe area applied to NAME: x=.., y=.., w=.., h=.. on full extents w=.., h=.."
std::string SafeAreaLogLine(std::string_view objectName, const SafeRect& area, int width, int height);

// Reads "x,y,w,h" (as given to --safe-area). Empty with `error` set when the text is not four
// numbers, a size is not positive, or a value is negative.
std::optional<SafeRect> ParseSafeArea(std::string_view text, std::string& error);

// The scene component: once before its first frame it reads the display's safe area and size
// (the platform's DisplaySettings, which --safe-area sets) and anchors `_safeAreaRectTransform`
// inside it, logging the line above. Later turns of the display do not re-apply it.
class SafeAreaHandler : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<SafeAreaHandler>& s);

    void Start() override;

private:
    Engine::Core::Handle<Engine::Ui::RectTransform> _safeAreaRectTransform;
};

} // namespace Shell
