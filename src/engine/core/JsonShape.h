#pragma once
// A cheap look at authored JSON text before it is parsed: its size and its deepest bracket
// nesting (outside strings). A parsed document costs many times its text in memory and a deep
// one is walked recursively, so loaders refuse oversized or over-deep text up front.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Engine::Core
{

// Nothing when `text` is within both limits, otherwise the message for the loader's error.
inline std::optional<std::string> JsonShapeProblem(std::string_view text, std::size_t maxBytes, int maxDepth)
{
    if (text.size() > maxBytes)
        return "the file is larger than " + std::to_string(maxBytes) + " bytes";
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return "nesting deeper than " + std::to_string(maxDepth) + " levels";
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return std::nullopt;
}

} // namespace Engine::Core
