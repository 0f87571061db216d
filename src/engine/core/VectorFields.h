#pragma once
// Authored values for vectors and colours: a list of numbers in the scene file
// ("size": [1, 2, 0.5], "color": [1, 0.5, 0, 1]). Included by Registry.h, so every folder
// shares these field mappings.
#include "engine/core/Color.h"
#include "engine/core/Errors.h"
#include "engine/core/Value.h"

#include <glm/glm.hpp>

#include <cmath>
#include <string>

#define ENGINE_CORE_HAS_VECTOR_FIELDS 1

namespace Engine::Core
{

namespace Detail
{
// The numbers of an authored list of `min`..`max` entries; a wrong length or a value that
// is not a finite number is an argument error naming what was wanted.
inline ValueList NumberList(const Value& v, std::size_t min, std::size_t max, const char* what)
{
    const ValueList& list = v.AsList();
    if (list.size() < min || list.size() > max)
        throw ArgumentException(std::string("Expected ") + what + ", got a list of " +
                                std::to_string(list.size()) + " values.");
    for (const Value& item : list)
        if (!std::isfinite(item.AsFloat()))
            throw ArgumentException(std::string("Expected ") + what +
                                    ", got a value that is not a finite number.");
    return list;
}
} // namespace Detail

template <> struct FieldTraits<glm::vec2>
{
    static constexpr ValueKind Kind = ValueKind::List;
    static constexpr ValueKind ElementKind = ValueKind::Float;
    static glm::vec2 From(const Value& v)
    {
        ValueList l = Detail::NumberList(v, 2, 2, "a list of 2 numbers");
        return {l[0].AsFloat(), l[1].AsFloat()};
    }
    static Value To(const glm::vec2& m) { return Value(ValueList{Value(m.x), Value(m.y)}); }
};

template <> struct FieldTraits<glm::vec3>
{
    static constexpr ValueKind Kind = ValueKind::List;
    static constexpr ValueKind ElementKind = ValueKind::Float;
    static glm::vec3 From(const Value& v)
    {
        ValueList l = Detail::NumberList(v, 3, 3, "a list of 3 numbers");
        return {l[0].AsFloat(), l[1].AsFloat(), l[2].AsFloat()};
    }
    static Value To(const glm::vec3& m) { return Value(ValueList{Value(m.x), Value(m.y), Value(m.z)}); }
};

template <> struct FieldTraits<glm::vec4>
{
    static constexpr ValueKind Kind = ValueKind::List;
    static constexpr ValueKind ElementKind = ValueKind::Float;
    static glm::vec4 From(const Value& v)
    {
        ValueList l = Detail::NumberList(v, 4, 4, "a list of 4 numbers");
        return {l[0].AsFloat(), l[1].AsFloat(), l[2].AsFloat(), l[3].AsFloat()};
    }
    static Value To(const glm::vec4& m)
    {
        return Value(ValueList{Value(m.x), Value(m.y), Value(m.z), Value(m.w)});
    }
};

// [r, g, b] or [r, g, b, a], channels 0..1 (alpha 1 when left out).
template <> struct FieldTraits<Color>
{
    static constexpr ValueKind Kind = ValueKind::List;
    static constexpr ValueKind ElementKind = ValueKind::Float;
    static Color From(const Value& v)
    {
        ValueList l = Detail::NumberList(v, 3, 4, "a colour as a list of 3 or 4 numbers");
        return {l[0].AsFloat(), l[1].AsFloat(), l[2].AsFloat(), l.size() == 4 ? l[3].AsFloat() : 1.0f};
    }
    static Value To(const Color& m)
    {
        return Value(ValueList{Value(m.R), Value(m.G), Value(m.B), Value(m.A)});
    }
};

} // namespace Engine::Core
