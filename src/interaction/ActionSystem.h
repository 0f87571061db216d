#pragma once
// The per-frame contract, player actions with mode flags, and the dispatcher that runs the
// registered actions every frame under a flag mask. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

namespace ActionSystem
{

class IUpdatable
{
public:
    virtual ~IUpdatable() = default;
    virtual bool Enabled() const = 0;
    virtual void Update() = 0;
};

// Flags are carried as plain 32-bit integers; the enumeration only names the bits.
enum class ActionFlags : std::int32_t
{
    None = 0,
    BuildMode = 1,
    DebugMode = 2,
    All = -1,
};

constexpr std::int32_t operator|(ActionFlags a, ActionFlags b)
{
    return static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b);
}

class IAction : public IUpdatable
{
public:
    // Every bit here must be set in a dispatcher's mask for the action to run.
    virtual std::int32_t Flags() const = 0;
};

class IDisposable
{
public:
    virtual ~IDisposable() = default;
    virtual void Dispose() = 0;
};

class ActionDispatcher : public IDisposable, public IUpdatable
{
public:
    ActionDispatcher() = default;

    // Raises an argument error "Action cannot be null" for a missing action. Registering
    // an action twice makes it run twice per pass.
    void RegisterAction(std::shared_ptr<IAction> action);
    // Removes the first registration; an unknown action is ignored.
    void UnregisterAction(const std::shared_ptr<IAction>& action);

    // Forwards to every disposable action; the list stays as it is.
    void Dispose() override;
    bool Enabled() const override { return _enabled; }
    // One pass: every enabled action whose flags are all set in Flags(), in list order. Does
    // not look at Enabled(): the owner decides whether to call it. An error from an action
    // ends the pass there and travels on to the caller.
    void Update() override;
    void SetEnabled(bool enabled) { _enabled = enabled; }

    std::int32_t Flags() const { return _flags; }
    void SetFlags(std::int32_t flags) { _flags = flags; }

    const std::vector<std::shared_ptr<IAction>>& Actions() const { return _actions; }

private:
    std::int32_t _flags = 0;
    std::vector<std::shared_ptr<IAction>> _actions;
    bool _enabled = false;
};

} // namespace ActionSystem
