#pragma once
// Scenes, game objects and components.
//
// A scene owns its objects; an object owns its transform and components. Objects and
// components are never deleted while a frame step may still hold them: Destroy marks them
// and the frame loop destroys them at the end of the frame. Everything else refers to them
// through Handle<T>, which answers Exists() false once the target is gone.
//
// Life cycle of a component (as the game relies on it):
//   Awake        when it is added to an active object (or when its object first becomes
//                active), or when a scene finishes loading, in file order;
//   OnEnable     after Awake, and whenever it or its object becomes enabled/active again;
//   Start        once, in the frame-start step before its first Update;
//   Update / LateUpdate every frame while active and enabled;
//   OnDisable    when it or its object is disabled, and before OnDestroy;
//   OnDestroy    when it is destroyed (only if it had awoken);
//   OnApplicationPause(bool) when the app goes to the background (true) and comes back.
#include "engine/core/Handle.h"
#include "engine/core/Routine.h"
#include "engine/core/Transform.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace Engine::Core
{

class GameObject;
class Scene;
class World;
struct Value;
struct TypeInfo;

using RoutineId = std::uint64_t;

class Component
{
public:
    Component() = default;
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    GameObject& Object() const { return *_object; }
    Core::Transform& Transform() const;
    Core::Scene& Scene() const;
    Core::World& World() const;

    // The component's own switch; it runs only while it is enabled and its object is
    // active in the hierarchy.
    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;
    bool IsDestroyed() const { return _destroyMarked || !_life.Alive(); }

    Handle<Component> SelfHandle() { return Handle<Component>(this, _life); }
    template <class T> Handle<T> HandleTo(T* self) { return Handle<T>(self, _life); }
    const Lifetime& Life() const { return _life; }

    // The registered type name, or the C++ name when the type is not registered.
    std::string TypeName() const;
    const TypeInfo* Type() const;

    // Calls an operation of this component's registered schema by name (timeline cues,
    // button bindings, delayed calls by name). Unknown names and wrong argument kinds raise
    // argument and invalid-cast errors.
    void CallOperation(std::string_view name, const Value& argument);
    void CallOperation(std::string_view name);

    // Delayed and repeating calls on game time, keyed by this component and the name.
    // Without a function the registered operation of that name is called.
    void Invoke(const std::string& name, float delay);
    void Invoke(const std::string& name, float delay, std::function<void()> fn);
    void InvokeRepeating(const std::string& name, float firstDelay, float interval);
    void InvokeRepeating(const std::string& name, float firstDelay, float interval, std::function<void()> fn);
    void CancelInvoke(const std::string& name);
    void CancelInvoke();
    bool IsInvoking(const std::string& name) const;
    bool IsInvoking() const;

    // Routines owned by this component; stopped when it is destroyed or its object is
    // deactivated. A name lets StopRoutine find it; names need not be unique.
    RoutineId StartRoutine(Routine routine);
    RoutineId StartRoutine(const std::string& name, Routine routine);
    void StopRoutine(const std::string& name);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();
    bool IsRoutineRunning(const std::string& name) const;

    template <class T> T* GetComponent() const;
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T> T* GetComponentInParent() const;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}

private:
    friend class GameObject;
    friend class Scene;
    friend class World;

    GameObject* _object = nullptr;
    Lifetime _life;
    bool _enabled = true;
    bool _awoken = false;
    bool _started = false;
    bool _enabledCalled = false; // OnEnable ran and OnDisable has not yet
    bool _destroyMarked = false;
};

class GameObject
{
public:
    GameObject(Core::Scene& scene, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    const std::string& Tag() const { return _tag; }
    void SetTag(std::string tag) { _tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return _tag == tag; }
    int Layer() const { return _layer; }
    void SetLayer(int layer) { _layer = layer; }

    bool ActiveSelf() const { return _activeSelf; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    Core::Transform& Transform() { return _transform; }
    const Core::Transform& Transform() const { return _transform; }
    Core::Scene& Scene() const { return _scene; }
    Core::World& World() const;
    GameObject* Parent() const;
    // "Path/To/Object" from the scene root, for messages.
    std::string Path() const;

    Handle<GameObject> SelfHandle() { return Handle<GameObject>(this, _life); }
    const Lifetime& Life() const { return _life; }
    bool IsDestroyed() const { return _destroyMarked || !_life.Alive(); }

    template <class T, class... Args> T& AddComponent(Args&&... args)
    {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        Attach(std::move(component));
        return ref;
    }
    Component& AddComponent(std::unique_ptr<Component> component) { return Attach(std::move(component)); }

    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }

    template <class T> T* GetComponent() const
    {
        for (auto& c : _components)
            if (!c->_destroyMarked)
                if (auto* t = dynamic_cast<T*>(c.get()))
                    return t;
        return nullptr;
    }
    template <class T> std::vector<T*> GetComponents() const
    {
        std::vector<T*> result;
        for (auto& c : _components)
            if (!c->_destroyMarked)
                if (auto* t = dynamic_cast<T*>(c.get()))
                    result.push_back(t);
        return result;
    }
    // Depth first, this object first; inactive objects are skipped unless asked for.
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const
    {
        T* found = nullptr;
        VisitHierarchy(includeInactive,
                       [&](const GameObject& go)
                       {
                           if (!found)
                               found = go.GetComponent<T>();
                           return found == nullptr;
                       });
        return found;
    }
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const
    {
        std::vector<T*> result;
        VisitHierarchy(includeInactive,
                       [&](const GameObject& go)
                       {
                           for (T* t : go.GetComponents<T>())
                               result.push_back(t);
                           return true;
                       });
        return result;
    }
    template <class T> T* GetComponentInParent() const
    {
        for (const GameObject* go = this; go; go = go->Parent())
            if (T* t = go->GetComponent<T>())
                return t;
        return nullptr;
    }

private:
    friend class Component;
    friend class Scene;
    friend class World;
    friend class Core::Transform;

    Component& Attach(std::unique_ptr<Component> component);
    void VisitHierarchy(bool includeInactive, const std::function<bool(const GameObject&)>& visit) const;
    void PropagateActive(bool nowActive, bool root);

    Core::Scene& _scene;
    std::string _name;
    std::string _tag = "Untagged";
    int _layer = 0;
    bool _activeSelf = true;
    bool _destroyMarked = false;
    Core::Transform _transform;
    std::vector<std::unique_ptr<Component>> _components;
    Lifetime _life;
};

class Scene
{
public:
    Scene(Core::World& world, std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& Name() const { return _name; }
    Core::World& World() const { return _world; }

    GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
    // Marks an object (with its children) or a component for destruction at the end of the frame.
    static void Destroy(GameObject& object);
    static void Destroy(Component& component);

    // Objects in creation order: the scene order every frame step follows.
    std::vector<GameObject*> Objects() const;
    std::vector<GameObject*> RootObjects() const;
    GameObject* Find(std::string_view path) const; // "Root/Child", by names, first match
    std::vector<GameObject*> FindWithTag(std::string_view tag) const;

    template <class T> T* FindComponent(bool includeInactive = false) const
    {
        for (auto& go : _objects)
            if (!go->IsDestroyed() && (includeInactive || go->ActiveInHierarchy()))
                if (T* t = go->GetComponent<T>())
                    return t;
        return nullptr;
    }
    template <class T> std::vector<T*> FindComponents(bool includeInactive = false) const
    {
        std::vector<T*> result;
        for (auto& go : _objects)
            if (!go->IsDestroyed() && (includeInactive || go->ActiveInHierarchy()))
                for (T* t : go->GetComponents<T>())
                    result.push_back(t);
        return result;
    }

    // While a batch is open, components added to the scene wait for Awake until it closes;
    // then they awake in the order they were added. The scene loader fills fields and
    // resolves references first, so Awake sees a complete scene.
    class AwakeBatch
    {
    public:
        explicit AwakeBatch(Scene& scene);
        ~AwakeBatch();
        AwakeBatch(const AwakeBatch&) = delete;
        AwakeBatch& operator=(const AwakeBatch&) = delete;

    private:
        Scene& _scene;
    };

private:
    friend class GameObject;
    friend class Component;
    friend class World;

    void AwakeIfReady(Component& component);
    void FlushPendingAwakes();
    void DestroyMarked();
    void DestroyAll();
    void DestroyNow(GameObject& object);
    void DestroyComponentNow(Component& component);

    Core::World& _world;
    std::string _name;
    std::vector<std::unique_ptr<GameObject>> _objects;
    int _awakeBatchDepth = 0;
    std::vector<Handle<Component>> _pendingAwake;
    bool _hasMarked = false;
};

template <class T> T* Component::GetComponent() const
{
    return _object->GetComponent<T>();
}
template <class T> std::vector<T*> Component::GetComponents() const
{
    return _object->GetComponents<T>();
}
template <class T> T* Component::GetComponentInChildren(bool includeInactive) const
{
    return _object->GetComponentInChildren<T>(includeInactive);
}
template <class T> std::vector<T*> Component::GetComponentsInChildren(bool includeInactive) const
{
    return _object->GetComponentsInChildren<T>(includeInactive);
}
template <class T> T* Component::GetComponentInParent() const
{
    return _object->GetComponentInParent<T>();
}

} // namespace Engine::Core
