/*
 * Pairs the two authored lists by index and calls each pair as an operation on a component.
 * Callable decides whether a pair can be called, and both Check and Raise rely on it, so a pair
 * Check reports is one Raise would skip at that moment. Entries past the end of the shorter list
 * have no partner and are never called.
 */
#include "engine/core/AuthoredEvent.h"

#include "engine/core/Object.h"
#include "engine/core/Registry.h"

namespace Engine::Core
{

bool AuthoredEvent::Callable(std::size_t i) const
{
    if (i >= Targets.size() || i >= Operations.size())
        return false;
    Component* target = Targets[i].Get();
    const TypeInfo* type = target ? target->Type() : nullptr;
    const OperationInfo* operation = type ? type->FindOperation(Operations[i]) : nullptr;
    return operation && operation->ArgumentKind == ValueKind::None;
}

std::vector<std::string> AuthoredEvent::Check() const
{
    std::vector<std::string> problems;
    // With three targets and two operations this adds one message for the lengths, and the loop
    // below still checks pairs 0 and 1.
    if (Targets.size() != Operations.size())
        problems.push_back(std::to_string(Targets.size()) + " targets but " +
                           std::to_string(Operations.size()) +
                           " operations; callbacks without a partner are left out");
    for (std::size_t i = 0; i < Targets.size() && i < Operations.size(); ++i)
    {
        if (Callable(i))
            continue;
        const std::string at = "callback " + std::to_string(i) + " (" + Operations[i] + ")";
        Component* target = Targets[i].Get();
        if (!target)
            problems.push_back(at + ": no target");
        else if (const TypeInfo* type = target->Type(); !type || !type->FindOperation(Operations[i]))
            problems.push_back(at + ": " + target->TypeName() + " on " + target->Object().Name() +
                               " has no operation " + Operations[i]);
        else
            problems.push_back(at + ": " + target->TypeName() + "." + Operations[i] +
                               " takes an argument, which a callback cannot give");
    }
    return problems;
}

void AuthoredEvent::Raise() const
{
    // A callback may end the event's owner (and this event with it): call from a copy.
    const AuthoredEvent calls = *this;
    // Each pair is tested just before its call, because an earlier callback may have destroyed a
    // later target.
    for (std::size_t i = 0; i < calls.Targets.size() && i < calls.Operations.size(); ++i)
        if (calls.Callable(i))
            calls.Targets[i].Get()->CallOperation(calls.Operations[i]);
}

} // namespace Engine::Core
