/*
 * Turns C++ member pointers into type-erased setters, getters and calls that work on a plain
 * Component and a Value. Register builds a TypeInfo and hands it to the type's Describe through a
 * TypeSchema, which appends a record for each field or operation. FieldTraits does the conversion
 * in both directions and is chosen at compile time from the member's type; ArgumentTraits reuses
 * it for operation arguments. Lookups later hand out pointers to the finished records, which the
 * registry owns.
 */
#pragma once
// The component registry: every component type registers its name, its fields (name,
// member, default) and its operations callable by name with zero or one argument. The scene
// loader fills fields through it, timeline cue markers and button bindings call operations
// through it. Registration is explicit: each library offers a Register...(registry) function.
//
//   class HUDView : public Component {
//   public:
//       static void Describe(TypeSchema<HUDView>& s) {
//           s.Field("_animationTime", &HUDView::_animationTime)
//            .Operation("ShowHUD", &HUDView::ShowHUD);
//       }
//   private:
//       float _animationTime = 0.5f;
//   };
//   registry.Register<HUDView>("HUDView");
#include "engine/core/Errors.h"
#include "engine/core/Object.h"
#include "engine/core/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace Engine::Core
{

struct FieldInfo
{
    std::string Name;
    ValueKind Kind = ValueKind::None;
    // Stays None unless the field's traits declare an element kind, as those of std::vector do.
    ValueKind ElementKind = ValueKind::None; // for lists
    std::string ReferenceType;               // the C++ type a component reference must have
    Value Default;
    // Set and Get cast the component down without a check, so it must be of the type whose
    // TypeInfo holds this record.
    std::function<void(Component&, const Value&)> Set;
    std::function<Value(const Component&)> Get;
};

struct OperationInfo
{
    std::string Name;
    // None means that the callable takes no argument; the Value passed to Invoke is then ignored
    // by plain member operations.
    ValueKind ArgumentKind = ValueKind::None;
    std::function<void(Component&, const Value&)> Invoke;
};

struct TypeInfo
{
    std::string Name;
    // std::type_index has no default constructor, so void stands in until Register fills in the
    // real type.
    std::type_index Type = std::type_index(typeid(void));
    std::function<Component&(GameObject&)> Create;
    std::vector<FieldInfo> Fields;
    std::vector<OperationInfo> Operations;

    const FieldInfo* FindField(std::string_view name) const;
    const OperationInfo* FindOperation(std::string_view name) const;
};

// How a C++ field type maps to an authored value.
template <class M, class = void> struct FieldTraits;

// The general FieldTraits is declared without a body, so a member of a type with no specialisation
// fails to compile instead of being registered wrongly.
template <> struct FieldTraits<float>
{
    static constexpr ValueKind Kind = ValueKind::Float;
    static float From(const Value& v) { return v.AsFloat(); }
    static Value To(float m) { return Value(m); }
};
template <> struct FieldTraits<int>
{
    static constexpr ValueKind Kind = ValueKind::Int;
    static int From(const Value& v) { return v.AsInt(); }
    static Value To(int m) { return Value(m); }
};
template <> struct FieldTraits<bool>
{
    static constexpr ValueKind Kind = ValueKind::Bool;
    static bool From(const Value& v) { return v.AsBool(); }
    static Value To(bool m) { return Value(m); }
};
template <> struct FieldTraits<std::string>
{
    static constexpr ValueKind Kind = ValueKind::String;
    static std::string From(const Value& v) { return v.AsString(); }
    static Value To(const std::string& m) { return Value(m); }
};
template <> struct FieldTraits<AssetRef>
{
    static constexpr ValueKind Kind = ValueKind::Asset;
    // None is accepted as an empty reference, so an asset field may be left unset.
    static AssetRef From(const Value& v) { return v.IsNone() ? AssetRef{} : v.AsAsset(); }
    static Value To(const AssetRef& m) { return Value(m); }
};
// Enums are authored as their underlying numbers, so renumbering the enumerators changes what
// existing authored values mean.
template <class E> struct FieldTraits<E, std::enable_if_t<std::is_enum_v<E>>>
{
    static constexpr ValueKind Kind = ValueKind::Int;
    static E From(const Value& v) { return static_cast<E>(v.AsInt()); }
    static Value To(E m) { return Value(static_cast<int>(m)); }
};

namespace Detail
{
[[noreturn]] void WrongReference(const std::string& wanted, const Component& got);
template <class T> std::string TypeLabel()
{
    // The spelling of this name depends on the C++ implementation, so it suits messages and not
    // stored data.
    return typeid(T).name();
}
} // namespace Detail

// A reference to another component, held weakly.
template <class C> struct FieldTraits<Handle<C>>
{
    static constexpr ValueKind Kind = ValueKind::Component;
    static Handle<C> From(const Value& v)
    {
        Handle<Component> h = v.AsComponent();
        // An empty handle gives an empty reference and no error; only a target of the wrong type
        // raises one.
        if (!h)
            return {};
        C* cast = dynamic_cast<C*>(h.Get());
        if (!cast)
            Detail::WrongReference(Detail::TypeLabel<C>(), *h.Get());
        // The cast pointer is paired with the source handle's own token, so the typed handle
        // follows the lifetime of the same component.
        return Handle<C>::FromParts(cast, h.Token());
    }
    static Value To(const Handle<C>& m)
    {
        if (!m)
            return Value();
        // A dynamic cast lets C be an interface that does not itself derive from Component.
        Component* c = dynamic_cast<Component*>(m.Get());
        return Value(Handle<Component>::FromParts(c, m.Token()));
    }
};

// Converts item by item through the traits of E, keeping the order, so a list of handles gets the
// same type check as a single handle. None gives an empty list.
template <class E> struct FieldTraits<std::vector<E>>
{
    static constexpr ValueKind Kind = ValueKind::List;
    static constexpr ValueKind ElementKind = FieldTraits<E>::Kind;
    static std::vector<E> From(const Value& v)
    {
        std::vector<E> result;
        if (v.IsNone())
            return result;
        for (const Value& item : v.AsList())
            result.push_back(FieldTraits<E>::From(item));
        return result;
    }
    static Value To(const std::vector<E>& m)
    {
        ValueList list;
        for (const E& item : m)
            list.push_back(FieldTraits<E>::To(item));
        return Value(std::move(list));
    }
};

} // namespace Engine::Core

#include "engine/core/VectorFields.h"

namespace Engine::Core
{

template <class M>
concept HasElementKind = requires
{
    FieldTraits<M>::ElementKind;
};

template <class A> struct ArgumentTraits
{
    using Decayed = std::remove_cvref_t<A>;
    // References and const are stripped first, so an operation taking const std::string& uses the
    // std::string traits. From returns a temporary, which can bind to a const reference but not to
    // a non-const one.
    static constexpr ValueKind Kind = FieldTraits<Decayed>::Kind;
    static Decayed From(const Value& v) { return FieldTraits<Decayed>::From(v); }
};

template <class T> class TypeSchema
{
public:
    // Both references must outlive the schema. Nothing keeps them afterwards: defaults are
    // converted to Values, and the stored functions capture member or function pointers.
    explicit TypeSchema(TypeInfo& info, const T& defaults) : _info(info), _defaults(defaults) {}

    template <class M> TypeSchema& Field(std::string name, M T::*member)
    {
        FieldInfo field = Describe<M>(std::move(name), _defaults.*member);
        // From runs before the assignment, so if it throws, the member keeps its old value.
        field.Set = [member](Component& c, const Value& v)
        { static_cast<T&>(c).*member = FieldTraits<M>::From(v); };
        field.Get = [member](const Component& c)
        { return FieldTraits<M>::To(static_cast<const T&>(c).*member); };
        _info.Fields.push_back(std::move(field));
        return *this;
    }

    // A member of a settings record the component holds, authored as "record.Member"
    // (e.g. "_raycastSettings.MaxDistance").
    template <class R, class M> TypeSchema& Field(std::string name, R T::*record, M R::*member)
    {
        FieldInfo field = Describe<M>(std::move(name), _defaults.*record.*member);
        field.Set = [record, member](Component& c, const Value& v)
        { (static_cast<T&>(c).*record).*member = FieldTraits<M>::From(v); };
        field.Get = [record, member](const Component& c)
        { return FieldTraits<M>::To((static_cast<const T&>(c).*record).*member); };
        _info.Fields.push_back(std::move(field));
        return *this;
    }

    // A member of a record inside a settings record ("_returnToGameButton._onClickEvent.Targets").
    template <class R, class S, class M>
    TypeSchema& Field(std::string name, R T::*record, S R::*inner, M S::*member)
    {
        FieldInfo field = Describe<M>(std::move(name), _defaults.*record.*inner.*member);
        field.Set = [record, inner, member](Component& c, const Value& v)
        { ((static_cast<T&>(c).*record).*inner).*member = FieldTraits<M>::From(v); };
        field.Get = [record, inner, member](const Component& c)
        { return FieldTraits<M>::To(((static_cast<const T&>(c).*record).*inner).*member); };
        _info.Fields.push_back(std::move(field));
        return *this;
    }

    // This overload wins for functions without parameters; those with one parameter go to the
    // template below, which deduces A from the signature.
    TypeSchema& Operation(std::string name, void (T::*fn)())
    {
        _info.Operations.push_back({std::move(name), ValueKind::None,
                                    [fn](Component& c, const Value&) { (static_cast<T&>(c).*fn)(); }});
        return *this;
    }

    template <class A> TypeSchema& Operation(std::string name, void (T::*fn)(A))
    {
        _info.Operations.push_back({std::move(name), ArgumentTraits<A>::Kind,
                                    [fn](Component& c, const Value& v)
                                    { (static_cast<T&>(c).*fn)(ArgumentTraits<A>::From(v)); }});
        return *this;
    }

    // Any callable taking (T&) or (T&, const Value&), for operations that are not plain members.
    TypeSchema& Operation(std::string name, ValueKind argumentKind, std::function<void(T&, const Value&)> fn)
    {
        _info.Operations.push_back({std::move(name), argumentKind,
                                    [fn](Component& c, const Value& v) { fn(static_cast<T&>(c), v); }});
        return *this;
    }

private:
    // Name, kinds and default of a field of type M; the caller adds how to set and get it.
    template <class M> static FieldInfo Describe(std::string name, const M& defaultValue)
    {
        FieldInfo field;
        field.Name = std::move(name);
        field.Kind = FieldTraits<M>::Kind;
        // Other traits have no ElementKind member, so the assignment must be compiled out for
        // them, not just skipped at run time.
        if constexpr (HasElementKind<M>)
            field.ElementKind = FieldTraits<M>::ElementKind;
        field.ReferenceType = typeid(M).name();
        field.Default = FieldTraits<M>::To(defaultValue);
        return field;
    }

    TypeInfo& _info;
    const T& _defaults;
};

// True only if T has an accessible static Describe that takes TypeSchema<T>&. A private one, or
// one inherited from a base that takes the base's schema, does not match, and the type is then
// registered without fields or operations.
template <class T>
concept Describable = requires(TypeSchema<T>& s)
{
    T::Describe(s);
};

class ComponentRegistry
{
public:
    // The process-wide registry the scene loader and the cue markers use.
    static ComponentRegistry& Instance();

    // Registering the same type again under the same name returns the first record, so a library's
    // registration may run twice. The same name with another type throws. The record enters the
    // maps only after Describe has finished, so an exception there leaves the registry unchanged.
    template <class T> const TypeInfo& Register(std::string name)
    {
        static_assert(std::is_base_of_v<Component, T>, "only components are registered");
        if (const TypeInfo* existing = Find(name))
        {
            if (existing->Type != std::type_index(typeid(T)))
                throw ArgumentException("Component type name registered twice: " + name);
            return *existing;
        }
        auto info = std::make_unique<TypeInfo>();
        info->Name = name;
        info->Type = std::type_index(typeid(T));
        // Components are created without arguments, so T needs a default constructor.
        info->Create = [](GameObject& go) -> Component& { return go.AddComponent<T>(); };
        if constexpr (Describable<T>)
        {
            // This instance has no game object, so T's constructor must not use Object() or
            // anything reached through it, such as GetComponent.
            T defaults; // a detached instance: its initial field values are the defaults
            TypeSchema<T> schema(*info, defaults);
            T::Describe(schema);
        }
        // Taken before info is moved into the map; the TypeInfo itself stays at the same heap
        // address, so the reference and the pointer below remain valid.
        const TypeInfo& ref = *info;
        // A type registered under two names keeps both name entries, while the lookup by type
        // gives the latest one.
        _byType[ref.Type] = &ref;
        _byName.emplace(std::move(name), std::move(info));
        return ref;
    }

    const TypeInfo* Find(std::string_view name) const;
    const TypeInfo* Find(std::type_index type) const;
    std::vector<std::string> Names() const;

private:
    // Owns the records; _byType only points into them. std::less<> allows a lookup by string_view
    // without building a std::string.
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> _byName;
    std::map<std::type_index, const TypeInfo*> _byType;
};

} // namespace Engine::Core
