#pragma once
// The two clocks of a frame: real (unscaled) time and game time = real delta x time scale.
// Durations the game sees are 32-bit float seconds; the clocks accumulate in double so a
// long session does not lose precision.
#include <cstdint>

namespace Engine::Core
{

enum class ClockMode
{
    RealTime,  // each frame advances by the measured wall time
    FixedStep, // each frame advances by exactly the fixed step: reproducible, faster than real time
};

// Tolerance for "is this moment due": a schedule written as 0.3 s must be due after three
// frames of 0.1 s even though the float steps add up to a hair less.
inline constexpr double TimeEpsilon = 1e-5;

class Clock
{
public:
    float TimeScale() const { return _timeScale; }
    void SetTimeScale(float scale);

    float DeltaTime() const { return _deltaTime; }
    float UnscaledDeltaTime() const { return _unscaledDeltaTime; }
    double Time() const { return _time; }
    double UnscaledTime() const { return _unscaledTime; }
    std::int64_t FrameCount() const { return _frameCount; }

    // A hold stops game time as a time scale of 0 does, beside the scale rather than in it:
    // whoever pauses the game meanwhile (a menu) sets and reads the scale as if there were
    // none, and the end of the hold cannot undo their pause.
    bool Held() const { return _held; }
    void SetHeld(bool held) { _held = held; }

    // Starts the next frame: real time moves by realDelta, game time by realDelta x scale
    // (not at all while held).
    void Advance(double realDelta);

private:
    bool _held = false;
    float _timeScale = 1.0f;
    float _deltaTime = 0.0f;
    float _unscaledDeltaTime = 0.0f;
    double _time = 0.0;
    double _unscaledTime = 0.0;
    std::int64_t _frameCount = 0;
};

} // namespace Engine::Core
