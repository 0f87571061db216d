#pragma once
// Scene components that play the gaze roles and write what happens to them into a shared
// journal, so a test can assert on the exact order of calls across objects.
#include "engine/core/Object.h"
#include "interaction/GazeRoles.h"

#include <memory>
#include <string>
#include <vector>

namespace InteractionTests
{

using Journal = std::vector<std::string>;

class LookTarget : public Engine::Core::Component, public virtual Interaction::IGazeable
{
public:
    explicit LookTarget(std::shared_ptr<Journal> journal = std::make_shared<Journal>())
        : Log(std::move(journal))
    {
    }
    bool Exists() const override { return !IsDestroyed(); }
    void OnGazeOn() override { Log->push_back(Object().Name() + ".GazeOn"); }
    void OnGazeOff() override { Log->push_back(Object().Name() + ".GazeOff"); }
    std::shared_ptr<Journal> Log;
};

class ClickTarget : public LookTarget, public virtual Interaction::IClickable
{
public:
    using LookTarget::LookTarget;
    bool Exists() const override { return !IsDestroyed(); }
    void OnClick() override
    {
        ++Clicks;
        Log->push_back(Object().Name() + ".Click");
    }
    bool IsClicked() const override { return Clicks > 0; }
    int Clicks = 0;
};

} // namespace InteractionTests
