#pragma once
// A read-only value backed by a getter, and the lookup of a sibling component by type.
#include "engine/core/Errors.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"

#include <functional>
#include <utility>

namespace Nardel::Utilities::Common
{

template <class T> class IReadOnlyProperty
{
public:
    virtual ~IReadOnlyProperty() = default;
    virtual T Value() const = 0;
};

// Holds no value: every read calls the getter again, so the value is always current.
template <class T> class ReadOnlyProperty final : public IReadOnlyProperty<T>
{
public:
    explicit ReadOnlyProperty(std::function<T()> getter) : _getter(std::move(getter))
    {
        if (!_getter)
            throw Engine::Core::ArgumentException("Func cannot be null", "getter");
    }
    T Value() const override { return _getter(); }

private:
    std::function<T()> _getter;
};

class IComponentResolver
{
public:
    virtual ~IComponentResolver() = default;

    // The component of type TValue (a component class or an interface a component
    // implements) on the same scene object as `component`, or an empty handle. The handle
    // turns empty when that component is destroyed.
    template <class TValue>
    Engine::Core::Handle<TValue> GetComponent(const Engine::Core::Component& component) const
    {
        Engine::Core::Component* found = Find(component.Object(), [](const Engine::Core::Component& c)
                                              { return dynamic_cast<const TValue*>(&c) != nullptr; });
        if (!found)
            return {};
        return Engine::Core::Handle<TValue>::FromParts(dynamic_cast<TValue*>(found), found->Life().Token());
    }

protected:
    using Matcher = std::function<bool(const Engine::Core::Component&)>;
    virtual Engine::Core::Component* Find(const Engine::Core::GameObject& object,
                                          const Matcher& matches) const = 0;
};

// The engine's own lookup; one per process.
class ComponentResolver final : public IComponentResolver
{
public:
    static ComponentResolver& Instance();

protected:
    Engine::Core::Component* Find(const Engine::Core::GameObject& object,
                                  const Matcher& matches) const override;

private:
    ComponentResolver() = default;
};

} // namespace Nardel::Utilities::Common
