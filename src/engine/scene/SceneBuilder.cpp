/*
 * Turns a parsed document into live objects in three walks over the same tree: Create makes
 * objects and components, FillValues sets plain fields, ResolveReferences links components. The
 * walks share the maps in Build, so Create must have covered all roots before the other two start.
 * Errors are gathered in the result instead of stopping the build at the first one, and they
 * decide at the end whether the new objects stay or are destroyed.
 */
#include "engine/scene/SceneBuilder.h"

#include "engine/core/Transform.h"

#include <map>

namespace Engine::Scene
{

namespace
{

struct Build
{
    const SceneDocument& Doc;
    Core::Scene& Target;
    BuildResult& Result;
    std::map<const ObjectDoc*, Core::GameObject*> Objects;
    // Keyed by the address of the document node, so the document must not be changed or moved
    // while the build runs.
    std::map<const ComponentDoc*, Core::Component*> Components;
    std::map<std::string, Core::Component*> Ids;

    void Fail(const std::string& path, std::string message)
    {
        Result.Errors.push_back({Doc.File, path, std::move(message)});
    }

    Core::GameObject& Create(const ObjectDoc& o, Core::GameObject* parent)
    {
        Core::GameObject& go = Target.CreateObject(o.Name, parent);
        go.SetTag(o.Tag);
        go.SetLayer(o.Layer);
        go.Transform().SetLocalPosition(o.Position);
        go.Transform().SetLocalEulerAngles(o.Rotation);
        go.Transform().SetLocalScale(o.Scale);
        // Before any component: an inactive object's components wait for Awake until it is activated.
        go.SetActive(o.Active);
        Objects[&o] = &go;
        for (const ComponentDoc& c : o.Components)
        {
            Core::Component& component = c.Type->Create(go);
            component.SetEnabled(c.Enabled);
            Components[&c] = &component;
            if (!c.Id.empty())
                Ids[c.Id] = &component;
        }
        // The parent's components are created before those of its children, which gives the file
        // order that Awake follows.
        for (const ObjectDoc& child : o.Children)
            Create(child, &go);
        return go;
    }

    void FillValues(const ObjectDoc& o)
    {
        for (const ComponentDoc& c : o.Components)
            for (const FieldDoc& f : c.Fields)
            {
                if (f.IsReference || f.IsReferenceList)
                    continue;
                // A setter that throws costs just this field: the error is recorded and the walk
                // goes on, so one build reports as many bad fields as it can.
                try
                {
                    f.Field->Set(*Components[&c], f.Value);
                }
                catch (const std::exception& e)
                {
                    Fail(f.JsonPath, std::string("wrong field type: ") + e.what());
                }
            }
        for (const ObjectDoc& child : o.Children)
            FillValues(child);
    }

    // A component that fits the field: the named type, or the first one the field accepts.
    bool Resolve(const FieldDoc& f, const ComponentRefDoc& ref, Core::Component& owner, Core::Value& out)
    {
        if (ref.Null)
        {
            out = Core::Value();
            return true;
        }
        std::vector<Core::Component*> candidates;
        // Relies on the parser having checked the id. For an unknown id the map would give a null
        // pointer, and the loop below dereferences its candidates.
        if (!ref.Id.empty())
            candidates.push_back(Ids[ref.Id]);
        else if (const ObjectDoc* target = FindObjectDoc(Doc, ref.ObjectPath))
            for (const ComponentDoc& tc : target->Components)
                if (ref.TypeName.empty() || tc.Type->Name == ref.TypeName)
                    candidates.push_back(Components[&tc]);
        std::string lastError = "nothing to refer to";
        for (Core::Component* candidate : candidates)
        {
            // For a list field the candidate is tried as a list of one. The trial really writes to
            // the field, which ResolveReferences then overwrites with the full value.
            Core::Value value(candidate->SelfHandle());
            try
            {
                // A trial set tells whether the type fits the field's handle type.
                f.Field->Set(owner, f.IsReferenceList ? Core::Value(Core::ValueList{value}) : value);
                out = value;
                return true;
            }
            catch (const std::exception& e)
            {
                lastError = e.what();
            }
        }
        Fail(ref.JsonPath, "wrong reference type: " + lastError);
        return false;
    }

    void ResolveReferences(const ObjectDoc& o)
    {
        for (const ComponentDoc& c : o.Components)
            for (const FieldDoc& f : c.Fields)
            {
                if (!f.IsReference && !f.IsReferenceList)
                    continue;
                Core::Component& owner = *Components[&c];
                Core::ValueList list;
                bool ok = true;
                for (const ComponentRefDoc& ref : f.Refs)
                {
                    Core::Value value;
                    // Resolve stands before the && so that it runs for the remaining references
                    // even after one has failed, and each bad one gets its own error.
                    ok = Resolve(f, ref, owner, value) && ok;
                    list.push_back(std::move(value));
                }
                if (!ok)
                    continue;
                try
                {
                    // For a single reference front() is valid because the parser stores such a
                    // field with exactly one entry. An empty reference list is fine and sets an
                    // empty list.
                    f.Field->Set(owner, f.IsReferenceList ? Core::Value(std::move(list)) : list.front());
                }
                catch (const std::exception& e)
                {
                    Fail(f.JsonPath, std::string("wrong reference type: ") + e.what());
                }
            }
        for (const ObjectDoc& child : o.Children)
            ResolveReferences(child);
    }
};

} // namespace

BuildResult BuildDocument(const SceneDocument& document, Core::Scene& scene, Core::GameObject* parent,
                          const std::function<void()>& beforeAwake)
{
    BuildResult result;
    // Must be open before the first object is created, since it holds back Awake until this
    // function returns.
    Core::Scene::AwakeBatch batch(scene);
    Build build{document, scene, result, {}, {}, {}};
    for (const ObjectDoc& o : document.Objects)
        result.Roots.push_back(&build.Create(o, parent));
    for (const ObjectDoc& o : document.Objects)
        build.FillValues(o);
    for (const ObjectDoc& o : document.Objects)
        build.ResolveReferences(o);
    if (!result.Ok())
    {
        // Marked before the batch closes, so none of them awakes; the frame frees them.
        for (Core::GameObject* root : result.Roots)
            Core::Scene::Destroy(*root);
        result.Roots.clear();
        return result;
    }
    // Runs after the error check, so a failed build never triggers the callback.
    if (beforeAwake)
        beforeAwake();
    return result;
}

} // namespace Engine::Scene
