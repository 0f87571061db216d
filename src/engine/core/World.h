#pragma once
// The engine instance: clocks, scenes, delayed calls, routines, completions posted by worker
// threads, and the frame loop that runs them in a fixed order. Subsystems outside the core
// (input, tweens, timelines, rendering) join the frame through hooks at their step and are
// found by the game through Service<T>().
#include "engine/core/Clock.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/core/Scheduler.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Engine::Core
{

// Where an outside subsystem runs in the frame (see World::RunFrame).
enum class FrameStep
{
    PlatformEvents, // input, app paused/resumed, window
    Tweens,         // game-time tweens, then real-time ones
    Timelines,      // directors advance and fire the cue markers they passed
    Render,         // draw and present
};

using HookId = std::uint64_t;

class RoutineRunner
{
public:
    RoutineId Start(const Lifetime& owner, std::string name, Routine routine, const Clock& clock);
    void Stop(const void* ownerKey, std::string_view name);
    void Stop(RoutineId id);
    void StopAll(const void* ownerKey);
    bool IsRunning(const void* ownerKey, std::string_view name) const;
    bool IsRunning(RoutineId id) const;
    std::size_t Count() const { return _entries.size(); }

    // Resumes every routine whose wait is over (everything but end-of-frame waits).
    void ResumeDue(const Clock& clock);
    void ResumeEndOfFrame(const Clock& clock);

private:
    struct Entry
    {
        RoutineId Id;
        const void* OwnerKey;
        std::shared_ptr<const bool> OwnerAlive;
        std::string Name;
        Routine Root;
        RoutineWait Wait;
        bool Running = false; // being resumed right now: a stop must wait until it yields
        bool StopRequested = false;
    };

    // Resumes one routine and arms its next wait; false when it has finished.
    bool Resume(Entry& entry, const Clock& clock);
    void Arm(Entry& entry, const Clock& clock);
    void RemoveStopped();
    template <class Pred> void ResumeWhere(const Clock& clock, Pred due);

    std::vector<std::unique_ptr<Entry>> _entries;
    RoutineId _nextId = 0;
    int _resumeDepth = 0;
};

class World
{
public:
    explicit World(ClockMode mode = ClockMode::FixedStep, float fixedDelta = 1.0f / 60.0f);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Clocks
    Core::Clock& Clock() { return _clock; }
    const Core::Clock& Clock() const { return _clock; }
    ClockMode Mode() const { return _mode; }
    float FixedDelta() const { return _fixedDelta; }
    void SetFixedDelta(float delta);
    // The largest real delta one frame may take in real-time mode (a stall does not
    // fast-forward game time by seconds at once).
    void SetMaxDelta(double seconds) { _maxDelta = seconds; }

    Core::Scheduler& Scheduler() { return _scheduler; }
    RoutineRunner& Routines() { return _routines; }

    // Scenes
    Scene& CreateScene(std::string name);
    // Destroys every object of the scene now (OnDisable, OnDestroy) and removes it.
    void UnloadScene(Scene& scene);
    std::vector<Scene*> Scenes() const;
    Scene* FindScene(std::string_view name) const;

    // Frames
    // One frame: in fixed-step mode exactly the fixed delta, in real-time mode the wall time
    // since the previous frame.
    void Step();
    void StepFrames(int count);
    // Fixed-step helper: runs frames until game time has advanced by at least `seconds`.
    void StepSeconds(double seconds);
    // One frame with the given real delta; the primitive the others use.
    void RunFrame(double realDelta);
    bool QuitRequested() const { return _quitRequested; }
    void RequestQuit() { _quitRequested = true; }

    HookId AddFrameHook(FrameStep step, std::function<void()> hook);
    void RemoveFrameHook(HookId id);

    // Thread-safe: fn runs on the main thread in the completions step of the next frame,
    // in posting order.
    void Post(std::function<void()> fn);
    // Blocks until something is posted or `until` comes; true when work is waiting.
    bool WaitForPosted(std::chrono::steady_clock::time_point until);

    // App sent to the background (true) or back (false): every component hears it.
    void SetApplicationPaused(bool paused);
    bool ApplicationPaused() const { return _applicationPaused; }

    // Services: one object per type, owned elsewhere (or here with Own).
    template <class T> void SetService(T* service) { _services[std::type_index(typeid(T))] = service; }
    template <class T> T* FindService() const
    {
        auto it = _services.find(std::type_index(typeid(T)));
        return it == _services.end() ? nullptr : static_cast<T*>(it->second);
    }
    template <class T> T& Service() const;
    template <class T, class... Args> T& OwnService(Args&&... args)
    {
        auto owned = std::make_shared<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        _owned.push_back(owned);
        SetService<T>(&ref);
        return ref;
    }

    // Runs a callable of a frame step, logging an escaping error at error level.
    static void Guarded(std::string_view where, const std::function<void()>& fn);

private:
    void AdvanceClocks(double realDelta);
    void RunHooks(FrameStep step);
    void RunPostedCompletions();
    void StartNewComponents();
    void UpdateComponents();
    void RunDelayedCallsAndRoutines();
    void LateUpdateComponents();
    void EndOfFrame();

    template <class Fn> void ForEachLiveComponent(Fn&& fn);

    Core::Clock _clock;
    ClockMode _mode;
    float _fixedDelta;
    double _maxDelta = 0.25;
    std::chrono::steady_clock::time_point _lastFrame{};
    bool _firstRealFrame = true;
    Core::Scheduler _scheduler;
    RoutineRunner _routines;
    std::vector<std::unique_ptr<Scene>> _scenes;
    struct Hook
    {
        HookId Id;
        FrameStep Step;
        std::function<void()> Fn;
    };
    std::vector<Hook> _hooks;
    std::vector<Hook> _addedHooks;
    HookId _nextHook = 0;
    int _runningHooks = 0;
    std::mutex _postMutex;
    std::condition_variable _postedSignal;
    std::vector<std::function<void()>> _posted;
    std::vector<std::function<void()>> _postedSwap;
    std::unordered_map<std::type_index, void*> _services;
    std::vector<std::shared_ptr<void>> _owned;
    bool _applicationPaused = false;
    bool _quitRequested = false;
};

template <class T> T& World::Service() const
{
    T* service = FindService<T>();
    if (!service)
        throw InvalidOperationException(std::string("No service of type ") + typeid(T).name() +
                                        " is installed.");
    return *service;
}

} // namespace Engine::Core
