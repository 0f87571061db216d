#include "interaction/ActionSystem.h"

#include "engine/core/Errors.h"

#include <algorithm>

namespace ActionSystem
{

void ActionDispatcher::RegisterAction(std::shared_ptr<IAction> action)
{
    if (!action)
        throw Engine::Core::ArgumentException("Action cannot be null", "action");
    _actions.push_back(std::move(action));
}

void ActionDispatcher::UnregisterAction(const std::shared_ptr<IAction>& action)
{
    auto it = std::find(_actions.begin(), _actions.end(), action);
    if (it != _actions.end())
        _actions.erase(it);
}

void ActionDispatcher::Dispose()
{
    for (const auto& action : _actions)
        if (auto* disposable = dynamic_cast<IDisposable*>(action.get()))
            disposable->Dispose();
}

void ActionDispatcher::Update()
{
    // By index over a snapshot of the size: actions must not change the list during a pass,
    // and if one does anyway this never walks past the end.
    for (std::size_t i = 0; i < _actions.size(); ++i)
    {
        IAction& action = *_actions[i];
        const std::int32_t required = action.Flags();
        if (action.Enabled() && (required & _flags) == required)
            action.Update();
    }
}

} // namespace ActionSystem
