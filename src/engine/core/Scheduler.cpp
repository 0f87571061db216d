/*
 * Keeps delayed calls in a map sorted by due time and runs the ones whose moment has come. Both
 * scheduling methods turn a delay into an absolute time from _now and pass through Insert, which
 * stamps a rising sequence number. RunDue takes each due call out of the map, runs it and puts a
 * repeating one back. Since the running call is then outside the map, cancelling reaches it
 * through _running and _runningCancelled.
 */
#include "engine/core/Scheduler.h"

#include "engine/core/Clock.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"

#include <cmath>

namespace Engine::Core
{

void Scheduler::Insert(double due, Call call)
{
    call.Sequence = _nextSequence++;
    _calls.emplace(due, std::move(call));
}

void Scheduler::Schedule(const Lifetime& owner, std::string name, float delay, std::function<void()> fn)
{
    if (!fn)
        throw ArgumentNullException("fn");
    // A negative, NaN or infinite delay counts as 0, so the map key is never NaN, which would
    // break its ordering.
    double due = _now + std::max(0.0f, std::isfinite(delay) ? delay : 0.0f);
    Insert(due, Call{owner.Key(), owner.Token(), std::move(name), std::move(fn), 0.0, 0});
}

void Scheduler::ScheduleRepeating(const Lifetime& owner, std::string name, float firstDelay, float interval,
                                  std::function<void()> fn)
{
    if (!fn)
        throw ArgumentNullException("fn");
    // Written as a negation so that NaN is refused too.
    if (!(interval > 0.0f) || !std::isfinite(interval))
        throw ArgumentOutOfRangeException("interval", "A repeating call needs an interval above 0.");
    double due = _now + std::max(0.0f, std::isfinite(firstDelay) ? firstDelay : 0.0f);
    Insert(due, Call{owner.Key(), owner.Token(), std::move(name), std::move(fn), interval, 0});
}

void Scheduler::Cancel(const Lifetime& owner, std::string_view name)
{
    if (_running && _running->OwnerKey == owner.Key() && _running->Name == name)
        _runningCancelled = true;
    std::erase_if(_calls, [&](const auto& item)
                  { return item.second.OwnerKey == owner.Key() && item.second.Name == name; });
}

void Scheduler::CancelAll(const Lifetime& owner)
{
    if (_running && _running->OwnerKey == owner.Key())
        _runningCancelled = true;
    std::erase_if(_calls, [&](const auto& item) { return item.second.OwnerKey == owner.Key(); });
}

bool Scheduler::IsPending(const Lifetime& owner, std::string_view name) const
{
    // A dead owner's calls stay queued until they fall due, hence the token check. A running call
    // asking about itself finds only others with its key.
    for (auto& [due, call] : _calls)
        if (call.OwnerKey == owner.Key() && call.Name == name && *call.OwnerAlive)
            return true;
    return false;
}

bool Scheduler::IsPending(const Lifetime& owner) const
{
    for (auto& [due, call] : _calls)
        if (call.OwnerKey == owner.Key() && *call.OwnerAlive)
            return true;
    return false;
}

void Scheduler::RunDue(double gameTime)
{
    _now = gameTime;
    // Calls inserted from here on get this number or a higher one, which is how the loop tells
    // them from older calls.
    const std::uint64_t firstOfThisFrame = _nextSequence;
    auto it = _calls.begin();
    while (it != _calls.end() && it->first <= gameTime + TimeEpsilon)
    {
        if (it->second.Sequence >= firstOfThisFrame)
        {
            ++it; // scheduled by a call of this frame: next frame
            continue;
        }
        // Out of the queue while it runs: the call may cancel or schedule anything. A cancel of
        // the running call is noted and keeps a repeating call from coming back.
        auto node = _calls.extract(it);
        Call& call = node.mapped();
        if (*call.OwnerAlive)
        {
            _running = &call;
            _runningCancelled = false;
            try
            {
                call.Fn();
            }
            catch (const std::exception& e)
            {
                Log::Error("Exception in delayed call " + call.Name + ": " + e.what());
            }
            _running = nullptr;
            if (call.Interval > 0.0 && !_runningCancelled && *call.OwnerAlive)
            {
                // Keep the rhythm of the first moment rather than drifting by frame lengths.
                node.key() += call.Interval;
                // The node keeps its old Sequence, so a late call catches up within this pass: due
                // at 1.0 with interval 0.5, at game time 2.2 it runs for 1.0, 1.5 and 2.0, then
                // waits for 2.5.
                _calls.insert(std::move(node));
            }
        }
        // The call may have erased or added entries anywhere, so no saved iterator can be relied
        // on; the scan starts over.
        it = _calls.begin();
    }
}

} // namespace Engine::Core
