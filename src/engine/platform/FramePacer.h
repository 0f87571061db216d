#pragma once
// Holds the frame loop to the target frame rate: after each frame it sleeps until the next
// frame is due. A frame that overran is not made up for with a burst of short frames.
#include <chrono>
#include <functional>

namespace Engine::Platform
{

class FramePacer
{
public:
    using Clock = std::chrono::steady_clock;

    // 0: no waiting.
    void SetTargetFrameRate(int fps) { _fps = fps; }
    // Sleeps until the next frame is due; returns the time slept. With `waitUntil`, the wait
    // is that call's instead (it may return before the deadline: the frame then starts early).
    Clock::duration WaitForNextFrame(const std::function<void(Clock::time_point)>& waitUntil = {});
    // The deadline of the next frame after one that ended at `now` (for tests).
    Clock::time_point NextDeadline(Clock::time_point now);

private:
    int _fps = 60;
    Clock::time_point _deadline{};
    bool _started = false;
};

} // namespace Engine::Platform
