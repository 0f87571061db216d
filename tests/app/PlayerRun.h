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
#include <vector>

#include <nlohmann/json.hpp>

namespace AppTests
{

inline std::filesystem::path BuildDir()
{
    // ctest names the build folder; run by hand, the build names it.
    const char* binaryDir = std::getenv("SP_BINARY_DIR");
    return binaryDir ? std::filesystem::path(binaryDir) : std::filesystem::path(SP_TEST_BINARY_DIR);
}

inline std::filesystem::path SourceDir()
{
    const char* sourceDir = std::getenv("SP_SOURCE_DIR");
    return sourceDir ? std::filesystem::path(sourceDir) : std::filesystem::path(SP_TEST_SOURCE_DIR);
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The console output of a player program of this build; `code` is the exit code.
inline std::string RunProgram(const std::filesystem::path& program, const std::string& arguments, int& code,
                              const std::string& environment)
{
    const std::string player = program.string();
    const auto out = std::filesystem::temp_directory_path() / ("player-out-" + std::to_string(::getpid()));
    const int status = std::system(("env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " " + player + " " +
                                    arguments + " > " + out.string() + " 2>&1")
                                       .c_str());
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string text = ReadFile(out);
    std::filesystem::remove(out);
    return text;
}

// storyplayer itself.
inline std::string RunPlayer(const std::string& arguments, int& code, const std::string& environment = "")
{
    return RunProgram(BuildDir() / "src/app/storyplayer", arguments, code, environment);
}

// The test player: storyplayer with the test component LogOnClick, opening the
// generated test scene when no scene is named.
inline std::string RunTestPlayer(const std::string& arguments, int& code, const std::string& environment = "")
{
    return RunProgram(BuildDir() / "tests/app/player/storyplayer_test", arguments, code, environment);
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

// One line of a --trace file.
struct TraceLine
{
    long long Frame = 0;
    double Time = 0.0; // game seconds
    std::string Level;
    std::string Message;
};

inline std::vector<TraceLine> ReadTrace(const std::filesystem::path& file)
{
    std::vector<TraceLine> lines;
    std::ifstream in(file);
    std::string text;
    while (std::getline(in, text))
    {
        const auto line = nlohmann::json::parse(text);
        lines.push_back({line.at("frame").get<long long>(), line.at("t").get<double>(), line.at("level"),
                         line.at("msg")});
    }
    return lines;
}

// Walks the trace forward: each expected line must come after the previous one.
class TraceCursor
{
public:
    explicit TraceCursor(const std::vector<TraceLine>& lines) : _lines(lines) {}

    // The next line that starts with `prefix`; fails the test when there is none.
    const TraceLine* Next(const std::string& prefix)
    {
        for (std::size_t i = _at; i < _lines.size(); ++i)
            if (_lines[i].Message.starts_with(prefix))
            {
                _at = i + 1;
                return &_lines[i];
            }
        ADD_FAILURE() << "no \"" << prefix << "\" after line " << _at << " of the trace";
        return nullptr;
    }

    // Where the next search starts, for a look at the lines after it in any order.
    std::size_t Position() const { return _at; }
    const std::vector<TraceLine>& Lines() const { return _lines; }

private:
    const std::vector<TraceLine>& _lines;
    std::size_t _at = 0;
};

inline std::filesystem::path DemoFolder()
{
    return SourceDir() / "content" / "demo";
}

// The demo media is made once (about a minute) and cached by its stamp; tests running at the
// same time take turns through a lock. Empty when it is there, else the reason it cannot be made.
inline std::string EnsureDemoMedia()
{
    const std::filesystem::path storyctl = BuildDir() / "tools/storyctl/storyctl";
    if (!std::filesystem::exists(storyctl))
        return "storyctl is not built in " + BuildDir().string();
    const std::filesystem::path log = BuildDir() / "demo-media.log";
    const std::string command = "flock " + (BuildDir() / "demo-media.lock").string() +
                                " env STORYCTL=" + storyctl.string() + " " +
                                (DemoFolder() / "make-media").string() + " > " + log.string() + " 2>&1";
    if (std::system(command.c_str()) != 0)
        return "content/demo/make-media failed: " + ReadFile(log);
    if (!std::filesystem::exists(DemoFolder() / "catalog.json"))
        return "content/demo/make-media wrote no catalog";
    return {};
}

} // namespace AppTests
