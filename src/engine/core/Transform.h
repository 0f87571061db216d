#pragma once
// Position, rotation and scale of an object, local to its parent.
//
// Axes: +X right, +Y up, +Z forward (the player looks down +Z at yaw 0). Rotations are
// quaternions; Euler angles are in degrees as (pitch about X, yaw about Y, roll about Z),
// applied roll first, then pitch, then yaw. A positive yaw turns right, a positive pitch
// looks down. The renderer converts to its own clip space; nothing else needs to know.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <string_view>
#include <vector>

namespace Engine::Core
{

class GameObject;

glm::quat QuatFromEuler(const glm::vec3& eulerDegrees);
glm::vec3 EulerFromQuat(const glm::quat& rotation); // each angle in [0, 360)

class Transform
{
public:
    explicit Transform(GameObject& owner) : _owner(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& Owner() const { return _owner; }

    glm::vec3 LocalPosition() const { return _localPosition; }
    void SetLocalPosition(const glm::vec3& p) { _localPosition = p; }
    glm::quat LocalRotation() const { return _localRotation; }
    void SetLocalRotation(const glm::quat& q) { _localRotation = glm::normalize(q); }
    glm::vec3 LocalScale() const { return _localScale; }
    void SetLocalScale(const glm::vec3& s) { _localScale = s; }
    glm::vec3 LocalEulerAngles() const { return EulerFromQuat(_localRotation); }
    void SetLocalEulerAngles(const glm::vec3& degrees) { _localRotation = QuatFromEuler(degrees); }

    glm::vec3 Position() const;
    void SetPosition(const glm::vec3& world);
    glm::quat Rotation() const;
    void SetRotation(const glm::quat& world);
    glm::vec3 EulerAngles() const { return EulerFromQuat(Rotation()); }
    void SetEulerAngles(const glm::vec3& degrees) { SetRotation(QuatFromEuler(degrees)); }

    glm::vec3 Forward() const { return Rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 Right() const { return Rotation() * glm::vec3(1, 0, 0); }
    glm::vec3 Up() const { return Rotation() * glm::vec3(0, 1, 0); }

    glm::mat4 LocalToWorld() const;
    glm::mat4 WorldToLocal() const { return glm::inverse(LocalToWorld()); }
    glm::vec3 TransformPoint(const glm::vec3& local) const
    {
        return glm::vec3(LocalToWorld() * glm::vec4(local, 1));
    }
    glm::vec3 InverseTransformPoint(const glm::vec3& world) const
    {
        return glm::vec3(WorldToLocal() * glm::vec4(world, 1));
    }

    Transform* Parent() const { return _parent; }
    // Keeps the world pose by default, as moving an object between parents should.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    const std::vector<Transform*>& Children() const { return _children; }
    std::size_t ChildCount() const { return _children.size(); }
    Transform* Child(std::size_t index) const
    {
        return index < _children.size() ? _children[index] : nullptr;
    }
    Transform* Find(std::string_view path) const; // "Child/Grandchild", by names
    bool IsChildOf(const Transform& ancestor) const;

private:
    friend class GameObject;
    friend class Scene;
    void Detach();

    GameObject& _owner;
    glm::vec3 _localPosition{0.0f};
    glm::quat _localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 _localScale{1.0f};
    Transform* _parent = nullptr;
    std::vector<Transform*> _children;
};

} // namespace Engine::Core
