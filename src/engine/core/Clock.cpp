/*
 * Keeps real and game time side by side, moving both once per frame in Advance.
 */
#include "engine/core/Clock.h"

#include "engine/core/Errors.h"

#include <cmath>

namespace Engine::Core
{

void Clock::SetTimeScale(float scale)
{
    // Written as a negation so that NaN, which fails the comparison, is refused too.
    if (!(scale >= 0.0f) || !std::isfinite(scale))
        throw ArgumentOutOfRangeException("value", "Time scale must be a finite number of 0 or more.");
    _timeScale = scale;
}

void Clock::Advance(double realDelta)
{
    if (!(realDelta >= 0.0))
        realDelta = 0.0;
    _unscaledDeltaTime = static_cast<float>(realDelta);
    // With a step of 0.1 and scale 0.5, game time gains 0.05; while held it gains 0, yet the frame
    // still counts.
    const double scale = _held ? 0.0 : _timeScale;
    _deltaTime = static_cast<float>(realDelta * scale);
    _unscaledTime += realDelta;
    _time += realDelta * scale;
    ++_frameCount;
}

} // namespace Engine::Core
