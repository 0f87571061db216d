#pragma once
// What a tween animates, held weakly: once the target is gone the tween stops quietly
// (no more getter or setter calls, no completion; its kill callback still fires).
#include "engine/core/Handle.h"
#include "engine/core/Object.h"

#include <memory>

namespace Engine::Tween
{

class TweenTarget
{
public:
    // No target: the tween lives until it ends or is killed.
    TweenTarget() = default;
    TweenTarget(const Core::Lifetime& life) : _kind(Kind::Token), _alive(life.Token()) {}
    TweenTarget(const Core::Component& component) : TweenTarget(component.Life()) {}
    TweenTarget(const Core::GameObject& object) : TweenTarget(object.Life()) {}
    // An empty handle is a target that is already gone.
    template <class T> TweenTarget(const Core::Handle<T>& handle) : _kind(Kind::Token), _alive(handle.Token())
    {
    }
    template <class T> TweenTarget(const std::weak_ptr<T>& object) : _kind(Kind::Weak), _weak(object) {}
    template <class T> TweenTarget(const std::shared_ptr<T>& object) : _kind(Kind::Weak), _weak(object) {}

    bool Alive() const
    {
        switch (_kind)
        {
        case Kind::None:
            return true;
        case Kind::Token:
            return _alive && *_alive;
        case Kind::Weak:
            return !_weak.expired();
        }
        return false;
    }
    bool HasTarget() const { return _kind != Kind::None; }

private:
    enum class Kind : unsigned char
    {
        None,
        Token,
        Weak,
    };
    Kind _kind = Kind::None;
    std::shared_ptr<const bool> _alive;
    std::weak_ptr<const void> _weak;
};

} // namespace Engine::Tween
