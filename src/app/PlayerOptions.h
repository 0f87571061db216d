#pragma once
// The storyplayer command line, parsed and checked before anything opens.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace App
{

enum class ViewModeOption
{
    Phone,
    Headset,
};

struct PlayerOptions
{
    std::filesystem::path Content;
    bool Headless = false;
    ViewModeOption Mode = ViewModeOption::Phone;
    std::optional<double> FixedStepFps; // set: fixed-step clock at this rate
    std::optional<double> Seconds;      // game seconds with a fixed step, real seconds otherwise
    std::optional<long long> Frames;
    std::filesystem::path HeadScript;
    std::filesystem::path InputScript;
    std::filesystem::path ScreenshotDir;
    double ScreenshotEvery = 1.0;
    std::filesystem::path LogFile;
    std::filesystem::path TraceFile; // JSON lines of every log record
    std::filesystem::path DataDir;   // stored progress and the download cache
    bool ResetProgress = false;      // start with empty stored settings
    std::string SceneName;                  // with --content: DIR/scenes/NAME.scene.json instead of the main scene
    std::vector<std::string> ScreenshotOn;  // also save the frame in which a log line containing one of these is written
    bool Fullscreen = false;
    int Width = 1280;
    int Height = 720;
};

struct ParseResult
{
    std::optional<PlayerOptions> Options; // none: exit with ExitCode
    int ExitCode = 0;
    std::string Message; // help text or the error, for the console
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);

} // namespace App
