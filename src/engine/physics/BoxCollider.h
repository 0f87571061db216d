#pragma once
// An oriented box that ray casts can hit: `Size` and `Center` in the object's local space,
// so the object's rotation and scale (and its parents') turn and stretch it. The collider is
// hittable while the component is enabled and its object is active in the hierarchy; the
// object's layer decides which layer masks see it.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/physics/FieldTypes.h"

#include <glm/glm.hpp>

#include <array>

namespace Engine::Physics
{

class BoxCollider : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<BoxCollider>& s)
    {
        s.Field("size", &BoxCollider::_size).Field("center", &BoxCollider::_center);
    }

    glm::vec3 Size() const { return _size; }
    void SetSize(const glm::vec3& size) { _size = size; }
    glm::vec3 Center() const { return _center; }
    void SetCenter(const glm::vec3& center) { _center = center; }
    int Layer() const { return Object().Layer(); }

    // Whether ray casts see it now: enabled, on an active object, not being destroyed.
    bool IsHittable() const { return IsActiveAndEnabled() && !IsDestroyed(); }

    // The box's corners in world space, for debug drawing.
    std::array<glm::vec3, 8> WorldCorners() const;

private:
    glm::vec3 _size{1.0f};
    glm::vec3 _center{0.0f};
};

} // namespace Engine::Physics
