#pragma once
// Runs the storyplayer program of this build (headless, no display server) and reads back
// what it wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace AppTests
{

inline std::filesystem::path BuildDir()
{
    // ctest names the build folder; run by hand, the test binary sits in <build>/tests/app.
    const char* binaryDir = std::getenv("SP_BINARY_DIR");
    return binaryDir ? std::filesystem::path(binaryDir)
                     : std::filesystem::canonical("/proc/self/exe").parent_path() / "../..";
}

inline std::filesystem::path SourceDir()
{
    const char* sourceDir = std::getenv("SP_SOURCE_DIR");
    return sourceDir ? std::filesystem::path(sourceDir) : BuildDir() / "../..";
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's console output; `code` is the exit code.
inline std::string RunPlayer(const std::string& arguments, int& code, const std::string& environment = "")
{
    const std::string player = (BuildDir() / "src/app/storyplayer").string();
    const auto out = std::filesystem::temp_directory_path() / ("player-out-" + std::to_string(::getpid()));
    const int status = std::system(("env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " " + player + " " +
                                    arguments + " > " + out.string() + " 2>&1")
                                       .c_str());
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string text = ReadFile(out);
    std::filesystem::remove(out);
    return text;
}

// A fresh folder for one test's files, removed at the end.
struct TempFolder
{
    explicit TempFolder(const std::string& name)
        : Path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(Path);
        std::filesystem::create_directories(Path);
    }
    ~TempFolder() { std::filesystem::remove_all(Path); }
    std::filesystem::path Path;
};

} // namespace AppTests
