#pragma once
// Routines: C++20 coroutines that wait across frames. Only the frame loop resumes them and
// their owner holds them, so destroying the owner (or stopping the routine) destroys the
// coroutine frame where it waits. A routine runs at once when started, up to its first wait.
//
//   Routine FadeLater(float delay) { co_await WaitSeconds(delay); ...; co_await NextFrame(); }
//
// Pass values as parameters; do not capture them in lambdas that create the coroutine.
// A routine may co_await another Routine: the inner one runs to its end first.
#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

namespace Engine::Core
{

enum class WaitKind
{
    None, // not started, or ready to continue
    NextFrame,
    GameSeconds,
    RealSeconds,
    EndOfFrame,
    Until,
};

// What a routine waits for, kept by the runner for the whole routine (inner routines too).
struct RoutineWait
{
    WaitKind Kind = WaitKind::None;
    double Until = 0.0;       // game or real time, for the two seconds kinds
    long long AfterFrame = 0; // NextFrame: resume on a frame after this one
    std::function<bool()> Predicate;
    std::coroutine_handle<> Leaf; // the innermost coroutine to resume
};

class Routine
{
public:
    struct promise_type
    {
        RoutineWait* Wait = nullptr;
        std::coroutine_handle<> Parent;
        std::exception_ptr Error;

        Routine get_return_object()
        {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept
        {
            struct ToParent
            {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept
                {
                    auto& p = h.promise();
                    if (p.Parent)
                    {
                        if (p.Wait)
                            p.Wait->Leaf = p.Parent;
                        return p.Parent;
                    }
                    return std::noop_coroutine();
                }
                void await_resume() noexcept {}
            };
            return ToParent{};
        }
        void return_void() {}
        void unhandled_exception() { Error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : _handle(h) {}
    Routine(Routine&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    Routine& operator=(Routine&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(_handle); }
    bool Done() const { return !_handle || _handle.done(); }
    Handle RawHandle() const { return _handle; }

    // Awaiting a routine runs it inside the awaiting one; an error in it rethrows here.
    bool await_ready() const noexcept { return !_handle || _handle.done(); }
    template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept
    {
        auto& child = _handle.promise();
        child.Parent = parent;
        child.Wait = parent.promise().Wait;
        if (child.Wait)
            child.Wait->Leaf = _handle;
        return _handle;
    }
    void await_resume()
    {
        if (_handle && _handle.promise().Error)
            std::rethrow_exception(_handle.promise().Error);
    }

private:
    void Reset()
    {
        if (_handle)
            _handle.destroy();
        _handle = {};
    }

    Handle _handle;
};

namespace Detail
{
struct WaitAwaiter
{
    WaitKind Kind;
    float Seconds = 0.0f;
    std::function<bool()> Predicate;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Routine::promise_type> h)
    {
        RoutineWait* wait = h.promise().Wait;
        if (!wait)
            return;
        wait->Kind = Kind;
        wait->Leaf = h;
        wait->Predicate = std::move(Predicate);
        // Until and AfterFrame are filled in by the runner, which knows the clocks.
        wait->Until = Seconds;
    }
    void await_resume() const noexcept {}
};
} // namespace Detail

// Resume on the next frame.
inline Detail::WaitAwaiter NextFrame()
{
    return {WaitKind::NextFrame, 0.0f, {}};
}
// Resume once this many seconds of game time have passed (0 or less: the next frame).
inline Detail::WaitAwaiter WaitSeconds(float seconds)
{
    return {WaitKind::GameSeconds, seconds, {}};
}
// Resume once this many seconds of real time have passed, whatever the time scale.
inline Detail::WaitAwaiter WaitRealSeconds(float seconds)
{
    return {WaitKind::RealSeconds, seconds, {}};
}
// Resume at the end of this frame, after rendering.
inline Detail::WaitAwaiter WaitEndOfFrame()
{
    return {WaitKind::EndOfFrame, 0.0f, {}};
}
// Resume on the first frame (from the next one on) where the condition holds.
inline Detail::WaitAwaiter WaitUntil(std::function<bool()> condition)
{
    return {WaitKind::Until, 0.0f, std::move(condition)};
}

} // namespace Engine::Core
