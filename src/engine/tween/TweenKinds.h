/*
 * Gives the shared base tween its steps for each kind of value: Startup reads the target's value
 * through Get, Render turns a loop position into a value and hands it to Set, and RenderStart
 * writes the start value back. Each class names its pool by the address of its own static, so a
 * recycled object comes back only as the same type. Reset calls ResetBase and then puts the
 * class's own fields back to their defaults, so a new field has to be reset there too.
 */
#pragma once
// The kinds of tween behind TweenManager's factories: a value from a start to an end, the
// alpha of a colour, and a punch swinging around the start. Internal to the library.
#include "engine/core/Errors.h"
#include "engine/tween/Detail.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Engine::Tween
{

namespace Detail
{

// Ints are mixed in double and rounded to the nearest, so 0 to 10 at 0.26 gives 3 and not 2;
// double also keeps b - a from overflowing int.
template <class T> T Interpolate(const T& a, const T& b, float e)
{
    if constexpr (std::is_same_v<T, int>)
        return static_cast<int>(std::lround(static_cast<double>(a) + (static_cast<double>(b) - a) * e));
    else if constexpr (std::is_same_v<T, Core::Color>)
        return Core::Lerp(a, b, e);
    else
        return a + (b - a) * e;
}

inline float Length(float v)
{
    return std::fabs(v);
}
template <class V> float Length(const V& v)
{
    return glm::length(v);
}

template <class T> T ClampMagnitude(const T& v, float max)
{
    const float length = Length(v);
    if (length > max && length > 0.0f)
        return v * (max / length);
    return v;
}

// Turns the shorter way round: from 350 to 10 the remainder is -340, which becomes 20, so the
// result is 370. It may lie outside 0 to 360, because the interpolation runs straight from one
// number to the other.
inline float ShortAngle(float from, float to)
{
    float delta = std::fmod(to - from, 360.0f);
    if (delta > 180.0f)
        delta -= 360.0f;
    else if (delta < -180.0f)
        delta += 360.0f;
    return from + delta;
}

// From a start value to an end value along the ease.
template <class T> class ValueTween final : public TweenBase
{
public:
    static const void* Key()
    {
        static const char key = 0;
        return &key;
    }
    const void* PoolKey() const override { return Key(); }

    // Swaps the ends: with a target at 2 and an end of 5, Start becomes 5, End becomes 2 and the
    // target is set to 5 now. With the target gone, Get is not called and both ends are the given
    // value.
    bool MakeFrom() override
    {
        if (Target.Alive())
        {
            const T now = Get();
            Start = End;
            End = now;
            Set(Start);
        }
        else
            Start = End;
        // Tells Startup to keep these ends; reading the target again would return the value just
        // written.
        FromSet = true;
        return true;
    }
    bool MakeRelative() override
    {
        if constexpr (std::is_same_v<T, Core::Color>)
            return false;
        else
        {
            // Only noted here, as the offset can't be added before Startup has read the start
            // value.
            Relative = true;
            return true;
        }
    }
    void Reset() override
    {
        ResetBase();
        // Empties the accessors so that a pooled tween does not hold on to what their lambdas
        // captured.
        Get = nullptr;
        Set = nullptr;
        Start = End = T{};
        FromSet = Relative = ShortestAngles = false;
    }

    Getter<T> Get;
    Setter<T> Set;
    T Start{};
    T End{};
    bool FromSet = false;
    bool Relative = false;
    bool ShortestAngles = false;

protected:
    bool Startup() override
    {
        if (FromSet)
            return true;
        Start = Get();
        if constexpr (!std::is_same_v<T, Core::Color>)
            if (Relative)
                End = Start + End;
        if constexpr (std::is_same_v<T, glm::vec3>)
            if (ShortestAngles)
                End = {ShortAngle(Start.x, End.x), ShortAngle(Start.y, End.y), ShortAngle(Start.z, End.z)};
        return true;
    }
    void Render(int loopIndex, double loopPosition) override { Apply(EasedTime(loopIndex, loopPosition)); }
    void RenderStart() override { Apply(0.0f); }

private:
    void Apply(float eased)
    {
        if (!TargetStillThere())
            return;
        Set(Interpolate(Start, End, eased));
    }
};

// The alpha of a colour; the other channels are the target's own at every step.
class AlphaTween final : public TweenBase
{
public:
    static const void* Key()
    {
        static const char key = 0;
        return &key;
    }
    const void* PoolKey() const override { return Key(); }

    bool MakeFrom() override
    {
        if (Target.Alive())
        {
            Core::Color now = Get();
            Start = End;
            End = now.A;
            now.A = Start;
            Set(now);
        }
        else
            Start = End;
        FromSet = true;
        return true;
    }
    void Reset() override
    {
        ResetBase();
        Get = nullptr;
        Set = nullptr;
        Start = End = 0.0f;
        FromSet = false;
    }

    Getter<Core::Color> Get;
    Setter<Core::Color> Set;
    float Start = 0.0f;
    float End = 0.0f;
    bool FromSet = false;

protected:
    bool Startup() override
    {
        if (!FromSet)
            Start = Get().A;
        return true;
    }
    void Render(int loopIndex, double loopPosition) override { Apply(EasedTime(loopIndex, loopPosition)); }
    void RenderStart() override { Apply(0.0f); }

private:
    void Apply(float eased)
    {
        if (!TargetStillThere())
            return;
        // Read afresh at each step, so a change of red, green or blue made elsewhere while the
        // tween runs is kept.
        Core::Color c = Get();
        c.A = Start + (End - Start) * eased;
        Set(c);
    }
};

// Swings around the start value: segment i of n lasts in proportion to i + 1, goes to the
// next waypoint along the ease, and the last waypoint is the start value itself.
template <class T> class PunchTween final : public TweenBase
{
public:
    static const void* Key()
    {
        static const char key = 0;
        return &key;
    }
    const void* PoolKey() const override { return Key(); }
    void Reset() override
    {
        ResetBase();
        Get = nullptr;
        Set = nullptr;
        Base = Direction = T{};
        Segments = 2;
        Elasticity = 1.0f;
    }

    Getter<T> Get;
    Setter<T> Set;
    T Base{};
    T Direction{};
    int Segments = 2;
    float Elasticity = 1.0f;

protected:
    bool Startup() override
    {
        Base = Get();
        return true;
    }
    void Render(int loopIndex, double loopPosition) override
    {
        if (!TargetStillThere())
            return;
        // LoopTime is used here in place of EasedTime, because Offset applies EaseType within each
        // segment.
        Set(Base + Offset(LoopTime(loopIndex, loopPosition)));
    }
    void RenderStart() override
    {
        if (!TargetLost && Target.Alive())
            Set(Base);
    }

private:
    // The swings shrink and change sides: with a Direction of length 1, 4 segments and an
    // Elasticity of 0.5 the waypoints are 1, -0.375, 0.5 and 0.
    T Waypoint(int i) const
    {
        if (i >= Segments - 1)
            return T{};
        if (i == 0)
            return Direction;
        const float strength = Length(Direction);
        const float remaining = strength - static_cast<float>(i) * (strength / static_cast<float>(Segments));
        if (i % 2 != 0)
            return -ClampMagnitude(Direction, remaining * Elasticity);
        return ClampMagnitude(Direction, remaining);
    }

    T Offset(double position) const
    {
        if (Duration <= 0.0 || position >= Duration)
            return T{};
        const double n = Segments;
        // The weights 1 to n add up to n(n + 1) / 2: a duration of 1 with 4 segments gives a unit
        // of 0.1 and segments of 0.1, 0.2, 0.3 and 0.4.
        const double unit = Duration / (n * (n + 1.0) / 2.0);
        double segmentStart = 0.0;
        int i = 0;
        for (; i < Segments - 1; ++i)
        {
            const double segmentEnd = segmentStart + unit * (i + 1);
            if (position < segmentEnd)
                break;
            segmentStart = segmentEnd;
        }
        const double length = unit * (i + 1);
        // Position 0.2 in that example falls in segment 1, which runs from 0.1 to 0.3, so u is
        // 0.5; the clamp catches rounding at the edges.
        const float u = static_cast<float>(std::clamp((position - segmentStart) / length, 0.0, 1.0));
        const T from = i == 0 ? T{} : Waypoint(i - 1);
        const T to = Waypoint(i);
        return from + (to - from) * Evaluate(EaseType, u);
    }
};

} // namespace Detail

} // namespace Engine::Tween
