/*
 * Runs the life cycle of components and of the objects and scenes that own them. Attaching a
 * component or activating its object leads to AwakeIfReady, which calls Awake once and then
 * OnEnable if the component is enabled; SetEnabled handles later toggles, and _enabledCalled pairs
 * each OnEnable with one OnDisable. Destroy only marks; DestroyMarked later runs the closing
 * callbacks and then frees the memory, so references stay valid until that sweep or the scene's
 * teardown. Timed calls and routines are kept by the World and tied to a component through its
 * _life.
 */
#include "engine/core/Object.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>

namespace Engine::Core
{

// ---- Component -------------------------------------------------------------------------

Core::Transform& Component::Transform() const
{
    return _object->Transform();
}
Core::Scene& Component::Scene() const
{
    return _object->Scene();
}
Core::World& Component::World() const
{
    return _object->World();
}

bool Component::IsActiveAndEnabled() const
{
    return _enabled && !IsDestroyed() && _object->ActiveInHierarchy();
}

// Before Awake, or while the object is inactive, only the flag changes; AwakeIfReady reads it once
// the component can run.
void Component::SetEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    if (!_awoken || !_object->ActiveInHierarchy() || IsDestroyed())
        return;
    if (enabled && !_enabledCalled)
    {
        // Set before the callback, so an OnEnable that disables its own component gets its
        // OnDisable at once instead of leaving the pair open.
        _enabledCalled = true;
        World::Guarded(TypeName() + ".OnEnable", [this] { OnEnable(); });
    }
    else if (!enabled && _enabledCalled)
    {
        _enabledCalled = false;
        World::Guarded(TypeName() + ".OnDisable", [this] { OnDisable(); });
    }
}

const TypeInfo* Component::Type() const
{
    return ComponentRegistry::Instance().Find(std::type_index(typeid(*this)));
}

std::string Component::TypeName() const
{
    if (const TypeInfo* info = Type())
        return info->Name;
    // Not registered (test doubles, internal helpers): the readable C++ name.
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

void Component::CallOperation(std::string_view name, const Value& argument)
{
    const TypeInfo* info = Type();
    const OperationInfo* op = info ? info->FindOperation(name) : nullptr;
    if (!op)
        throw ArgumentException("Unknown operation " + std::string(name) + " on " + TypeName());
    if (op->ArgumentKind == ValueKind::None && !argument.IsNone())
        throw ArgumentException("Operation " + std::string(name) + " takes no argument");
    // An empty argument is let through for Component and Asset operations; the other kinds that
    // take an argument throw.
    if (op->ArgumentKind != ValueKind::None && argument.IsNone() &&
        op->ArgumentKind != ValueKind::Component && op->ArgumentKind != ValueKind::Asset)
        throw ArgumentException("Operation " + std::string(name) + " needs a " +
                                std::string(KindName(op->ArgumentKind)) + " argument");
    op->Invoke(*this, argument);
}

void Component::CallOperation(std::string_view name)
{
    CallOperation(name, Value());
}

// The name is looked up when the call falls due, so an unknown one throws then, not here. The
// captured this relies on the scene cancelling everything under _life before the component is
// freed.
void Component::Invoke(const std::string& name, float delay)
{
    Invoke(name, delay, [this, name] { CallOperation(name); });
}

void Component::Invoke(const std::string& name, float delay, std::function<void()> fn)
{
    World().Scheduler().Schedule(_life, name, delay, std::move(fn));
}

void Component::InvokeRepeating(const std::string& name, float firstDelay, float interval)
{
    InvokeRepeating(name, firstDelay, interval, [this, name] { CallOperation(name); });
}

void Component::InvokeRepeating(const std::string& name, float firstDelay, float interval,
                                std::function<void()> fn)
{
    World().Scheduler().ScheduleRepeating(_life, name, firstDelay, interval, std::move(fn));
}

void Component::CancelInvoke(const std::string& name)
{
    World().Scheduler().Cancel(_life, name);
}
void Component::CancelInvoke()
{
    World().Scheduler().CancelAll(_life);
}
bool Component::IsInvoking(const std::string& name) const
{
    return World().Scheduler().IsPending(_life, name);
}
bool Component::IsInvoking() const
{
    return World().Scheduler().IsPending(_life);
}

RoutineId Component::StartRoutine(Routine routine)
{
    return StartRoutine(std::string(), std::move(routine));
}

// An invalid routine throws, while an inactive or destroyed owner only logs an error and returns
// 0, meaning nothing was started.
RoutineId Component::StartRoutine(const std::string& name, Routine routine)
{
    if (!routine.Valid())
        throw ArgumentNullException("routine");
    if (IsDestroyed() || !_object->ActiveInHierarchy())
    {
        Log::Error("Cannot start routine " + name + " on " + TypeName() +
                   ": its object is inactive or destroyed");
        return 0;
    }
    return World().Routines().Start(_life, name, std::move(routine), World().Clock());
}

void Component::StopRoutine(const std::string& name)
{
    World().Routines().Stop(_life.Key(), name);
}
void Component::StopRoutine(RoutineId id)
{
    World().Routines().Stop(id);
}
void Component::StopAllRoutines()
{
    World().Routines().StopAll(_life.Key());
}
bool Component::IsRoutineRunning(const std::string& name) const
{
    return World().Routines().IsRunning(_life.Key(), name);
}

// ---- GameObject ------------------------------------------------------------------------

GameObject::GameObject(Core::Scene& scene, std::string name)
    : _scene(scene), _name(std::move(name)), _transform(*this)
{
}

// Unlinks both ways: from the parent, and from children that may be freed later and would
// otherwise follow a dangling _parent.
GameObject::~GameObject()
{
    _life.End();
    _transform.Detach();
    for (Core::Transform* child : _transform._children)
        child->_parent = nullptr;
}

Core::World& GameObject::World() const
{
    return _scene.World();
}

GameObject* GameObject::Parent() const
{
    return _transform.Parent() ? &_transform.Parent()->Owner() : nullptr;
}

std::string GameObject::Path() const
{
    std::string path = _name;
    for (GameObject* p = Parent(); p; p = p->Parent())
        path = p->_name + "/" + path;
    return path;
}

bool GameObject::ActiveInHierarchy() const
{
    for (const GameObject* go = this; go; go = go->Parent())
        if (!go->_activeSelf)
            return false;
    return true;
}

// Callbacks follow the effective state, not the flag: switching an object on beneath an inactive
// parent flips _activeSelf but propagates nothing, and activating the parent later reaches it.
void GameObject::SetActive(bool active)
{
    if (_activeSelf == active)
        return;
    bool wasActive = ActiveInHierarchy();
    _activeSelf = active;
    bool nowActive = ActiveInHierarchy();
    if (wasActive != nowActive)
        PropagateActive(nowActive, true);
}

// The root is the object whose flag was just changed; when switched off it would otherwise fail
// the check below and nothing would be disabled.
void GameObject::PropagateActive(bool nowActive, bool root)
{
    // Children whose own flag is off were inactive before and stay so.
    if (!root && !_activeSelf)
        return;
    // By index, because a callback may attach a component and reallocate the vector; the
    // components themselves stay put behind their unique_ptrs.
    for (std::size_t i = 0; i < _components.size(); ++i)
    {
        Component& c = *_components[i];
        if (c._destroyMarked)
            continue;
        if (nowActive)
        {
            _scene.AwakeIfReady(c);
        }
        else
        {
            // Routines end with deactivation, but timed Invoke calls are not cancelled here.
            World().Routines().StopAll(c._life.Key());
            if (c._enabledCalled)
            {
                c._enabledCalled = false;
                World::Guarded(c.TypeName() + ".OnDisable", [&c] { c.OnDisable(); });
            }
        }
    }
    // A copy, since callbacks may reparent children while the loop runs.
    std::vector<Core::Transform*> children = _transform._children;
    for (Core::Transform* child : children)
        child->_owner.PropagateActive(nowActive, false);
}

// Takes ownership. If the object is active and no AwakeBatch is open, Awake, and OnEnable when
// enabled, have already run by the time the reference is returned.
Component& GameObject::Attach(std::unique_ptr<Component> component)
{
    if (!component)
        throw ArgumentNullException("component");
    component->_object = this;
    Component& ref = *component;
    _components.push_back(std::move(component));
    _scene.AwakeIfReady(ref);
    return ref;
}

void GameObject::VisitHierarchy(bool includeInactive,
                                const std::function<bool(const GameObject&)>& visit) const
{
    if (IsDestroyed() || (!includeInactive && !ActiveInHierarchy()))
        return;
    if (!visit(*this))
        return;
    for (Core::Transform* child : _transform._children)
    {
        // Each level wraps visit to note a false answer, so a stop deep in the tree ends the
        // sibling loops all the way up.
        bool keepGoing = true;
        child->_owner.VisitHierarchy(includeInactive,
                                     [&](const GameObject& go)
                                     {
                                         keepGoing = visit(go);
                                         return keepGoing;
                                     });
        if (!keepGoing)
            return;
    }
}

// ---- Scene -----------------------------------------------------------------------------

Scene::Scene(Core::World& world, std::string name) : _world(world), _name(std::move(name)) {}

Scene::~Scene()
{
    DestroyAll();
}

GameObject& Scene::CreateObject(std::string name, GameObject* parent)
{
    auto object = std::make_unique<GameObject>(*this, std::move(name));
    GameObject& ref = *object;
    _objects.push_back(std::move(object));
    if (parent)
        ref.Transform().SetParent(&parent->Transform(), false);
    return ref;
}

// Marks the whole subtree for a later DestroyMarked; a second call is ignored. The flag goes on
// the object's own scene, whose sweep will free it.
void Scene::Destroy(GameObject& object)
{
    if (object._destroyMarked)
        return;
    object._destroyMarked = true;
    object._scene._hasMarked = true;
    for (auto& c : object._components)
        Destroy(*c);
    for (Core::Transform* child : object._transform._children)
        Destroy(child->_owner);
}

void Scene::Destroy(Component& component)
{
    component._destroyMarked = true;
    component._object->_scene._hasMarked = true;
    // Nothing scheduled by a component outlives the frame it is destroyed in.
    Core::World& world = component.World();
    world.Scheduler().CancelAll(component._life);
    world.Routines().StopAll(component._life.Key());
}

std::vector<GameObject*> Scene::Objects() const
{
    std::vector<GameObject*> result;
    for (auto& go : _objects)
        if (!go->IsDestroyed())
            result.push_back(go.get());
    return result;
}

std::vector<GameObject*> Scene::RootObjects() const
{
    std::vector<GameObject*> result;
    for (auto& go : _objects)
        if (!go->IsDestroyed() && !go->Parent())
            result.push_back(go.get());
    return result;
}

// Tries each root of that name in creation order: for Canvas/Panel/Title the root is Canvas and
// its transform looks for Panel/Title, and if that fails the next Canvas is tried. Inactive roots
// match too.
GameObject* Scene::Find(std::string_view path) const
{
    auto slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    for (auto& go : _objects)
    {
        if (go->IsDestroyed() || go->Parent() || go->Name() != rootName)
            continue;
        if (slash == std::string_view::npos)
            return go.get();
        if (Core::Transform* t = go->Transform().Find(path.substr(slash + 1)))
            return &t->Owner();
    }
    return nullptr;
}

std::vector<GameObject*> Scene::FindWithTag(std::string_view tag) const
{
    std::vector<GameObject*> result;
    for (auto& go : _objects)
        if (!go->IsDestroyed() && go->ActiveInHierarchy() && go->CompareTag(tag))
            result.push_back(go.get());
    return result;
}

Scene::AwakeBatch::AwakeBatch(Scene& scene) : _scene(scene)
{
    ++_scene._awakeBatchDepth;
}

// Batches nest: only the outermost, bringing the depth back to 0, flushes, so Awake waits until
// everything attached within it is in place.
Scene::AwakeBatch::~AwakeBatch()
{
    if (--_scene._awakeBatchDepth == 0)
        _scene.FlushPendingAwakes();
}

void Scene::AwakeIfReady(Component& c)
{
    if (c._destroyMarked || !c._object->ActiveInHierarchy())
        return;
    if (_awakeBatchDepth > 0)
    {
        // Queued as a handle, because the component may be destroyed before the batch ends.
        _pendingAwake.push_back(c.SelfHandle());
        return;
    }
    if (!c._awoken)
    {
        c._awoken = true;
        World::Guarded(c.TypeName() + ".Awake", [&c] { c.Awake(); });
    }
    // Checked again because Awake may have disabled, destroyed or deactivated the component, or
    // already caused its OnEnable.
    if (c._enabled && !c._enabledCalled && !c._destroyMarked && c._object->ActiveInHierarchy())
    {
        c._enabledCalled = true;
        World::Guarded(c.TypeName() + ".OnEnable", [&c] { c.OnEnable(); });
    }
}

void Scene::FlushPendingAwakes()
{
    // Moved out first, so a callback that opens its own batch queues into a separate list, not the
    // one being walked.
    std::vector<Handle<Component>> pending = std::move(_pendingAwake);
    _pendingAwake.clear();
    for (auto& h : pending)
        if (Component* c = h.Get())
            AwakeIfReady(*c);
}

// Cancels again whatever was scheduled after the mark. OnDisable runs only after an OnEnable,
// OnDestroy only after an Awake, and _life ends last so the component still counts as alive during
// both.
void Scene::DestroyComponentNow(Component& comp)
{
    _world.Routines().StopAll(comp._life.Key());
    _world.Scheduler().CancelAll(comp._life);
    if (comp._enabledCalled)
    {
        comp._enabledCalled = false;
        World::Guarded(comp.TypeName() + ".OnDisable", [&comp] { comp.OnDisable(); });
    }
    if (comp._awoken)
        World::Guarded(comp.TypeName() + ".OnDestroy", [&comp] { comp.OnDestroy(); });
    comp._life.End();
}

void Scene::DestroyNow(GameObject& object)
{
    for (auto& c : object._components)
        if (c->_life.Alive())
            DestroyComponentNow(*c);
}

void Scene::DestroyMarked()
{
    if (!_hasMarked)
        return;
    // Lowered before the callbacks, so a Destroy made by one raises it again and anything this
    // sweep has passed is taken by the next.
    _hasMarked = false;
    // Components marked alone first, then whole objects; callbacks run before anything is freed.
    for (auto& go : _objects)
    {
        if (go->_destroyMarked)
            continue;
        for (auto& c : go->_components)
        {
            if (c->_destroyMarked && c->_life.Alive())
                DestroyComponentNow(*c);
        }
    }
    for (auto& go : _objects)
        if (go->_destroyMarked && go->_life.Alive())
        {
            DestroyNow(*go);
            go->_life.End();
        }
    // Tests _life, not the mark: a component marked by a callback after its turn has had no
    // OnDestroy yet and must stay for the next sweep.
    for (auto& go : _objects)
        std::erase_if(go->_components, [](const std::unique_ptr<Component>& c) { return !c->_life.Alive(); });
    // Free children before parents is not needed: each destructor only unlinks itself.
    std::erase_if(_objects, [](const std::unique_ptr<GameObject>& go) { return !go->_life.Alive(); });
}

// Marks everything before the first closing callback, so each one runs with the scene's objects
// already marked, then frees them without waiting for a sweep.
void Scene::DestroyAll()
{
    for (auto& go : _objects)
        Destroy(*go);
    for (auto& go : _objects)
        if (go->_life.Alive())
        {
            DestroyNow(*go);
            go->_life.End();
        }
    _objects.clear();
}

} // namespace Engine::Core
