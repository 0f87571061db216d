#include "engine/platform/FramePacer.h"

#include <thread>

namespace Engine::Platform
{

FramePacer::Clock::time_point FramePacer::NextDeadline(Clock::time_point now)
{
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / _fps));
    if (!_started || now > _deadline + period)
    {
        // First frame, or a stall: pace from now instead of rushing to catch up.
        _started = true;
        _deadline = now + period;
    }
    else
        _deadline += period;
    return _deadline;
}

FramePacer::Clock::duration
FramePacer::WaitForNextFrame(const std::function<void(Clock::time_point)>& waitUntil)
{
    if (_fps <= 0)
        return {};
    const auto now = Clock::now();
    const auto deadline = NextDeadline(now);
    if (deadline <= now)
        return {};
    if (waitUntil)
    {
        waitUntil(deadline);
        // A frame that starts early is paced from when it starts: the deadlines must not run
        // ahead of the clock by a period for every early frame.
        if (const auto woke = Clock::now(); woke < deadline)
            _deadline = woke;
    }
    else
        std::this_thread::sleep_until(deadline);
    return Clock::now() - now;
}

} // namespace Engine::Platform
