/*
 * Computes world poses by walking up the parent chain on each request and stores only local
 * values, so moving a parent moves its children with nothing to refresh. World setters convert
 * back through the parent's inverse before storing. The parent pointer and the parent's child list
 * describe the same link, and SetParent and Detach change them together.
 */
#include "engine/core/Transform.h"

#include "engine/core/Object.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace Engine::Core
{

glm::quat QuatFromEuler(const glm::vec3& eulerDegrees)
{
    glm::vec3 r = glm::radians(eulerDegrees);
    glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    // The rightmost factor acts first: roll, then pitch, then yaw. EulerFromQuat relies on this
    // order.
    return qy * qx * qz;
}

namespace
{
float Wrap360(float degrees)
{
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f)
        d += 360.0f;
    // A tiny negative angle becomes almost 360, or rounds to it; snapping to 0 keeps the result
    // below 360 and steady around zero.
    if (d >= 360.0f - 1e-4f)
        d = 0.0f;
    return d;
}
} // namespace

glm::vec3 EulerFromQuat(const glm::quat& q)
{
    // Inverse of qy * qx * qz: pitch from the rotated forward's height, then yaw and roll.
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // Columns are the rotated axes; m[2] is forward, m[0] right, m[1] up.
    float sinPitch = std::clamp(-m[2].y, -1.0f, 1.0f);
    // Rounding can push the sine just past 1, where asin gives NaN, hence the clamp. The result
    // lies in -90..90 before wrapping, so -30 is returned as 330.
    float pitch = std::asin(sinPitch);
    float yaw, roll;
    if (std::abs(sinPitch) < 0.99999f)
    {
        yaw = std::atan2(m[2].x, m[2].z);
        roll = std::atan2(m[0].y, m[1].y);
    }
    else
    {
        // Looking straight up or down: fold roll into yaw.
        yaw = std::atan2(-m[0].z, m[0].x);
        // Yaw and roll turn about the same axis here, so only their combination can be recovered:
        // pitch 90, yaw 30, roll 10 comes back as 90, 20, 0.
        roll = 0.0f;
    }
    return {Wrap360(glm::degrees(pitch)), Wrap360(glm::degrees(yaw)), Wrap360(glm::degrees(roll))};
}

glm::mat4 Transform::LocalToWorld() const
{
    glm::mat4 local = glm::translate(glm::mat4(1.0f), _localPosition) * glm::mat4_cast(_localRotation) *
                      glm::scale(glm::mat4(1.0f), _localScale);
    return _parent ? _parent->LocalToWorld() * local : local;
}

glm::vec3 Transform::Position() const
{
    // The object's own rotation and scale do not move its origin, so only the parent's matrix is
    // applied.
    return _parent ? glm::vec3(_parent->LocalToWorld() * glm::vec4(_localPosition, 1.0f)) : _localPosition;
}

void Transform::SetPosition(const glm::vec3& world)
{
    _localPosition = _parent ? glm::vec3(_parent->WorldToLocal() * glm::vec4(world, 1.0f)) : world;
}

glm::quat Transform::Rotation() const
{
    return _parent ? _parent->Rotation() * _localRotation : _localRotation;
}

void Transform::SetRotation(const glm::quat& world)
{
    _localRotation = glm::normalize(_parent ? glm::inverse(_parent->Rotation()) * world : world);
}

void Transform::SetParent(Transform* parent, bool worldPositionStays)
{
    if (parent == _parent)
        return;
    // Starting at the new parent itself also refuses making a transform its own parent.
    for (Transform* p = parent; p; p = p->_parent)
        if (p == this)
            return; // would make a cycle
    // World pose and active state must be read before Detach, as all three can depend on the old
    // parent. Local scale is left alone, so the world size may change.
    glm::vec3 position = Position();
    glm::quat rotation = Rotation();
    bool wasActive = _owner.ActiveInHierarchy();
    Detach();
    _parent = parent;
    if (parent)
        parent->_children.push_back(this);
    if (worldPositionStays)
    {
        SetPosition(position);
        SetRotation(rotation);
    }
    bool nowActive = _owner.ActiveInHierarchy();
    if (wasActive != nowActive)
        _owner.PropagateActive(nowActive, true);
}

void Transform::Detach()
{
    if (_parent)
        std::erase(_parent->_children, this);
    _parent = nullptr;
}

Transform* Transform::Find(std::string_view path) const
{
    const Transform* current = this;
    while (!path.empty() && current)
    {
        auto slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* child : current->_children)
            if (child->_owner.Name() == name && !child->_owner.IsDestroyed())
            {
                next = child;
                break;
            }
        current = next;
        // Without the npos case, slash + 1 would wrap to 0 and the last name would be searched for
        // again and again. An empty path returns this transform.
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Transform*>(current);
}

bool Transform::IsChildOf(const Transform& ancestor) const
{
    // The walk starts at this transform, so it counts as a child of itself.
    for (const Transform* p = this; p; p = p->_parent)
        if (p == &ancestor)
            return true;
    return false;
}

} // namespace Engine::Core
