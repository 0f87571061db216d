/*
 * Runs the game frame by frame: World advances the clock, then calls hooks, posted completions,
 * components, delayed calls and routines in a fixed order. RoutineRunner owns the coroutines,
 * resumes those whose wait is over and turns each new wait into a target time and frame. Callbacks
 * may create, stop or remove things while a list is being walked, so removal is put off by marks
 * and depth counters, and loops go by index. Post takes a mutex so that other threads can hand
 * work to the frame.
 */
#include "engine/core/World.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <cmath>

namespace Engine::Core
{

// ---- RoutineRunner ---------------------------------------------------------------------

RoutineId RoutineRunner::Start(const Lifetime& owner, std::string name, Routine routine, const Clock& clock)
{
    auto entry = std::make_unique<Entry>();
    entry->Id = ++_nextId;
    entry->OwnerKey = owner.Key();
    entry->OwnerAlive = owner.Token();
    entry->Name = std::move(name);
    entry->Root = std::move(routine);
    // This must be set before the first resume: an awaiter that finds no Wait records nothing, and
    // the routine would never be resumed.
    entry->Root.RawHandle().promise().Wait = &entry->Wait;
    entry->Wait.Leaf = entry->Root.RawHandle();
    Entry& ref = *entry;
    _entries.push_back(std::move(entry));
    // Copied now because RemoveStopped below frees the entry if the routine has already finished.
    // The caller still gets a usable id, for which IsRunning gives false.
    RoutineId id = ref.Id;
    // A routine runs at once up to its first wait, as its caller expects.
    Resume(ref, clock);
    RemoveStopped();
    return id;
}

bool RoutineRunner::Resume(Entry& entry, const Clock& clock)
{
    entry.Wait.Kind = WaitKind::None;
    entry.Running = true;
    ++_resumeDepth;
    // Leaf may be a routine awaited several levels down. When it ends, its final suspend points
    // Leaf at its parent and continues there, so one resume can pass through several routines
    // before the next wait.
    entry.Wait.Leaf.resume();
    --_resumeDepth;
    entry.Running = false;
    auto& promise = entry.Root.RawHandle().promise();
    // Only the root's error is looked at: an inner routine's error is rethrown in the one awaiting
    // it, and reaches the root only if nobody on the way caught it.
    if (promise.Error)
    {
        try
        {
            std::rethrow_exception(promise.Error);
        }
        catch (const std::exception& e)
        {
            Log::Error("Exception in routine " + entry.Name + ": " + e.what());
        }
        catch (...)
        {
            Log::Error("Exception in routine " + entry.Name);
        }
        entry.StopRequested = true;
        return false;
    }
    if (entry.Root.Done())
    {
        entry.StopRequested = true;
        return false;
    }
    // The awaiter has left a plain duration in Until; it must become a moment before the next pass
    // compares it with the clock.
    Arm(entry, clock);
    return true;
}

void RoutineRunner::Arm(Entry& entry, const Clock& clock)
{
    RoutineWait& w = entry.Wait;
    switch (w.Kind)
    {
    case WaitKind::GameSeconds:
        // Until goes from duration to moment: waiting 2 seconds at game time 10 gives 12.
        w.Until = clock.Time() + w.Until;
        break;
    case WaitKind::RealSeconds:
        w.Until = clock.UnscaledTime() + w.Until;
        break;
    default:
        break;
    }
    // Set for every kind, so that even a wait of 0 seconds lasts until a later frame and a routine
    // looping on such waits cannot hold up this one.
    w.AfterFrame = clock.FrameCount();
}

void RoutineRunner::Stop(const void* ownerKey, std::string_view name)
{
    for (auto& e : _entries)
        if (e->OwnerKey == ownerKey && e->Name == name)
            e->StopRequested = true;
    // Called from inside a routine, this removes nothing yet; the mark alone keeps the routine
    // from being resumed, and the outer call cleans up.
    RemoveStopped();
}

void RoutineRunner::Stop(RoutineId id)
{
    for (auto& e : _entries)
        if (e->Id == id)
            e->StopRequested = true;
    RemoveStopped();
}

void RoutineRunner::StopAll(const void* ownerKey)
{
    for (auto& e : _entries)
        if (e->OwnerKey == ownerKey)
            e->StopRequested = true;
    RemoveStopped();
}

bool RoutineRunner::IsRunning(const void* ownerKey, std::string_view name) const
{
    // Marked entries and those with a dead owner can linger in the list until the next cleanup, so
    // both are tested here.
    for (auto& e : _entries)
        if (e->OwnerKey == ownerKey && e->Name == name && !e->StopRequested && *e->OwnerAlive)
            return true;
    return false;
}

bool RoutineRunner::IsRunning(RoutineId id) const
{
    for (auto& e : _entries)
        if (e->Id == id && !e->StopRequested && *e->OwnerAlive)
            return true;
    return false;
}

void RoutineRunner::RemoveStopped()
{
    // A routine stopping itself (or being stopped by what it called) is freed once it has
    // suspended, never while its frame is on the stack.
    if (_resumeDepth > 0)
        return;
    // Dropping the entry destroys its root Routine and with it the suspended coroutine frame,
    // running the destructors of its locals.
    std::erase_if(_entries,
                  [](const std::unique_ptr<Entry>& e) { return e->StopRequested || !*e->OwnerAlive; });
}

template <class Pred> void RoutineRunner::ResumeWhere(const Clock& clock, Pred due)
{
    // Routines started during this pass wait for the next one.
    const std::size_t count = _entries.size();
    for (std::size_t i = 0; i < count && i < _entries.size(); ++i)
    {
        Entry& e = *_entries[i];
        // Running is set when this pass is reached from within that very routine; resuming a
        // coroutine that is not suspended is undefined behaviour.
        if (e.StopRequested || !*e.OwnerAlive || e.Running)
            continue;
        if (!due(e.Wait))
            continue;
        Resume(e, clock);
    }
    RemoveStopped();
}

void RoutineRunner::ResumeDue(const Clock& clock)
{
    const long long frame = clock.FrameCount();
    ResumeWhere(clock,
                [&](RoutineWait& w)
                {
                    switch (w.Kind)
                    {
                    case WaitKind::NextFrame:
                        return frame > w.AfterFrame;
                    case WaitKind::GameSeconds:
                        // Summed frame times may fall a hair short of the target, such as
                        // 2.4999999 for 2.5; the epsilon saves waiting one more frame.
                        return frame > w.AfterFrame && clock.Time() + TimeEpsilon >= w.Until;
                    case WaitKind::RealSeconds:
                        return frame > w.AfterFrame && clock.UnscaledTime() + TimeEpsilon >= w.Until;
                    case WaitKind::Until:
                        if (frame <= w.AfterFrame)
                            return false;
                        try
                        {
                            // An empty condition counts as met, so such a routine goes on at the
                            // next frame instead of waiting forever.
                            return !w.Predicate || w.Predicate();
                        }
                        catch (const std::exception& e)
                        {
                            Log::Error(std::string("Exception in routine condition: ") + e.what());
                            // A condition that throws counts as not met and is asked again next
                            // frame, logging each time it throws.
                            return false;
                        }
                    default:
                        return false;
                    }
                });
}

void RoutineRunner::ResumeEndOfFrame(const Clock& clock)
{
    // No frame test is needed: the pass visits each entry once, so a routine that waits for the
    // end of frame again is resumed at the end of the next one.
    ResumeWhere(clock, [](RoutineWait& w) { return w.Kind == WaitKind::EndOfFrame; });
}

// ---- World -----------------------------------------------------------------------------

World::World(ClockMode mode, float fixedDelta) : _mode(mode), _fixedDelta(fixedDelta)
{
    SetFixedDelta(fixedDelta);
}

World::~World()
{
    // Scenes first: their components' OnDestroy may still use services and the runner.
    while (!_scenes.empty())
    {
        // Taken off the list before it is destroyed, so code run by its destruction no longer
        // finds it among the scenes. The newest scene goes first.
        std::unique_ptr<Scene> scene = std::move(_scenes.back());
        _scenes.pop_back();
        scene.reset();
    }
    _owned.clear();
}

void World::SetFixedDelta(float delta)
{
    // The negated comparison refuses NaN as well as 0 and below.
    if (!(delta > 0.0f) || !std::isfinite(delta))
        throw ArgumentOutOfRangeException("delta", "The fixed step must be above 0.");
    _fixedDelta = delta;
}

Scene& World::CreateScene(std::string name)
{
    // Scenes are held by pointer, so the returned reference stays good as the list grows, until
    // the scene is unloaded.
    _scenes.push_back(std::make_unique<Scene>(*this, std::move(name)));
    return *_scenes.back();
}

void World::UnloadScene(Scene& scene)
{
    auto it = std::find_if(_scenes.begin(), _scenes.end(), [&](auto& s) { return s.get() == &scene; });
    if (it == _scenes.end())
        return;
    // Unlinked first and destroyed after, so callbacks during destruction see a list without this
    // scene. A scene this world does not hold was ignored above.
    std::unique_ptr<Scene> owned = std::move(*it);
    _scenes.erase(it);
    owned.reset();
}

std::vector<Scene*> World::Scenes() const
{
    std::vector<Scene*> result;
    for (auto& s : _scenes)
        result.push_back(s.get());
    return result;
}

Scene* World::FindScene(std::string_view name) const
{
    for (auto& s : _scenes)
        if (s->Name() == name)
            return s.get();
    return nullptr;
}

void World::Step()
{
    if (_mode == ClockMode::FixedStep)
    {
        RunFrame(_fixedDelta);
        return;
    }
    auto now = std::chrono::steady_clock::now();
    // The first frame has no earlier time to measure from, so it advances by 0.
    double delta = _firstRealFrame ? 0.0 : std::chrono::duration<double>(now - _lastFrame).count();
    _firstRealFrame = false;
    _lastFrame = now;
    // After a long stall the clock moves by at most _maxDelta and the rest of the time is dropped,
    // so the game does not leap ahead.
    RunFrame(std::min(delta, _maxDelta));
}

void World::StepFrames(int count)
{
    for (int i = 0; i < count; ++i)
        Step();
}

void World::StepSeconds(double seconds)
{
    // The epsilon keeps rounding from adding a frame: ten steps of 0.1 may sum to just under 1.0
    // and must still count as one second.
    const double end = _clock.Time() + seconds - TimeEpsilon;
    // With the time scale at 0 game time never moves; count real time instead.
    if (_clock.TimeScale() == 0.0f)
    {
        const double realEnd = _clock.UnscaledTime() + seconds - TimeEpsilon;
        while (_clock.UnscaledTime() < realEnd)
            Step();
        return;
    }
    while (_clock.Time() < end)
        Step();
}

// The frame, top to bottom. Each step checks its own state; an error escaping one
// component's callback or one hook ends that callback only.
void World::RunFrame(double realDelta)
{
    // Clocks move first, so every later step sees the same time. Start comes before Update, which
    // skips components not yet started; rendering follows the late updates, so it sees their
    // changes.
    AdvanceClocks(realDelta);
    RunHooks(FrameStep::PlatformEvents);
    RunPostedCompletions();
    StartNewComponents();
    UpdateComponents();
    RunDelayedCallsAndRoutines();
    RunHooks(FrameStep::Tweens);
    RunHooks(FrameStep::Timelines);
    LateUpdateComponents();
    RunHooks(FrameStep::Render);
    EndOfFrame();
}

void World::AdvanceClocks(double realDelta)
{
    _clock.Advance(realDelta);
    // Calls scheduled before the delayed-call step must count from this frame's time; RunDue sets
    // it again only later.
    _scheduler.SetNow(_clock.Time());
    Log::SetContext({_clock.FrameCount(), _clock.Time(), _clock.UnscaledTime()});
}

void World::RunHooks(FrameStep step)
{
    // By index and without copying: a hook may add hooks; removals only blank the entry.
    ++_runningHooks;
    // Hooks of one step run in the order they were added. Those added meanwhile wait in
    // _addedHooks, so the size does not grow during the loop.
    for (std::size_t i = 0; i < _hooks.size(); ++i)
    {
        if (_hooks[i].Step != step || !_hooks[i].Fn)
            continue;
        try
        {
            _hooks[i].Fn();
        }
        catch (const std::exception& e)
        {
            Log::Error(std::string("Exception in frame hook: ") + e.what());
        }
    }
    // A hook may lead to another RunHooks; only the outermost one may compact the list, since an
    // inner one would shift entries under the outer loop.
    if (--_runningHooks == 0)
    {
        std::erase_if(_hooks, [](const Hook& h) { return !h.Fn; });
        for (Hook& h : _addedHooks)
            _hooks.push_back(std::move(h));
        _addedHooks.clear();
    }
}

HookId World::AddFrameHook(FrameStep step, std::function<void()> hook)
{
    HookId id = ++_nextHook;
    // While hooks run the list must not move under the running one: new hooks wait outside.
    (_runningHooks > 0 ? _addedHooks : _hooks).push_back({id, step, std::move(hook)});
    return id;
}

void World::RemoveFrameHook(HookId id)
{
    for (Hook& h : _hooks)
        if (h.Id == id)
            h.Fn = nullptr;
    // A hook both added and removed while hooks run never reaches the main list.
    std::erase_if(_addedHooks, [id](const Hook& h) { return h.Id == id; });
    if (_runningHooks == 0)
        std::erase_if(_hooks, [](const Hook& h) { return !h.Fn; });
}

void World::Post(std::function<void()> fn)
{
    {
        std::lock_guard lock(_postMutex);
        _posted.push_back(std::move(fn));
    }
    // Signalled after the lock is released, so a woken waiter need not block on the mutex at once.
    _postedSignal.notify_all();
}

bool World::WaitForPosted(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(_postMutex);
    // The condition covers work posted before the wait began as well as spurious wake-ups. False
    // means the time ran out; the work itself is left for the next frame to run.
    return _postedSignal.wait_until(lock, until, [this] { return !_posted.empty(); });
}

void World::RunPostedCompletions()
{
    {
        std::lock_guard lock(_postMutex);
        // The lock is held only for the swap. Completions run without it, so they may call Post,
        // which would otherwise deadlock; what they post lands in _posted and waits for the next
        // frame.
        _postedSwap.swap(_posted);
    }
    for (auto& fn : _postedSwap)
        Guarded("posted completion", fn);
    // Emptied so that the next swap hands _posted a clean list; otherwise finished work would run
    // again.
    _postedSwap.clear();
}

template <class Fn> void World::ForEachLiveComponent(Fn&& fn)
{
    // Indexes, not iterators: a callback may create objects and components.
    for (std::size_t s = 0; s < _scenes.size(); ++s)
    {
        Scene& scene = *_scenes[s];
        for (std::size_t o = 0; o < scene._objects.size(); ++o)
        {
            GameObject* go = scene._objects[o].get();
            // Objects marked destroyed remain in the list until the end of the frame, so they are
            // passed over here.
            if (go->IsDestroyed() || !go->ActiveInHierarchy())
                continue;
            for (std::size_t c = 0; c < go->_components.size(); ++c)
            {
                Component* comp = go->_components[c].get();
                if (comp->_destroyMarked || !comp->_enabled || !comp->_awoken)
                    continue;
                fn(*comp);
                // The callback may have destroyed or deactivated its own object; its remaining
                // components must then be left out.
                if (go->IsDestroyed() || !go->ActiveInHierarchy())
                    break;
            }
        }
    }
}

void World::StartNewComponents()
{
    ForEachLiveComponent(
        [](Component& c)
        {
            if (c._started)
                return;
            // Set before the call, so a Start that throws is not repeated; the component still
            // gets its updates from then on.
            c._started = true;
            Guarded(c.TypeName() + ".Start", [&c] { c.Start(); });
        });
}

void World::UpdateComponents()
{
    ForEachLiveComponent(
        [](Component& c)
        {
            if (!c._started)
                return; // created during this step: it starts next frame
            try
            {
                c.Update();
            }
            catch (const std::exception& e)
            {
                Log::Error("Exception in " + c.TypeName() + ".Update: " + e.what());
            }
        });
}

void World::RunDelayedCallsAndRoutines()
{
    // Delayed calls go first. A routine started by one runs to its first wait now and is not
    // resumed just below, because its AfterFrame is this frame.
    _scheduler.RunDue(_clock.Time());
    _routines.ResumeDue(_clock);
}

void World::LateUpdateComponents()
{
    ForEachLiveComponent(
        [](Component& c)
        {
            // Components created after the start step are still unstarted here and wait for the
            // next frame.
            if (!c._started)
                return;
            try
            {
                c.LateUpdate();
            }
            catch (const std::exception& e)
            {
                Log::Error("Exception in " + c.TypeName() + ".LateUpdate: " + e.what());
            }
        });
}

void World::EndOfFrame()
{
    // Routines go before destruction, so objects marked during this frame still exist when
    // end-of-frame routines touch them, and whatever those routines mark is freed in this frame
    // too.
    _routines.ResumeEndOfFrame(_clock);
    for (std::size_t s = 0; s < _scenes.size(); ++s)
        _scenes[s]->DestroyMarked();
}

void World::SetApplicationPaused(bool paused)
{
    if (_applicationPaused == paused)
        return;
    // Stored before the callbacks run, so a callback that sets the same state again returns early
    // instead of recursing.
    _applicationPaused = paused;
    ForEachLiveComponent(
        [paused](Component& c)
        { Guarded(c.TypeName() + ".OnApplicationPause", [&c, paused] { c.OnApplicationPause(paused); }); });
}

void World::Guarded(std::string_view where, const std::function<void()>& fn)
{
    try
    {
        fn();
    }
    catch (const std::exception& e)
    {
        Log::Error("Exception in " + std::string(where) + ": " + e.what());
    }
    catch (...)
    {
        // Anything not derived from std::exception carries no text, so only the place is logged.
        Log::Error("Exception in " + std::string(where));
    }
}

} // namespace Engine::Core
