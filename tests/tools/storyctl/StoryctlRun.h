#pragma once
// Runs the built storyctl as an author would and reads back what it printed and its exit
// code. Test-only: the arguments name our own temp folders and the source tree.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace StoryctlTests
{

struct ToolRun
{
    int Exit = -1;
    std::string Out;
};

inline ToolRun RunStoryctl(const std::string& arguments)
{
    const std::string command = std::string("'") + STORYCTL_PATH + "' " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Out.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::filesystem::path DemoFolder()
{
    const char* dir = std::getenv("SP_SOURCE_DIR");
    return std::filesystem::path(dir ? dir : SP_TEST_SOURCE_DIR) / "content/demo";
}

} // namespace StoryctlTests
