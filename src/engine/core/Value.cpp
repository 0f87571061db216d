/*
 * Gives typed access to a value held in a variant. Each accessor returns the alternative it wants
 * when that is the one held, and otherwise ends in WrongKind, which builds its message from
 * KindName. Kind() casts the variant index, so ValueKind must list its entries in the order of the
 * alternatives: an int has index 2, as does ValueKind::Int.
 */
#include "engine/core/Value.h"

#include "engine/core/Errors.h"

namespace Engine::Core
{

std::string_view KindName(ValueKind kind)
{
    switch (kind)
    {
    case ValueKind::None:
        return "none";
    case ValueKind::Float:
        return "number";
    case ValueKind::Int:
        return "integer";
    case ValueKind::Bool:
        return "bool";
    case ValueKind::String:
        return "text";
    case ValueKind::Asset:
        return "asset";
    case ValueKind::Component:
        return "component";
    case ValueKind::List:
        return "list";
    }
    return "none";
}

namespace
{
[[noreturn]] void WrongKind(ValueKind wanted, ValueKind got)
{
    throw InvalidCastException("Expected " + std::string(KindName(wanted)) + ", got " +
                               std::string(KindName(got)) + ".");
}
} // namespace

float Value::AsFloat() const
{
    if (auto* f = std::get_if<float>(&Data))
        return *f;
    // Widening goes one way: an authored 3 reads as 3.0f here, while AsInt refuses 3.0f.
    if (auto* i = std::get_if<int>(&Data))
        return static_cast<float>(*i);
    WrongKind(ValueKind::Float, Kind());
}

int Value::AsInt() const
{
    if (auto* i = std::get_if<int>(&Data))
        return *i;
    WrongKind(ValueKind::Int, Kind());
}

bool Value::AsBool() const
{
    if (auto* b = std::get_if<bool>(&Data))
        return *b;
    WrongKind(ValueKind::Bool, Kind());
}

const std::string& Value::AsString() const
{
    // The reference points into this Value and lasts only until Data changes or dies.
    if (auto* s = std::get_if<std::string>(&Data))
        return *s;
    WrongKind(ValueKind::String, Kind());
}

const AssetRef& Value::AsAsset() const
{
    if (auto* a = std::get_if<AssetRef>(&Data))
        return *a;
    WrongKind(ValueKind::Asset, Kind());
}

Handle<Component> Value::AsComponent() const
{
    if (auto* c = std::get_if<Handle<Component>>(&Data))
        return *c;
    // None stands for an unset component reference and gives an empty handle; the other accessors
    // throw on it.
    if (IsNone())
        return {};
    WrongKind(ValueKind::Component, Kind());
}

const ValueList& Value::AsList() const
{
    if (auto* l = std::get_if<ValueList>(&Data))
        return *l;
    WrongKind(ValueKind::List, Kind());
}

} // namespace Engine::Core
