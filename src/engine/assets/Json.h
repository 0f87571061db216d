#pragma once
// Reading authored JSON safely: a size cap, a nesting cap (checked before parsing, so a
// hostile file cannot exhaust the stack of a recursive walk), and parse errors turned into
// located content errors.
#include "engine/assets/ContentError.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace Engine::Assets
{

inline constexpr std::size_t MaxJsonBytes = 64u << 20;

std::optional<nlohmann::json> ParseJsonText(std::string_view text, const std::string& file, int maxDepth,
                                            ContentErrors& errors);

// Whole file into memory, refusing files over MaxJsonBytes.
std::optional<std::string> ReadTextFile(const std::string& path, std::string* error);

// "/a/b/0" style pointer segment, with '~' and '/' escaped as JSON Pointer wants.
std::string JsonPointerSegment(std::string_view key);

// "integer", "string", ... for messages.
std::string JsonTypeName(const nlohmann::json& value);

} // namespace Engine::Assets
