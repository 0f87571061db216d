#pragma once
// The tween objects behind the handles. Internal to the library: use TweenManager and the
// handles instead.
//
// Every tween has one model of time: after its delay, Elapsed runs from 0 to Duration x
// Loops. GotoElapsed moves there, rendering the value of each loop it passes and firing
// callbacks; Advance adds a step of time to it and hands back what lies beyond the end, so
// nothing is lost where loops and sequence elements meet.
#include "engine/core/Clock.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TweenHandle.h"
#include "engine/tween/TweenTarget.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace Engine::Tween
{
class TweenManager;
}

namespace Engine::Tween::Detail
{

inline constexpr double Epsilon = Core::TimeEpsilon;
inline constexpr double Infinity = std::numeric_limits<double>::infinity();

class SequenceTween;

enum class IdKind : unsigned char
{
    None,
    Int,
    String,
};

class TweenBase
{
public:
    virtual ~TweenBase() = default;

    // The pool this object returns to: one per concrete kind.
    virtual const void* PoolKey() const = 0;
    virtual bool IsSequence() const { return false; }
    // From() and SetRelative() where the kind supports them; false otherwise.
    virtual bool MakeFrom() { return false; }
    virtual bool MakeRelative() { return false; }

    double FullDuration() const { return Loops < 0 ? Infinity : Duration * Loops; }
    // Adds dt of play time (the delay first) and returns the time beyond the end.
    double Advance(double dt);
    // Moves to a position (delay excluded, loops included), firing callbacks on the way.
    void GotoElapsed(double target);
    // Back to the start, paused (top level) or ready (nested).
    void Rewind(bool includeDelay);
    void Complete();
    bool Aborted(std::uint32_t stamp) const { return Killed || Stamp != stamp; }
    bool HasId(std::string_view id) const { return IdType == IdKind::String && StringId == id; }
    bool HasId(int id) const { return IdType == IdKind::Int && IntId == id; }
    // Back to a fresh object for the pool.
    void ResetBase();
    virtual void Reset() = 0;
    // Runs a callback stored in this tween; setting a new one from inside it is safe.
    void Fire(Callback& fn);

    // Hot state first: the per-frame step reads these.
    TweenManager* Manager = nullptr;
    SequenceTween* Parent = nullptr;
    double Elapsed = 0.0;
    double DelayElapsed = 0.0;
    double Delay = 0.0;
    double Duration = 0.0;
    int Loops = 1;
    int CompletedLoops = 0;
    std::uint32_t Stamp = 0; // changes whenever a jump or kill makes a running step stale
    Ease EaseType = Ease::OutQuad;
    LoopType Loop = LoopType::Restart;
    bool Killed = false;
    bool Playing = true;
    bool Unscaled = false;
    bool AutoKill = true;
    bool Fresh = true; // not stepped yet: the first step counts from the moment of creation
    bool DelayComplete = true;
    bool StartupDone = false;
    bool StartFired = false;
    bool IsComplete = false;
    bool TargetLost = false;
    std::uint32_t Slot = 0;
    double BornGame = 0.0;
    double BornReal = 0.0;
    TweenTarget Target;

    // Cold: settings read on events only.
    IdKind IdType = IdKind::None;
    int IntId = 0;
    std::string StringId;
    Callback OnStartFn;
    Callback OnUpdateFn;
    Callback OnCompleteFn;
    Callback OnKillFn;
    Callback OnStepCompleteFn;

protected:
    // Reads the start values; false when the target is gone.
    virtual bool Startup() = 0;
    // Shows the state at a position within one loop (0..Duration).
    virtual void Render(int loopIndex, double loopPosition) = 0;
    // A Restart loop begins again: sequences put their elements back silently.
    virtual void BeginLoop() {}
    // Rewind: show the start values again.
    virtual void RenderStart() = 0;

    // The target is gone: a top-level tween dies quietly, a nested one stops writing.
    void LoseTarget();
    // False once the target is gone (and notes it the first time): setters must not run then.
    bool TargetStillThere()
    {
        if (TargetLost)
            return false;
        if (!Target.Alive())
        {
            LoseTarget();
            return false;
        }
        return true;
    }
    // Position in a loop after the yoyo fold, and as normalised eased time.
    double LoopTime(int loopIndex, double loopPosition) const;
    float EasedTime(int loopIndex, double loopPosition) const;
};

class SequenceTween final : public TweenBase
{
public:
    struct Item
    {
        double Start = 0.0;
        double End = 0.0;
        TweenBase* Child = nullptr; // owned by the sequence; null for a callback
        Callback Fn;
    };

    static const void* Key();
    const void* PoolKey() const override { return Key(); }
    bool IsSequence() const override { return true; }
    void Reset() override;

    void AddTween(double start, TweenBase& child);
    void AddCallback(double at, Callback fn);
    void ShiftAll(double by);

    std::vector<Item> Items; // by start time, ties in insertion order
    double LastInsert = 0.0;

protected:
    bool Startup() override { return true; }
    void Render(int loopIndex, double loopPosition) override;
    void BeginLoop() override;
    void RenderStart() override;

private:
    void MoveTo(double to, bool fire);
    void MoveChild(Item& item, double to);

    double _position = 0.0;
    bool _freshLoop = true; // callbacks exactly at the loop's start fire on its first move
};

} // namespace Engine::Tween::Detail
