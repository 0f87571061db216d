#pragma once
// An event whose callbacks the scene configures rather than code: each callback calls an
// operation (one without an argument) by name on a component the scene names, in list order.
// The owner authors it as two lists under the event's field name, the i-th operation called on
// the i-th target:
//
//   "_onClickEvent.Targets": [{"id": "menuView"}],
//   "_onClickEvent.Operations": ["CloseMenu"]
//
// Problems that only show once the scene is built (a target that is missing, an operation its
// type does not have, lists of different lengths) are found by Check, which the owner calls
// when it wires the event; Raise leaves those callbacks out.
#include "engine/core/Handle.h"

#include <string>
#include <vector>

namespace Engine::Core
{

class Component;

struct AuthoredEvent
{
    std::vector<Handle<Component>> Targets;
    std::vector<std::string> Operations;

    // One message per callback that cannot be called, each naming it by its place in the
    // lists; empty when every callback is sound.
    std::vector<std::string> Check() const;
    bool Empty() const { return Targets.empty() && Operations.empty(); }
    // Calls every sound callback in order. An error raised by one ends the raise there (the
    // frame loop logs it), as it would for any event handler.
    void Raise() const;

private:
    bool Callable(std::size_t i) const;
};

} // namespace Engine::Core
