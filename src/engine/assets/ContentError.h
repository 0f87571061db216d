#pragma once
// A located problem in authored content: which file, where in it (a JSON pointer such as
// "/entries/3/file"), and what is wrong. Loaders collect these instead of throwing so an
// author sees every problem of a file at once.
#include <string>
#include <vector>

namespace Engine::Assets
{

struct ContentError
{
    std::string File;
    std::string JsonPath;
    std::string Message;

    // "file: /json/path: message", the form every loader and tool prints.
    std::string ToString() const;
};

using ContentErrors = std::vector<ContentError>;

// All errors, one per line.
std::string FormatErrors(const ContentErrors& errors);

} // namespace Engine::Assets
