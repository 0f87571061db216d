#pragma once
// Weak references to engine-owned things (objects, components, anything with a Lifetime).
// A handle never dangles: once its target is destroyed, Exists() is false and Get() is null.
// Main thread only.
#include <memory>
#include <type_traits>

namespace Engine::Core
{

// Shared flag that the owner clears when it dies. Owners hold one and hand out handles.
class Lifetime
{
public:
    Lifetime() : _alive(std::make_shared<bool>(true)) {}
    ~Lifetime() { *_alive = false; }
    Lifetime(const Lifetime&) : Lifetime() {} // a copy is a new thing with its own life
    Lifetime& operator=(const Lifetime&) { return *this; }

    void End() { *_alive = false; }
    bool Alive() const { return *_alive; }
    std::shared_ptr<const bool> Token() const { return _alive; }
    const void* Key() const { return _alive.get(); }

private:
    std::shared_ptr<bool> _alive;
};

template <class T> class Handle
{
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(T* target, const Lifetime& life) : _target(target), _alive(target ? life.Token() : nullptr) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Handle(const Handle<U>& other)
        : _target(other.Raw()), _alive(other.Token())
    {
    }

    bool Exists() const { return _target && _alive && *_alive; }
    explicit operator bool() const { return Exists(); }
    T* Get() const { return Exists() ? _target : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    static Handle FromParts(T* target, std::shared_ptr<const bool> alive)
    {
        Handle h;
        h._target = target;
        h._alive = std::move(alive);
        return h;
    }

    // The pointer and token as stored, for conversions; not for use.
    T* Raw() const { return _target; }
    std::shared_ptr<const bool> Token() const { return _alive; }
    const void* Key() const { return _alive.get(); }

    friend bool operator==(const Handle& a, const Handle& b)
    {
        return a._target == b._target && a._alive == b._alive;
    }

private:
    T* _target = nullptr;
    std::shared_ptr<const bool> _alive;
};

// Lets a handle be cast down the way dynamic_cast would; empty when the type does not match.
template <class To, class From> Handle<To> HandleCast(const Handle<From>& from)
{
    To* cast = dynamic_cast<To*>(from.Get());
    if (!cast)
        return {};
    return Handle<To>::FromParts(cast, from.Token());
}

} // namespace Engine::Core
