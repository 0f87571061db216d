// One engine frame with 1000 running tweens, 200 pending delayed calls and 100 waiting
// routines, against a plain loop doing the same arithmetic (1000 eased interpolations and
// writes, 300 "is it due" comparisons). Also counts heap allocations per frame with a
// counting global operator new.
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/core/World.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TweenManager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace
{
// Counts calls to the operators below, across all threads, and never goes down on a free.
// Measurements subtract a reading taken before from one taken after. Relaxed order is enough
// because no other data is published through it.
std::atomic<long long> Allocations{0};

void* CountedAlloc(std::size_t size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    // operator new must return a non-null pointer even for zero bytes, while malloc(0) may return
    // null, so at least one byte is requested.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* CountedAlignedAlloc(std::size_t size, std::align_val_t align)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
    // requires: 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128, and 0 bytes become
    // 64.
    if (void* p = std::aligned_alloc(a, (std::max<std::size_t>(size, 1) + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

// These replacements must stay at global scope to take effect for the whole program. The standard
// library's nothrow forms forward to them by default, so those are counted too.
void* operator new(std::size_t size)
{
    return CountedAlloc(size);
}
void* operator new[](std::size_t size)
{
    return CountedAlloc(size);
}
void* operator new(std::size_t size, std::align_val_t align)
{
    return CountedAlignedAlloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return CountedAlignedAlloc(size, align);
}
// Each replaced new takes its memory from malloc or aligned_alloc, so each delete must return it
// with free. The size and alignment arguments in the other overloads aren't needed for that.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

namespace
{
using namespace Engine;
using Clock = std::chrono::steady_clock;

constexpr int TweenCount = 1000;
constexpr int CallCount = 200;
constexpr int RoutineCount = 100;
// Warm-up and measurement together simulate 2200 / 60, about 37 seconds. That is far below the
// 1000 seconds at which the first call or routine falls due, so those stay waiting throughout.
constexpr int Frames = 2000;
constexpr int WarmupFrames = 200;
constexpr float Dt = 1.0f / 60.0f;

// Picked by index modulo 6 in both the engine and the plain loop, so tween i has the same curve on
// each side; tween 7 gets OutQuad.
const std::array<Tween::Ease, 6> Eases = {Tween::Ease::Linear, Tween::Ease::OutQuad, Tween::Ease::InSine,
                                          Tween::Ease::InExpo, Tween::Ease::InCirc,  Tween::Ease::OutCubic};

// Durations run from 0.5 to 1.496 seconds and start over at i = 997, which spreads the loop turns
// over many frames instead of bunching them in one.
float DurationOf(int i)
{
    return 0.5f + 0.001f * static_cast<float>(i % 997);
}

class Sleeper : public Core::Component
{
};

Core::Routine WaitLong()
{
    co_await Core::WaitSeconds(1000.0f);
}

// Takes a copy, so sorting leaves the caller's samples in order. The input must not be empty; with
// an even count the upper middle value is returned, index 1000 of 2000.
double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

struct Result
{
    double MedianMs = 0.0;
    double AllocationsPerFrame = 0.0;
};

// The engine: a world whose frame runs all three kinds of waiting work.
Result MeasureEngine(bool withTweens, std::vector<float>& values)
{
    Core::World world(Core::ClockMode::FixedStep, Dt);
    Core::Scene& scene = world.CreateScene("bench");
    Sleeper& sleeper = scene.CreateObject("sleeper").AddComponent<Sleeper>();
    for (int i = 0; i < CallCount; ++i)
        sleeper.Invoke("call" + std::to_string(i), 1000.0f + static_cast<float>(i), [] {});
    for (int i = 0; i < RoutineCount; ++i)
        sleeper.StartRoutine("wait", WaitLong());
    auto& tweens = Tween::Tweens(world);
    if (withTweens)
        for (int i = 0; i < TweenCount; ++i)
        {
            // The tween keeps a raw pointer into the caller's vector, which must therefore hold at
            // least TweenCount elements and not be resized while this world runs.
            float* target = &values[static_cast<std::size_t>(i)];
            tweens
                .To<float>([target] { return *target; }, [target](float v) { *target = v; }, 1.0f,
                           DurationOf(i))
                .SetEase(Eases[static_cast<std::size_t>(i) % Eases.size()])
                .SetLoops(-1, Tween::LoopType::Yoyo);
        }
    world.StepFrames(WarmupFrames);

    std::vector<double> samples;
    // Reserved before the counter is read; otherwise the growth of this vector would be counted as
    // allocations of the frame.
    samples.reserve(Frames);
    const long long before = Allocations.load();
    for (int f = 0; f < Frames; ++f)
    {
        const auto start = Clock::now();
        world.Step();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // Read before Median is called, because copying the samples allocates.
    const long long allocations = Allocations.load() - before;
    // Guards the meaning of the figure: if tweens had ended, the frame would be doing less work
    // than the plain loop. It only warns and doesn't change the result.
    if (withTweens && tweens.PlayingCount() != TweenCount)
        std::fprintf(stderr, "engine.frame: expected %d playing tweens, found %d\n", TweenCount,
                     tweens.PlayingCount());
    return {Median(samples), static_cast<double>(allocations) / Frames};
}

// The plain loop: the same eased yoyo interpolations and due checks, hand-written.
Result MeasurePeer(std::vector<float>& values)
{
    struct Record
    {
        float* Target;
        float Start;
        float End;
        double Duration;
        double Elapsed;
        Tween::Ease EaseType;
    };
    std::vector<Record> records;
    records.reserve(TweenCount);
    for (int i = 0; i < TweenCount; ++i)
        records.push_back({&values[static_cast<std::size_t>(i)], 0.0f, 1.0f, DurationOf(i), 0.0,
                           Eases[static_cast<std::size_t>(i) % Eases.size()]});
    std::vector<double> calls(CallCount);
    std::vector<double> routines(RoutineCount, 1000.0);
    for (int i = 0; i < CallCount; ++i)
        calls[static_cast<std::size_t>(i)] = 1000.0 + i;
    double now = 0.0;
    long long due = 0;

    auto frame = [&]
    {
        now += Dt;
        for (Record& r : records)
        {
            r.Elapsed += Dt;
            // Whole durations passed give the loop number, and odd loops run backwards. With
            // duration 0.5 and elapsed 0.7, loops is 1 and position 0.2, which is mirrored to 0.3,
            // so the ease is evaluated at 0.6.
            const double loops = std::floor(r.Elapsed / r.Duration);
            double position = r.Elapsed - loops * r.Duration;
            if (static_cast<long long>(loops) % 2 == 1)
                position = r.Duration - position;
            const float e = Tween::Evaluate(r.EaseType, static_cast<float>(position / r.Duration));
            *r.Target = r.Start + (r.End - r.Start) * e;
        }
        for (double at : calls)
            due += now >= at;
        for (double at : routines)
            due += now >= at;
    };
    for (int f = 0; f < WarmupFrames; ++f)
        frame();
    std::vector<double> samples;
    samples.reserve(Frames);
    const long long before = Allocations.load();
    for (int f = 0; f < Frames; ++f)
    {
        const auto start = Clock::now();
        frame();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const long long allocations = Allocations.load() - before;
    // Nothing should fall due in the simulated time, so a nonzero count means the setup changed.
    // Reading the count here also keeps the comparisons from being optimised away.
    if (due != 0)
        std::fprintf(stderr, "peer: %lld due\n", due);
    return {Median(samples), static_cast<double>(allocations) / Frames};
}

// Tweens ending and starting every frame: after warm-up the pool serves every new one.
double ChurnAllocationsPerFrame()
{
    Core::World world(Core::ClockMode::FixedStep, Dt);
    auto& tweens = Tween::Tweens(world);
    std::vector<float> values(64);
    int next = 0;
    auto spawn = [&]
    {
        // Four tweens a frame come back to the same slot after 16 frames, while a 0.25 second
        // tween lasts about 15, so a slot's earlier tween has normally ended before the next one
        // writes there.
        float* target = &values[static_cast<std::size_t>(next++ % 64)];
        tweens.To<float>([target] { return *target; }, [target](float v) { *target = v; }, 1.0f, 0.25f);
    };
    for (int f = 0; f < WarmupFrames; ++f)
    {
        for (int i = 0; i < 4; ++i)
            spawn();
        world.Step();
    }
    // Starting the tweens is inside the counted loop, so the figure covers creation as well as
    // stepping.
    const long long before = Allocations.load();
    for (int f = 0; f < Frames; ++f)
    {
        for (int i = 0; i < 4; ++i)
            spawn();
        world.Step();
    }
    return static_cast<double>(Allocations.load() - before) / Frames;
}

} // namespace

int main()
{
    std::vector<float> engineValues(TweenCount, 0.0f);
    std::vector<float> peerValues(TweenCount, 0.0f);
    const Result peer = MeasurePeer(peerValues);
    const Result engine = MeasureEngine(true, engineValues);
    const Result core = MeasureEngine(false, engineValues);
    const double churn = ChurnAllocationsPerFrame();

    const double ratio = engine.MedianMs / peer.MedianMs;
    // Both limits must hold: a frame of 0.25 ms fails even at a ratio of 2.
    const bool timePass = ratio <= 3.0 && engine.MedianMs < 0.2;
    std::printf("engine.frame measured=%.4f peer=%.4f ratio=%.2f goal=<=3 %s\n", engine.MedianMs,
                peer.MedianMs, ratio, timePass ? "PASS" : "FAIL");
    // The comparison is exact, so a single allocation in all 2000 frames fails it. The printed
    // ratio is a fixed word, as the goal is zero.
    const bool allocPass = engine.AllocationsPerFrame == 0.0;
    std::printf("engine.frame.alloc measured=%.3f peer=%.3f ratio=%s goal=0 %s\n", engine.AllocationsPerFrame,
                peer.AllocationsPerFrame, allocPass ? "0" : "inf", allocPass ? "PASS" : "FAIL");
    std::fflush(stdout);
    std::fprintf(stderr,
                 "engine.frame detail: core frame without tweens %.4f ms, %.3f allocations/frame; "
                 "4 tweens ending and starting per frame: %.3f allocations/frame\n",
                 core.MedianMs, core.AllocationsPerFrame, churn);
    // A FAIL doesn't change the exit code; the verdict is only in the printed lines.
    return 0;
}
