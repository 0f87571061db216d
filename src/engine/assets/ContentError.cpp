/*
 * Turns located errors into text, with "<memory>" for an unnamed source and "/" for an empty
 * pointer.
 */
#include "engine/assets/ContentError.h"

namespace Engine::Assets
{

std::string ContentError::ToString() const
{
    std::string text = File.empty() ? std::string("<memory>") : File;
    text += ": ";
    text += JsonPath.empty() ? std::string("/") : JsonPath;
    text += ": ";
    text += Message;
    return text;
}

std::string FormatErrors(const ContentErrors& errors)
{
    std::string text;
    for (const ContentError& e : errors)
    {
        // The newline goes between errors, so the text never ends with an extra one.
        if (!text.empty())
            text += '\n';
        text += e.ToString();
    }
    return text;
}

} // namespace Engine::Assets
