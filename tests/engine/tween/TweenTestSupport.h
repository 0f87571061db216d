#pragma once
// A world stepped at a fixed rate with its tween manager, for the tween tests.
#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"

#include <functional>
#include <memory>

namespace Engine::Tween::Testing
{

struct TweenWorld
{
    explicit TweenWorld(float dt = 1.0f / 60.0f)
        : World(std::make_unique<Core::World>(Core::ClockMode::FixedStep, dt))
    {
    }

    TweenManager& Tweens() { return Engine::Tween::Tweens(*World); }
    double Time() const { return World->Clock().Time(); }
    void StepSeconds(double seconds) { World->StepSeconds(seconds); }
    // Steps until the condition holds; false if it did not within maxFrames.
    bool StepUntil(const std::function<bool()>& done, int maxFrames = 100000)
    {
        for (int i = 0; i < maxFrames; ++i)
        {
            if (done())
                return true;
            World->Step();
        }
        return done();
    }

    std::unique_ptr<Core::World> World;
};

// A float that records every write.
struct Probe
{
    float Value = 0.0f;
    int Writes = 0;
    Getter<float> Get()
    {
        return [this] { return Value; };
    }
    Setter<float> Set()
    {
        return [this](float v)
        {
            Value = v;
            ++Writes;
        };
    }
};

} // namespace Engine::Tween::Testing
