#pragma once
// A world stepped by hand at 60 frames a second, with the screens' components registered,
// and the small helpers their tests share.
#include "engine/core/Log.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "views/screens/ScreenComponents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ScreenTests
{

inline constexpr double Frame = 1.0 / 60.0;

inline void SetField(Engine::Core::Component& c, const std::string& name, const Engine::Core::Value& value)
{
    const Engine::Core::TypeInfo* type = c.Type();
    ASSERT_NE(type, nullptr);
    const Engine::Core::FieldInfo* field = type->FindField(name);
    ASSERT_NE(field, nullptr) << name;
    field->Set(c, value);
}

inline Engine::Core::Value Ref(Engine::Core::Component& c)
{
    return Engine::Core::Value(c.SelfHandle());
}

struct WorldRig
{
    WorldRig() { Views::RegisterScreenComponents(Engine::Core::ComponentRegistry::Instance()); }

    void Seconds(double s) { World.StepSeconds(s); }
    double Now() const { return World.Clock().Time(); }
    // Steps frame by frame until `done` holds; the game time it first held, or -1.
    double FirstTime(const std::function<bool()>& done, double limit)
    {
        for (double waited = 0.0; waited <= limit; waited += Frame)
        {
            if (done())
                return Now();
            World.Step();
        }
        return -1.0;
    }

    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, static_cast<float>(Frame)};
    Engine::Core::Scene& Scene = World.CreateScene("Main");
};

} // namespace ScreenTests
