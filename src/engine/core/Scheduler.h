#pragma once
// Delayed and repeating calls on game time, keyed by (owner, name). A call runs in the
// frame's delayed-call step once game time has reached its moment; a call whose owner has
// died is dropped unseen. Several calls may share a key; cancelling a name cancels them all.
#include "engine/core/Handle.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace Engine::Core
{

class Scheduler
{
public:
    // Runs fn once, delay seconds of game time from now. A delay of 0 or less runs at the next
    // delayed-call step: this frame's when scheduled before it (from Start or Update), else the next.
    void Schedule(const Lifetime& owner, std::string name, float delay, std::function<void()> fn);
    // Runs fn first after firstDelay, then every interval (which must be above 0).
    void ScheduleRepeating(const Lifetime& owner, std::string name, float firstDelay, float interval,
                           std::function<void()> fn);

    void Cancel(const Lifetime& owner, std::string_view name);
    void CancelAll(const Lifetime& owner);
    bool IsPending(const Lifetime& owner, std::string_view name) const;
    bool IsPending(const Lifetime& owner) const;
    std::size_t PendingCount() const { return _calls.size(); }

    // The frame loop's step: runs every call due at gameTime, earliest first. A call scheduled
    // while this runs waits for the next frame even when it is already due.
    void RunDue(double gameTime);
    // Game time as the frame loop last saw it, the base of new schedules.
    void SetNow(double gameTime) { _now = gameTime; }

private:
    struct Call
    {
        const void* OwnerKey;
        std::shared_ptr<const bool> OwnerAlive;
        std::string Name;
        std::function<void()> Fn;
        double Interval; // 0 for a one-off call
        std::uint64_t Sequence;
    };
    using Queue = std::multimap<double, Call>;

    void Insert(double due, Call call);

    Queue _calls;
    Call* _running = nullptr;
    bool _runningCancelled = false;
    double _now = 0.0;
    std::uint64_t _nextSequence = 0;
};

} // namespace Engine::Core
