#pragma once
// A value as authored content carries it: a field of a component in a scene file, or the
// argument of an operation called by a timeline cue or a button binding.
#include "engine/core/Handle.h"

#include <string>
#include <variant>
#include <vector>

namespace Engine::Core
{

class Component;

// A content reference (stable asset id) not yet resolved to a loaded asset.
struct AssetRef
{
    std::string Reference;
    friend bool operator==(const AssetRef&, const AssetRef&) = default;
};

enum class ValueKind
{
    None,
    Float,
    Int,
    Bool,
    String,
    Asset,
    Component,
    List,
};

std::string_view KindName(ValueKind kind);

struct Value;
using ValueList = std::vector<Value>;

struct Value
{
    std::variant<std::monostate, float, int, bool, std::string, AssetRef, Handle<Component>, ValueList> Data;

    Value() = default;
    Value(float v) : Data(v) {}
    Value(double v) : Data(static_cast<float>(v)) {}
    Value(int v) : Data(v) {}
    Value(bool v) : Data(v) {}
    Value(std::string v) : Data(std::move(v)) {}
    Value(const char* v) : Data(std::string(v)) {}
    Value(AssetRef v) : Data(std::move(v)) {}
    Value(Handle<Component> v) : Data(std::move(v)) {}
    Value(ValueList v) : Data(std::move(v)) {}

    ValueKind Kind() const { return static_cast<ValueKind>(Data.index()); }
    bool IsNone() const { return Kind() == ValueKind::None; }

    // Conversions that authored content may rely on: an int where a float is wanted, and
    // nothing else. A wrong kind raises an invalid-cast error naming both kinds.
    float AsFloat() const;
    int AsInt() const;
    bool AsBool() const;
    const std::string& AsString() const;
    const AssetRef& AsAsset() const;
    Handle<Component> AsComponent() const;
    const ValueList& AsList() const;
};

} // namespace Engine::Core
