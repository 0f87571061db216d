#pragma once
// Ease curves by their standard names. Every curve maps 0 to 0 and 1 to 1; Back and Elastic
// overshoot in between.
#include <optional>
#include <string_view>

namespace Engine::Tween
{

enum class Ease
{
    Default, // the manager's default curve (OutQuad unless changed)
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InBack,
    OutBack,
    InOutBack,
    InElastic,
    OutElastic,
    InOutElastic,
    InBounce,
    OutBounce,
    InOutBounce,
};

inline constexpr Ease LibraryDefaultEase = Ease::OutQuad;

// The eased value of normalised time t (clamped to 0..1). Default evaluates as OutQuad.
float Evaluate(Ease ease, float t);

// Names as authored content writes them: "Linear", "InSine", "OutQuad", ... (exact case).
std::optional<Ease> EaseFromName(std::string_view name);
std::string_view EaseName(Ease ease);

} // namespace Engine::Tween
