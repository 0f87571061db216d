/*
 * Turns the words of a graph file into enum values and back. The parsers match exact,
 * case-sensitive text and return nullopt for anything else, which leaves the error message to the
 * caller. For connection types and type constraints, ToString gives the same spellings back, so
 * both directions have to change together or a saved file will not load.
 */
#pragma once
// The words of the story graph file that both its reader and its writer use: connection
// types, type constraints and port directions. Internal to the graph library.
#include "story/graph/StateGraph.h"

#include <optional>
#include <string_view>

namespace StateGraph::GraphFileWords
{

inline std::optional<ConnectionType> ParseConnectionType(std::string_view text)
{
    if (text == "Multiple")
        return ConnectionType::Multiple;
    if (text == "Override")
        return ConnectionType::Override;
    return std::nullopt;
}

inline std::optional<TypeConstraint> ParseTypeConstraint(std::string_view text)
{
    if (text == "None")
        return TypeConstraint::None;
    if (text == "Inherited")
        return TypeConstraint::Inherited;
    if (text == "Strict")
        return TypeConstraint::Strict;
    if (text == "InheritedInverse")
        return TypeConstraint::InheritedInverse;
    return std::nullopt;
}

inline std::string_view ToString(ConnectionType type)
{
    // A value other than Multiple is written as Override.
    return type == ConnectionType::Multiple ? "Multiple" : "Override";
}

inline std::string_view ToString(TypeConstraint constraint)
{
    switch (constraint)
    {
    case TypeConstraint::None:
        return "None";
    case TypeConstraint::Inherited:
        return "Inherited";
    case TypeConstraint::Strict:
        return "Strict";
    case TypeConstraint::InheritedInverse:
        return "InheritedInverse";
    }
    // Reached only by a value outside the cases above; without it the function could end without
    // returning.
    return "None";
}

inline std::optional<PortDirection> ParseDirection(std::string_view text)
{
    if (text == "input")
        return PortDirection::Input;
    if (text == "output")
        return PortDirection::Output;
    return std::nullopt;
}

} // namespace StateGraph::GraphFileWords
