/*
 * Turns untrusted-size input into JSON values under a byte cap and a nesting cap, and builds the
 * path and type words used to describe a value. ReadTextFile loads a file whole, and ParseJsonText
 * checks text for size, then depth, before parsing it; neither calls the other. Both return
 * nullopt on failure, one filling an optional error string, the other appending to the caller's
 * error list. The functions share no state.
 */
#include "engine/assets/Json.h"

#include <fstream>
#include <sstream>

namespace Engine::Assets
{

namespace
{
// Deepest bracket nesting outside strings; stops counting once past the limit.
int NestingDepth(std::string_view text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (inString)
        {
            // Skips the escaped character too, so the quote in \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // With limit 2, "[[[" returns 3 at the third bracket, while "[][]" stays at 1.
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return deepest;
}
} // namespace

std::optional<nlohmann::json> ParseJsonText(std::string_view text, const std::string& file, int maxDepth,
                                            ContentErrors& errors)
{
    if (text.size() > MaxJsonBytes)
    {
        errors.push_back({file, "", "file is larger than " + std::to_string(MaxJsonBytes) + " bytes"});
        return std::nullopt;
    }
    // Runs on the raw text, so a document nested too deeply is refused before any tree is built.
    if (NestingDepth(text, maxDepth) > maxDepth)
    {
        errors.push_back({file, "", "nesting deeper than " + std::to_string(maxDepth) + " levels"});
        return std::nullopt;
    }
    try
    {
        return nlohmann::json::parse(text.begin(), text.end());
    }
    catch (const nlohmann::json::exception& e)
    {
        errors.push_back({file, "", std::string("invalid JSON: ") + e.what()});
        return std::nullopt;
    }
}

std::optional<std::string> ReadTextFile(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        if (error)
            *error = "cannot open " + path;
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 on failure, so the sign is tested before the cast to an unsigned type.
    if (size < 0 || static_cast<std::size_t>(size) > MaxJsonBytes)
    {
        if (error)
            *error = path + " is larger than " + std::to_string(MaxJsonBytes) + " bytes";
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), size);
    // A short read also sets the fail state, so a file that shrank after measuring is an error; an
    // empty file succeeds with "".
    if (!in)
    {
        if (error)
            *error = "cannot read " + path;
        return std::nullopt;
    }
    return text;
}

// Escapes in one pass, so added tildes are not escaped again: "a/b~c" becomes "/a~1b~0c", and an
// empty key gives "/".
std::string JsonPointerSegment(std::string_view key)
{
    std::string out = "/";
    for (char c : key)
    {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

std::string JsonTypeName(const nlohmann::json& value)
{
    switch (value.type())
    {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "bool";
    // Parsing stores non-negative integers as unsigned and negative ones as signed; both read as
    // one type here.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "integer";
    case nlohmann::json::value_t::number_float:
        return "number";
    case nlohmann::json::value_t::string:
        return "string";
    case nlohmann::json::value_t::array:
        return "array";
    case nlohmann::json::value_t::object:
        return "object";
    default:
        return "value";
    }
}

} // namespace Engine::Assets
