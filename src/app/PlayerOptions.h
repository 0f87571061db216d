#pragma once
// The storyplayer command line, parsed and checked before anything opens.
#include "shell/SafeAreaHandler.h"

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

enum class RendererOption
{
    Gles, // draws the frames
    Null, // collects every frame and draws none: no GL context, no pictures
};

// How --autoplay gives its answers.
enum class AutoplaySelect
{
    Dwell,   // looks at the button until the gaze dwell selects it
    Touch,   // looks at the button, then a primary press
    Timeout, // does nothing: the countdown takes the default answer
};

// What --autoplay presses on the start screen after the downloads (--start).
enum class AutoplayStart
{
    None,     // the start screen is left to a person
    NewGame,  // new game, the dialog confirmed when a checkpoint is stored
    Continue, // continue from the stored checkpoint
};

// The story's chapters, as the start screen's download widgets count them.
inline constexpr int ChapterCount = 3;

struct PlayerOptions
{
    std::filesystem::path Content;
    // A published story's URL (storyctl publish, served over HTTP): the catalog comes from
    // there and the chapters are downloaded into the cache; scenes and story stay in Content.
    std::string ContentUrl;
    bool Headless = false;
    RendererOption Renderer = RendererOption::Gles;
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
    bool NoLookahead = false;        // the next scenes' videos are not prepared ahead
    std::string SceneName;           // with --content: DIR/scenes/NAME.scene.json instead of the start scene
    std::vector<std::string>
        ScreenshotOn; // also save the frame in which a log line containing one of these is written
    double ScreenshotDelay = 0.0; // --screenshot-delay: save those frames this much game time later
    bool Fullscreen = false;
    // --safe-area x,y,w,h: the display's safe area in pixels (lower-left origin), to try a
    // display with a notch; unset means the platform's (the whole display on the desktop).
    std::optional<Shell::SafeRect> SafeArea;
    int Width = 1280;
    int Height = 720;
    bool Autoplay = false;    // answer each decision by turning the head to a chosen button
    std::vector<int> Choices; // --autoplay's answers in order; after the last one, 0
    AutoplaySelect Select = AutoplaySelect::Dwell;
    // --autoplay on the start screen: the chapters (1-based) fetched first through their
    // widgets, one after the other; then --start, then the notice's button for --mode.
    std::vector<int> Downloads;
    AutoplayStart Start = AutoplayStart::None;
    // --autoplay in the story: when this node is entered, the menu's return to the start screen.
    std::string LeaveAt;
    bool Stats = false;           // the stats overlay over the frame (--stats)
    bool DebugOverlay = false;    // the playing node's id over the frame (--debug-overlay)
    bool Untimed = false;         // decisions wait for an answer: no countdown, no default
    std::string Language;         // --lang: the texts' language for this run (else the stored "Language")
    std::optional<bool> Captions; // --captions on|off over the stored setting "Captions"
    bool Watch = false;           // with --content: reload the story when one of its files changes
};

// "1,0,2" -> {1, 0, 2}: whole numbers >= 0 separated by commas. None, with the reason in
// `error`, for anything else.
std::optional<std::vector<int>> ParseChoiceList(const std::string& text, std::string& error);
// "1,3" -> {1, 3}: chapters 1..ChapterCount, each at most once. None, with the reason in `error`.
std::optional<std::vector<int>> ParseChapterList(const std::string& text, std::string& error);

struct ParseResult
{
    std::optional<PlayerOptions> Options; // none: exit with ExitCode
    int ExitCode = 0;
    std::string Message; // help text or the error, for the console
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);

} // namespace App
