/*
 * Reads scene JSON into a tree of ObjectDoc and ComponentDoc, checking keys, value types and
 * ranges against the component registry as it goes. The work has two stages: Parser::Document
 * builds the whole tree, then, if that gave no errors, CollectIds indexes the component ids and
 * CheckReferences tests that each reference has a target. Errors from both stages land in one list
 * with the JSON path of the fault, and the document is handed out only when that list is empty.
 */
#include "engine/scene/SceneDocument.h"

#include "engine/assets/Json.h"

#include <climits>
#include <cmath>
#include <map>
#include <set>

namespace Engine::Scene
{

using Assets::JsonPointerSegment;
using Assets::JsonTypeName;
using Core::ValueKind;
using nlohmann::json;

namespace
{

// Holds the state of one parse. A fault is recorded through Fail and parsing goes on with the next
// key or item where it can, so an author sees many faults at once. The four references must
// outlive the parser.
class Parser
{
public:
    Parser(const std::string& file, const Core::ComponentRegistry& registry, const SceneParseOptions& options,
           Assets::ContentErrors& errors)
        : _file(file), _registry(registry), _options(options), _errors(errors)
    {
    }

    void Fail(const std::string& path, std::string message)
    {
        _errors.push_back({_file, path, std::move(message)});
    }

    void Document(const json& root, SceneDocument& doc)
    {
        if (!root.is_object())
            return Fail("", "expected an object, got " + JsonTypeName(root));
        // Unknown keys are errors, so a misspelt key does not pass unnoticed; "$schema" is
        // accepted and ignored.
        for (auto it = root.begin(); it != root.end(); ++it)
        {
            const std::string at = JsonPointerSegment(it.key());
            if (it.key() == "name")
            {
                if (it->is_string())
                    doc.Name = it->get<std::string>();
                else
                    Fail(at, "expected a string, got " + JsonTypeName(*it));
            }
            else if (it.key() == "objects")
            {
                if (!it->is_array())
                    Fail(at, "expected an array, got " + JsonTypeName(*it));
                else
                    for (std::size_t i = 0; i < it->size(); ++i)
                        Object((*it)[i], "/objects/" + std::to_string(i), "", 1, doc.Objects);
            }
            else if (it.key() != "$schema")
                Fail(at, "unknown key \"" + it.key() + "\"");
        }
        // The loop sees just the keys that are present, so a missing one needs its own test. An
        // empty "objects" array is valid.
        if (!root.contains("objects"))
            Fail("", "missing \"objects\"");
    }

    // After every object is known: references must lead somewhere.
    void CheckReferences(const SceneDocument& doc)
    {
        for (const ObjectDoc& o : doc.Objects)
            CheckReferences(doc, o);
    }

    // Filled by CollectIds before CheckReferences looks ids up. The pointers lead into the
    // document's vectors, so they hold only while the tree no longer grows or moves.
    std::map<std::string, const ComponentDoc*> Ids;

private:
    // Reads the object's own settings first, then its components, then its children, because the
    // children need this object's finished path. The object is added to out even when some of its
    // keys were bad, so that the rest of its subtree is still checked.
    void Object(const json& item, const std::string& path, const std::string& parentPath, int depth,
                std::vector<ObjectDoc>& out)
    {
        if (!item.is_object())
            return Fail(path, "expected an object, got " + JsonTypeName(item));
        // Top objects have depth 1 and each "children" step adds 1. The limit also bounds the
        // recursion of the later walks over the tree.
        if (depth > MaxSceneDepth)
            return Fail(path, "objects nested deeper than " + std::to_string(MaxSceneDepth) + " levels");
        ObjectDoc o;
        o.JsonPath = path;
        for (auto it = item.begin(); it != item.end(); ++it)
        {
            const std::string& key = it.key();
            const std::string at = path + JsonPointerSegment(key);
            const json& v = *it;
            if (key == "name")
            {
                // A '/' is refused because it separates the names in an object path; a name
                // holding one could not be found by FindObjectDoc.
                if (!v.is_string())
                    Fail(at, "expected a string, got " + JsonTypeName(v));
                else if (v.get<std::string>().empty() || v.get<std::string>().find('/') != std::string::npos)
                    Fail(at, "an object name must be non-empty and hold no '/'");
                else
                    o.Name = v.get<std::string>();
            }
            else if (key == "tag")
            {
                if (v.is_string() && !v.get<std::string>().empty())
                    o.Tag = v.get<std::string>();
                else
                    Fail(at, "expected a non-empty string, got " + JsonTypeName(v));
            }
            else if (key == "layer")
            {
                // An unsigned number too large for long long turns negative in the conversion, so
                // it fails the lower bound.
                if (v.is_number_integer() && v.get<long long>() >= 0 && v.get<long long>() <= 31)
                    o.Layer = v.get<int>();
                else
                    Fail(at, "expected a layer number from 0 to 31");
            }
            else if (key == "active")
            {
                if (v.is_boolean())
                    o.Active = v.get<bool>();
                else
                    Fail(at, "expected a bool, got " + JsonTypeName(v));
            }
            else if (key == "transform")
                Transform(v, at, o);
            else if (key != "components" && key != "children")
                Fail(at, "unknown key \"" + key + "\"");
        }
        if (!item.contains("name"))
            Fail(path, "missing \"name\"");
        // Built after the loop, when the name is known whatever the order of the keys. For example
        // "Door" under "Room" gets "Room/Door", while a top object's path is just its name.
        o.Path = parentPath.empty() ? o.Name : parentPath + "/" + o.Name;
        if (auto it = item.find("components"); it != item.end())
        {
            if (!it->is_array())
                Fail(path + "/components", "expected an array, got " + JsonTypeName(*it));
            else
                for (std::size_t i = 0; i < it->size(); ++i)
                    Component((*it)[i], path + "/components/" + std::to_string(i), o);
        }
        if (auto it = item.find("children"); it != item.end())
        {
            if (!it->is_array())
                Fail(path + "/children", "expected an array, got " + JsonTypeName(*it));
            else
                for (std::size_t i = 0; i < it->size(); ++i)
                    Object((*it)[i], path + "/children/" + std::to_string(i), o.Path, depth + 1, o.Children);
        }
        out.push_back(std::move(o));
    }

    // Writes the numbers as it goes, so a failure at index 1 leaves the first one already changed.
    // That does no harm here, as the recorded error keeps the document from being returned.
    bool Vector(const json& v, const std::string& at, glm::vec3& out)
    {
        if (!v.is_array() || v.size() != 3)
        {
            Fail(at, "expected an array of 3 numbers");
            return false;
        }
        for (int i = 0; i < 3; ++i)
        {
            const json& n = v[static_cast<std::size_t>(i)];
            // The type test comes first because get<double> throws on a value that is not a
            // number. The 1e30 limit is far below the largest float, about 3.4e38, so the
            // narrowing below cannot give infinity.
            if (!n.is_number() || !std::isfinite(n.get<double>()) || std::fabs(n.get<double>()) > 1e30)
            {
                Fail(at + "/" + std::to_string(i), "expected a finite number, got " + JsonTypeName(n));
                return false;
            }
            out[i] = n.get<float>();
        }
        return true;
    }

    // Each of the three keys is optional; one that is left out keeps the value ObjectDoc started
    // with.
    void Transform(const json& v, const std::string& at, ObjectDoc& o)
    {
        if (!v.is_object())
            return Fail(at, "expected an object, got " + JsonTypeName(v));
        for (auto it = v.begin(); it != v.end(); ++it)
        {
            const std::string sub = at + JsonPointerSegment(it.key());
            if (it.key() == "position")
                Vector(*it, sub, o.Position);
            else if (it.key() == "rotation")
                Vector(*it, sub, o.Rotation);
            else if (it.key() == "scale")
                Vector(*it, sub, o.Scale);
            else
                Fail(sub, "unknown key \"" + it.key() + "\"");
        }
    }

    void Component(const json& item, const std::string& path, ObjectDoc& o)
    {
        if (!item.is_object())
            return Fail(path, "expected an object, got " + JsonTypeName(item));
        ComponentDoc c;
        c.JsonPath = path;
        // The type is looked up ahead of the loop because the fields can only be checked against
        // it. Without a known type the component is dropped, and its other keys are not examined.
        auto type = item.find("type");
        if (type == item.end() || !type->is_string())
            return Fail(path + "/type", type == item.end() ? "missing \"type\"" : "expected a string");
        c.Type = _registry.Find(type->get<std::string>());
        if (!c.Type)
            return Fail(path + "/type", "unknown component type \"" + type->get<std::string>() + "\"");
        for (auto it = item.begin(); it != item.end(); ++it)
        {
            const std::string at = path + JsonPointerSegment(it.key());
            // Already read above, and skipped here so that it does not count as an unknown key.
            if (it.key() == "type")
                continue;
            if (it.key() == "id")
            {
                if (!it->is_string() || it->get<std::string>().empty())
                    Fail(at, "expected a non-empty string");
                else
                    c.Id = it->get<std::string>();
            }
            else if (it.key() == "enabled")
            {
                if (it->is_boolean())
                    c.Enabled = it->get<bool>();
                else
                    Fail(at, "expected a bool, got " + JsonTypeName(*it));
            }
            else if (it.key() == "fields")
            {
                if (!it->is_object())
                    Fail(at, "expected an object, got " + JsonTypeName(*it));
                else
                    for (auto f = it->begin(); f != it->end(); ++f)
                        Field(*c.Type, f.key(), *f, at + JsonPointerSegment(f.key()), c);
            }
            else
                Fail(at, "unknown key \"" + it.key() + "\"");
        }
        // Kept even when its id, its enabled flag or a field was bad; the recorded error is what
        // rejects the document.
        o.Components.push_back(std::move(c));
    }

    // The declared kind of the field picks the path: a component field takes one reference, a list
    // of components takes an array of them, and the rest goes through Convert. References are
    // stored unresolved in Refs, since their target may come later in the document.
    void Field(const Core::TypeInfo& type, const std::string& name, const json& v, const std::string& at,
               ComponentDoc& c)
    {
        const Core::FieldInfo* field = type.FindField(name);
        if (!field)
            return Fail(at, "unknown field \"" + name + "\" of " + type.Name);
        FieldDoc f;
        f.Field = field;
        f.JsonPath = at;
        if (field->Kind == ValueKind::Component)
        {
            f.IsReference = true;
            ComponentRefDoc ref;
            // A faulty reference drops the whole field, so a stored single-reference field has
            // exactly one entry in Refs. SceneBuilder depends on that when it takes the front of
            // its list.
            if (!Reference(v, at, ref))
                return;
            f.Refs.push_back(ref);
        }
        else if (field->Kind == ValueKind::List && field->ElementKind == ValueKind::Component)
        {
            f.IsReferenceList = true;
            if (!v.is_array())
                return Fail(at, "expected an array of component references, got " + JsonTypeName(v));
            // A null element is a valid reference and keeps its place in the list: [a, null, b]
            // gives three entries.
            for (std::size_t i = 0; i < v.size(); ++i)
            {
                ComponentRefDoc ref;
                if (Reference(v[i], at + "/" + std::to_string(i), ref))
                    f.Refs.push_back(ref);
            }
        }
        else
        {
            std::optional<Core::Value> value = Convert(field->Kind, field->ElementKind, v, at);
            if (!value)
                return;
            f.Value = std::move(*value);
        }
        c.Fields.push_back(std::move(f));
    }

    // Gives nullopt after recording an error, which differs from an optional holding an empty
    // Value: that is the valid result for a null asset. The element kind matters for lists alone.
    std::optional<Core::Value> Convert(ValueKind kind, ValueKind element, const json& v,
                                       const std::string& at)
    {
        auto wrong = [&](const char* wanted) -> std::optional<Core::Value>
        {
            Fail(at, std::string("wrong field type: expected ") + wanted + ", got " + JsonTypeName(v));
            return std::nullopt;
        };
        switch (kind)
        {
        case ValueKind::Float:
            if (!v.is_number())
                return wrong("a number");
            // The limit is just under the largest float, about 3.4028e38, so the cast to float
            // stays finite.
            if (!std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 3.4e38)
                return wrong("a finite number");
            return Core::Value(v.get<float>());
        case ValueKind::Int:
            // The JSON library keeps 3.0 as a floating-point number, so it is refused here
            // although its value is whole.
            if (!v.is_number_integer())
                return wrong("an integer");
            // Unsigned and signed numbers are compared apart. Read as long long,
            // 18446744073709551615 would become -1 and pass the range test; compared as unsigned
            // it is above INT_MAX and fails.
            if (v.is_number_unsigned() ? v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT_MAX)
                                       : (v.get<long long>() < INT_MIN || v.get<long long>() > INT_MAX))
                return wrong("an integer in the 32-bit range");
            return Core::Value(v.get<int>());
        case ValueKind::Bool:
            if (!v.is_boolean())
                return wrong("a bool");
            return Core::Value(v.get<bool>());
        case ValueKind::String:
            if (!v.is_string())
                return wrong("a string");
            return Core::Value(v.get<std::string>());
        case ValueKind::Asset:
            if (v.is_null())
                return Core::Value();
            if (!v.is_string())
                return wrong("a content reference (string) or null");
            // Without a catalog in the options the name is not looked up, and any string is
            // accepted.
            if (_options.Catalog && !_options.Catalog->Find(v.get<std::string>()))
            {
                Fail(at, "dangling asset reference: no catalog entry \"" + v.get<std::string>() + "\"");
                return std::nullopt;
            }
            return Core::Value(Core::AssetRef{v.get<std::string>()});
        case ValueKind::List:
        {
            if (!v.is_array())
                return wrong("an array");
            // Convert passes on a single element kind, so a list inside a list would have no kind
            // for its own items.
            if (element == ValueKind::List || element == ValueKind::None)
            {
                Fail(at, "lists of this element kind cannot be authored");
                return std::nullopt;
            }
            Core::ValueList list;
            bool ok = true;
            // Goes on after a bad item so that each gets its own error, with its index in the
            // path; one bad item still rejects the whole list.
            for (std::size_t i = 0; i < v.size(); ++i)
            {
                auto item = Convert(element, ValueKind::None, v[i], at + "/" + std::to_string(i));
                if (item)
                    list.push_back(std::move(*item));
                else
                    ok = false;
            }
            if (!ok)
                return std::nullopt;
            return Core::Value(std::move(list));
        }
        // Field deals with component references, alone and in lists, before it calls Convert, so
        // of these two kinds only None gets here.
        case ValueKind::Component:
        case ValueKind::None:
            break;
        }
        Fail(at, "this field cannot be authored");
        return std::nullopt;
    }

    // Checks the form of a reference, not its target, and fills ref. On false the error has been
    // recorded and ref may be half filled, so callers must not store it.
    bool Reference(const json& v, const std::string& at, ComponentRefDoc& ref)
    {
        ref.JsonPath = at;
        if (v.is_null())
        {
            ref.Null = true;
            return true;
        }
        if (!v.is_object())
        {
            Fail(at, "wrong field type: expected a component reference ({\"id\": ...} or {\"object\": ...}) "
                     "or null, got " +
                         JsonTypeName(v));
            return false;
        }
        bool ok = true;
        for (auto it = v.begin(); it != v.end(); ++it)
        {
            const std::string sub = at + JsonPointerSegment(it.key());
            // Since empty strings are refused here, an empty Id or ObjectPath after the loop means
            // that the key was absent or bad.
            if (!it->is_string() || it->get<std::string>().empty())
            {
                Fail(sub, "expected a non-empty string");
                ok = false;
            }
            else if (it.key() == "id")
                ref.Id = it->get<std::string>();
            else if (it.key() == "object")
                ref.ObjectPath = it->get<std::string>();
            else if (it.key() == "component")
                ref.TypeName = it->get<std::string>();
            else
            {
                Fail(sub, "unknown key \"" + it.key() + "\"");
                ok = false;
            }
        }
        // The two sides are equal when both are missing or both are given. For {} it is true ==
        // true, an error; for {"id": "a"} it is false == true, which passes.
        if (ok && ref.Id.empty() == ref.ObjectPath.empty())
        {
            Fail(at, "a component reference needs exactly one of \"id\" and \"object\"");
            ok = false;
        }
        // This only tests that the type exists. Whether the target object carries it is left to
        // CheckReferences, because that object may not have been parsed yet.
        if (ok && !ref.TypeName.empty() && !_registry.Find(ref.TypeName))
        {
            Fail(at + "/component", "unknown component type \"" + ref.TypeName + "\"");
            ok = false;
        }
        return ok;
    }

    void CheckReferences(const SceneDocument& doc, const ObjectDoc& o)
    {
        for (const ComponentDoc& c : o.Components)
            for (const FieldDoc& f : c.Fields)
                for (const ComponentRefDoc& ref : f.Refs)
                {
                    if (ref.Null)
                        continue;
                    // An id names one component directly, so the object lookup below is skipped.
                    if (!ref.Id.empty())
                    {
                        if (!Ids.count(ref.Id))
                            Fail(ref.JsonPath,
                                 "dangling reference: no component has the id \"" + ref.Id + "\"");
                        continue;
                    }
                    const ObjectDoc* target = FindObjectDoc(doc, ref.ObjectPath);
                    if (!target)
                    {
                        Fail(ref.JsonPath, "dangling reference: no object at \"" + ref.ObjectPath + "\"");
                        continue;
                    }
                    // Without a type name the first component on the target will do, so an object
                    // with no components fails even then. For example "Room" with just a Camera
                    // satisfies a reference to Camera or one without a type, but not one to
                    // MeshRenderer.
                    bool found = false;
                    for (const ComponentDoc& tc : target->Components)
                        found = found || ref.TypeName.empty() || tc.Type->Name == ref.TypeName;
                    if (!found)
                        Fail(ref.JsonPath,
                             "dangling reference: no " +
                                 (ref.TypeName.empty() ? std::string("component") : ref.TypeName) + " on \"" +
                                 ref.ObjectPath + "\"");
                }
        for (const ObjectDoc& child : o.Children)
            CheckReferences(doc, child);
    }

    const std::string& _file;
    const Core::ComponentRegistry& _registry;
    const SceneParseOptions& _options;
    Assets::ContentErrors& _errors;
};

// Visits an object's components before its children, so the first use of an id in document order
// is the one that counts. firstAt must be the same map for all the top objects, or duplicates
// between two of them would be missed.
void CollectIds(const ObjectDoc& o, Parser& parser, std::map<std::string, std::string>& firstAt)
{
    for (const ComponentDoc& c : o.Components)
        if (!c.Id.empty())
        {
            // When the id is already there, emplace leaves the entry alone, so it->second is the
            // path of the first use and goes into the message.
            auto [it, fresh] = firstAt.emplace(c.Id, c.JsonPath);
            if (!fresh)
                parser.Fail(c.JsonPath + "/id",
                            "duplicate component id \"" + c.Id + "\" (first at " + it->second + ")");
            else
                parser.Ids[c.Id] = &c;
        }
    for (const ObjectDoc& child : o.Children)
        CollectIds(child, parser, firstAt);
}

// Matches the first name of the path and searches the children with the rest. Siblings may share a
// name, so a failed descent goes on to the next one: with two "Room" objects where the second
// alone holds "Door", "Room/Door" is still found. When several objects match in full, the first
// wins.
const ObjectDoc* FindIn(const std::vector<ObjectDoc>& objects, std::string_view path)
{
    auto slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    for (const ObjectDoc& o : objects)
        if (o.Name == name)
        {
            if (slash == std::string_view::npos)
                return &o;
            if (const ObjectDoc* found = FindIn(o.Children, path.substr(slash + 1)))
                return found;
        }
    return nullptr;
}

} // namespace

// The result points into the document and is valid only as long as its object vectors stay
// unchanged; null means that no object has this path.
const ObjectDoc* FindObjectDoc(const SceneDocument& document, std::string_view path)
{
    return FindIn(document.Objects, path);
}

SceneParseResult ParseSceneDocument(std::string_view text, const std::string& file,
                                    const Core::ComponentRegistry& registry, const SceneParseOptions& options)
{
    SceneParseResult result;
    // Each level of scene objects takes two levels of JSON, the object and its "children" array,
    // hence the doubling.
    std::optional<json> root = Assets::ParseJsonText(text, file, MaxSceneDepth * 2 + 16, result.Errors);
    if (!root)
        return result;
    SceneDocument doc;
    doc.File = file;
    Parser parser(file, registry, options, result.Errors);
    parser.Document(*root, doc);
    // Stops before the reference checks, because a part-read tree would give misleading follow-on
    // errors: a component dropped for its unknown type would make the references to its id look
    // dangling.
    if (!result.Errors.empty())
        return result;
    std::map<std::string, std::string> firstAt;
    // Has to run on the finished tree and before CheckReferences, which would otherwise find no
    // ids and report each reference by id as dangling.
    for (const ObjectDoc& o : doc.Objects)
        CollectIds(o, parser, firstAt);
    parser.CheckReferences(doc);
    // Duplicate ids do not stop the reference check above, so both kinds of error are reported
    // together. The move comes last, after the final use of the pointers in the parser's Ids.
    if (result.Errors.empty())
        result.Value = std::move(doc);
    return result;
}

} // namespace Engine::Scene
