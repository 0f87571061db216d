/*
 * Registers the command-line options with CLI11, parses the arguments, then checks by hand what
 * the library cannot: ranges, text formats and rules between options. Values land in a
 * PlayerOptions or in local strings that are converted after the parse. The checks run in order
 * and the first failure ends the run with a message and exit code 2. Later checks build on earlier
 * ones: the safe area is compared with the frame size only once that size is final. The options
 * reach the result in its last step, so a result without them tells the caller to print the
 * message and exit.
 */
#include "app/PlayerOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>
#include <system_error>

namespace App
{

namespace
{
// How the errors of one list option name what it wants.
struct NumberListWords
{
    // The four texts are pieces of error sentences; they change no parsing rule.
    std::string Option;  // "--choices"
    std::string Items;   // "answer indices"
    std::string Item;    // "the answer index"
    std::string Example; // "1,0,2"
};

// Whole numbers >= 0 separated by commas.
std::optional<std::vector<int>> ParseNumberList(const std::string& text, const NumberListWords& words,
                                                std::string& error)
{
    // Filled in the order written. A successful parse has at least one number, because an empty
    // text is read as one empty item and refused.
    std::vector<int> choices;
    std::size_t start = 0;
    while (true)
    {
        const std::size_t comma = text.find(',', start);
        // For "1,0,2" the rounds cut "1" (start 0, comma 1), "0" (start 2, comma 3) and "2" (start
        // 4, no comma, so the rest of the text).
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int value = 0;
        const char* end = item.data() + item.size();
        // from_chars takes a leading '-' (and '+' is no number to it): only digits pass.
        const bool digits = !item.empty() && std::all_of(item.begin(), item.end(),
                                                         [](unsigned char c) { return std::isdigit(c); });
        // A minus sign gets its own message about the lower limit. Without this test "-1" would
        // still fail, but with the message about commas.
        if (!item.empty() && item.front() == '-')
        {
            error = words.Option + " wants " + words.Items + " >= 0, got \"" + item + "\"";
            return std::nullopt;
        }
        // Text that is not all digits skips from_chars and gets a made-up invalid_argument, so
        // that one test below handles it. An empty item takes this way too.
        const auto [ptr, problem] = digits ? std::from_chars(item.data(), end, value)
                                           : std::from_chars_result{item.data(), std::errc::invalid_argument};
        // Tested before the general error, since the item is a proper number that an int cannot
        // hold: 3000000000 ends here with a 32-bit int.
        if (problem == std::errc::result_out_of_range)
        {
            error = words.Option + ": " + words.Item + " " + item + " is too large";
            return std::nullopt;
        }
        if (problem != std::errc() || ptr != end)
        {
            error = words.Option + " wants " + words.Items + " separated by commas (like " + words.Example +
                    "), got \"" + item + "\"";
            return std::nullopt;
        }
        choices.push_back(value);
        if (comma == std::string::npos)
            return choices;
        // After a trailing comma, as in "1,", start equals the text's length. find and substr both
        // accept that position, and the empty item that results is refused in the next round.
        start = comma + 1;
    }
}
} // namespace

// Zero and repeated numbers are fine here, as each entry answers one decision. No upper limit is
// checked.
std::optional<std::vector<int>> ParseChoiceList(const std::string& text, std::string& error)
{
    return ParseNumberList(text, {"--choices", "answer indices", "the answer index", "1,0,2"}, error);
}

// Adds the chapter rules to the plain number list and keeps the order given: "3,1" stays {3, 1}. A
// 0 passes the number parse and fails at the range check.
std::optional<std::vector<int>> ParseChapterList(const std::string& text, std::string& error)
{
    auto chapters = ParseNumberList(text, {"--download", "chapter numbers", "the chapter", "1,2,3"}, error);
    if (!chapters)
        return std::nullopt;
    for (std::size_t i = 0; i < chapters->size(); ++i)
    {
        const int chapter = (*chapters)[i];
        if (chapter < 1 || chapter > ChapterCount)
        {
            error = "--download wants chapters 1 to " + std::to_string(ChapterCount) + ", got " +
                    std::to_string(chapter);
            return std::nullopt;
        }
        // Searches only the entries before this one; getting the end of that stretch back means
        // the chapter is new. In "1,3,1" the third entry finds the first and fails. The range
        // check comes first, so a long list soon repeats a chapter and the search stays short.
        if (std::find(chapters->begin(), chapters->begin() + static_cast<std::ptrdiff_t>(i), chapter) !=
            chapters->begin() + static_cast<std::ptrdiff_t>(i))
        {
            error = "--download names chapter " + std::to_string(chapter) + " twice";
            return std::nullopt;
        }
    }
    return chapters;
}

// The arguments must come without the program's name, which CLI11 would take for an unexpected
// positional argument.
ParseResult ParseOptions(const std::vector<std::string>& arguments)
{
    CLI::App app{"Plays a branching 360-degree video story", "storyplayer"};
    app.footer("Controls: left drag or arrow keys look around; a click or tap on an answer selects it\n"
               "(headset mode: a tap selects what the gaze rests on); resting the gaze on an answer\n"
               "selects it when the ring fills; 1, 2, 3 select the first, second, third answer;\n"
               "F11 fullscreen; Escape the menu.");
    // CLI11 keeps references to these fields and to the local strings below and writes to them
    // during the parse, so they must all live until app.parse returns. An option left out keeps
    // its initial value.
    PlayerOptions o;
    std::string mode = "phone";
    std::string content, headScript, inputScript, screenshots, logFile;
    // The check runs inside app.parse and only for a value that was given, so leaving --content
    // out is no error.
    app.add_option("--content", content, "Content folder of the story")->check(CLI::ExistingDirectory);
    app.add_option("--content-url", o.ContentUrl,
                   "URL of the published story (storyctl publish) whose chapters are downloaded; scenes stay "
                   "in --content");
    app.add_flag("--headless", o.Headless, "Render offscreen: no window, no display server");
    std::string renderer = "gles";
    app.add_option("--renderer", renderer,
                   "gles (default) or null: play without a GL context and without pictures")
        ->check(CLI::IsMember({"gles", "null"}));
    app.add_option("--mode", mode, "View mode: headset (two eyes) or phone (one view)")
        ->check(CLI::IsMember({"headset", "phone"}));
    // No variable is bound: the value may be missing, and the code after the parse has to tell
    // "not given" from "given without a number".
    auto* fixedStep =
        app.add_option("--fixed-step", "Fixed-step clock at FPS frames per game second (default 60)")
            ->expected(0, 1)
            ->default_str("60");
    auto* seconds = app.add_option("--seconds", "Exit after S seconds (game seconds with --fixed-step)");
    auto* frames = app.add_option("--frames", "Exit after N frames");
    // Giving both makes app.parse throw, so at most one of the two limits is set below.
    seconds->excludes(frames);
    app.add_option("--head-script", headScript, "Head pose track: JSON [{\"t\",\"yaw\",\"pitch\"}, ...]")
        ->check(CLI::ExistingFile);
    app.add_option("--input-script", inputScript, "Timed input events (JSON)")->check(CLI::ExistingFile);
    auto* shots = app.add_option("--screenshots", screenshots, "Save frames as PNG into DIR");
    auto* every =
        app.add_option("--screenshot-every", o.ScreenshotEvery, "Seconds between screenshots (default 1)");
    every->needs(shots);
    app.add_option("--log", logFile, "Also write the log to FILE");
    app.add_flag("--fullscreen", o.Fullscreen, "Start fullscreen (F11 toggles)");
    std::string traceFile, dataDir;
    app.add_option("--trace", traceFile, "Write every log line (debug too) as JSON lines to FILE");
    app.add_option("--data", dataDir,
                   "Folder for stored progress and downloads (default ~/.local/share/storyplayer)");
    app.add_flag("--reset-progress", o.ResetProgress, "Start with empty stored settings");
    app.add_flag(
        "--no-lookahead", o.NoLookahead,
        "Do not prepare the next scenes' videos while a scene plays (each opens when its node asks)");
    app.add_flag(
        "--untimed", o.Untimed,
        "Decisions wait for an answer: no countdown, no default (also the stored setting Untimed=1)");
    app.add_option("--lang", o.Language,
                   "Show the story's texts in LANG (DIR/lang/LANG.po; sk is the story's own; "
                   "else the stored setting Language)");
    // Stays empty when the option is missing, which is how the code below knows to leave the
    // choice to the stored setting.
    std::string captions;
    app.add_option(
           "--captions", captions,
           "on or off: the voice-overs' captions (else the stored setting Captions=1; off by default)")
        ->check(CLI::IsMember({"on", "off"}));
    app.add_flag(
        "--stats", o.Stats,
        "Show frames per second, a frame-time graph, the decoder queue and the picture-to-sound offset");
    app.add_flag("--debug-overlay", o.DebugOverlay,
                 "Show the id of the story node that plays (the scenes show only their places' titles)");
    app.add_option("--size",
                   "Window or offscreen frame size WIDTHxHEIGHT (default 1280x720; 720x1280 on the start "
                   "screen)");
    // Kept as text until after the parse; its fit on the display can be judged only when the width
    // and height are known.
    std::string safeArea;
    auto* safeAreaOption = app.add_option(
        "--safe-area", safeArea, "The display's safe area x,y,w,h in pixels, to try a display with a notch");
    auto* scene =
        app.add_option("--scene", o.SceneName,
                       "Open DIR/scenes/NAME.scene.json of --content instead of the start scene Init "
                       "(Main_VideoPlayer: straight into the story)");
    // Bound to a vector, so each use of the option adds one more text.
    auto* shotOn =
        app.add_option("--screenshot-on", o.ScreenshotOn,
                       "Also save the frame in which a log line containing TEXT is written (repeatable)");
    shotOn->needs(shots);
    app.add_option("--screenshot-delay", o.ScreenshotDelay,
                   "With --screenshot-on: save the frame S game seconds after the line instead (a scene's "
                   "picture after its fade-in)")
        ->needs(shotOn);
    auto* autoplay = app.add_flag("--autoplay", o.Autoplay,
                                  "Answer each decision as a player would: turn to the answer and select it");
    // The initial values stand for a missing option: "dwell" is the default way to select, and an
    // empty start presses neither button.
    std::string choices, select = "dwell", start, downloads;
    app.add_option("--choices", choices, "With --autoplay: the answers in order, like 1,0,2 (then 0)")
        ->needs(autoplay);
    app.add_option("--select", select, "With --autoplay: dwell (default), touch or timeout")
        ->check(CLI::IsMember({"dwell", "touch", "timeout"}))
        ->needs(autoplay);
    app.add_option("--start", start,
                   "With --autoplay, on the start screen: new (new game, confirming the dialog when a "
                   "checkpoint is stored) or continue; then the notice's button for --mode")
        ->check(CLI::IsMember({"new", "continue"}))
        ->needs(autoplay);
    app.add_option("--download", downloads,
                   "With --autoplay, on the start screen first: download these chapters through their "
                   "widgets, one after the other, like 1,2,3")
        ->needs(autoplay);
    app.add_option("--leave-at", o.LeaveAt,
                   "With --autoplay: a second after the story enters NODE, open the in-game menu and "
                   "return to the start screen")
        ->needs(autoplay);

    app.add_flag("--watch", o.Watch,
                 "With --content: check and replay the story when a file of the folder changes");
    // CLI11's parse for a vector takes the arguments from the back, so they are handed over in
    // reverse order.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    ParseResult result;
    try
    {
        // Fills the bound variables and runs the checks, needs and excludes rules. The help
        // exception is itself a ParseError, so its handler must come first; otherwise --help would
        // end as an error.
        app.parse(reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        // Help is no failure: the exit code stays 0, and the missing options still make the caller
        // stop.
        result.Message = app.help();
        return result;
    }
    catch (const CLI::ParseError& e)
    {
        result.ExitCode = 2;
        result.Message = std::string("storyplayer: ") + e.what() + "\nRun with --help for the options.";
        return result;
    }

    // Returns a copy of the result, so a check can refuse and leave ParseOptions in one statement.
    auto fail = [&](const std::string& message)
    {
        result.ExitCode = 2;
        result.Message = "storyplayer: " + message + "\nRun with --help for the options.";
        return result;
    };
    o.Content = content;
    if (!o.ContentUrl.empty() && o.ContentUrl.rfind("http://", 0) != 0 &&
        o.ContentUrl.rfind("https://", 0) != 0)
        return fail("--content-url must be an http:// or https:// URL");
    o.HeadScript = headScript;
    o.InputScript = inputScript;
    o.ScreenshotDir = screenshots;
    o.LogFile = logFile;
    o.TraceFile = traceFile;
    o.DataDir = dataDir;
    // IsMember has already limited the text to the two names, so whatever is not "headset" is
    // "phone". The renderer works the same way.
    o.Mode = mode == "headset" ? ViewModeOption::Headset : ViewModeOption::Phone;
    o.Renderer = renderer == "null" ? RendererOption::Null : RendererOption::Gles;
    if (!captions.empty())
        o.Captions = captions == "on";
    if (o.Renderer == RendererOption::Null && !o.ScreenshotDir.empty())
        return fail("--screenshots refused: the null renderer draws no pictures (use --renderer gles)");
    if (fixedStep->count() > 0)
    {
        double fps = 60.0;
        // The option on its own has no text to convert, and the 60 above stands.
        if (!fixedStep->results().empty() && !fixedStep->results().front().empty())
        {
            try
            {
                std::size_t used = 0;
                fps = std::stod(fixedStep->results().front(), &used);
                // stod stops at the first character that is not part of the number. For "60fps" it
                // uses 2 of 5 characters, and the difference shows the leftover.
                if (used != fixedStep->results().front().size())
                    return fail("--fixed-step wants a number of frames per second");
            }
            catch (const std::exception&)
            {
                // stod throws for text that is no number and for one out of a double's range; both
                // get the same message.
                return fail("--fixed-step wants a number of frames per second");
            }
        }
        // stod also reads "nan" and "inf". A NaN fails every comparison, so the two range tests
        // alone would let it through.
        if (!std::isfinite(fps) || fps < 1.0 || fps > 1000.0)
            return fail("--fixed-step must be within 1..1000 frames per second");
        o.FixedStepFps = fps;
    }
    if (seconds->count() > 0)
    {
        double s = 0;
        try
        {
            // The option has no bound variable, so the text is converted here, outside the try
            // block around app.parse, and a bad number has to be caught here.
            s = seconds->as<double>();
        }
        catch (const CLI::ConversionError&)
        {
            return fail("--seconds wants a number of seconds");
        }
        if (!std::isfinite(s) || s < 0.0)
            return fail("--seconds must be a number >= 0");
        o.Seconds = s;
    }
    if (frames->count() > 0)
    {
        long long n = 0;
        try
        {
            n = frames->as<long long>();
        }
        catch (const CLI::ConversionError&)
        {
            return fail("--frames wants a whole number");
        }
        if (n < 0)
            return fail("--frames must be >= 0");
        o.Frames = n;
    }
    if (scene->count() > 0)
    {
        if (o.Content.empty())
            return fail("--scene needs --content");
        // A name, not a path: it must not lead out of the content's scene folder.
        const bool safe =
            !o.SceneName.empty() && o.SceneName.size() <= 128 && o.SceneName.front() != '.' &&
            std::all_of(o.SceneName.begin(), o.SceneName.end(),
                        [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; });
        // "../Init" fails at its leading dot and "a/b" at the slash, while "Main_VideoPlayer"
        // passes. The empty test must stand before front(), which needs at least one character.
        if (!safe)
            return fail("--scene wants a scene name (letters, digits, '_', '-', '.'), got \"" + o.SceneName +
                        "\"");
    }
    if (safeAreaOption->count() > 0)
    {
        std::string error;
        o.SafeArea = Shell::ParseSafeArea(safeArea, error);
        if (!o.SafeArea)
            return fail(error);
    }
    // Each line contains the empty text, so an empty one would match the whole log.
    for (const std::string& text : o.ScreenshotOn)
        if (text.empty())
            return fail("--screenshot-on wants a text to watch the log for");
    // Zero is refused for the interval but allowed for the delay below, where it means the very
    // frame of the log line. Both defaults pass.
    if (!std::isfinite(o.ScreenshotEvery) || o.ScreenshotEvery <= 0.0)
        return fail("--screenshot-every must be above 0 seconds");
    if (!std::isfinite(o.ScreenshotDelay) || o.ScreenshotDelay < 0.0)
        return fail("--screenshot-delay must be 0 seconds or more");
    if (auto* size = app.get_option("--size"); size->count() > 0)
    {
        const std::string text = size->as<std::string>();
        int w = 0, h = 0;
        char x = 0, extra = 0;
        std::istringstream in(text);
        // "1280x720" reads as 1280, 'x', 720, after which reading one more character must fail.
        // "1280x720p" still yields a 'p' and is refused. A number too large for an int makes the
        // stream fail as well.
        if (!(in >> w >> x >> h) || x != 'x' || (in >> extra) || w < 16 || h < 16 || w > 8192 || h > 8192)
            return fail("--size wants WIDTHxHEIGHT, each 16..8192 (got \"" + text + "\")");
        o.Width = w;
        o.Height = h;
    }
    else
    {
        // The start screen is a portrait phone screen: without a size asked for, the window
        // it opens in is portrait-shaped, as the phone is held.
        const bool startScene =
            o.SceneName == "Init" || (o.SceneName.empty() && !o.Content.empty() &&
                                      std::filesystem::exists(o.Content / "scenes" / "Init.scene.json"));
        // Turns the default 1280x720 into 720x1280. This branch runs only without --size, so a
        // size asked for is not turned.
        if (startScene)
            std::swap(o.Width, o.Height);
    }
    // The safe area is a part of the display; one reaching past it would anchor panels off screen.
    if (o.SafeArea && (o.SafeArea->X + o.SafeArea->Width > static_cast<float>(o.Width) ||
                       o.SafeArea->Y + o.SafeArea->Height > static_cast<float>(o.Height)))
        return fail("--safe-area " + safeArea + " reaches past the " + std::to_string(o.Width) + "x" +
                    std::to_string(o.Height) + " display");
    // The count matters for an empty value: --choices "" is parsed and refused instead of passing
    // for an option left out.
    if (!choices.empty() || app.count("--choices") > 0)
    {
        std::string error;
        auto list = ParseChoiceList(choices, error);
        if (!list)
            return fail(error);
        o.Choices = std::move(*list);
    }
    if (app.count("--download") > 0)
    {
        std::string error;
        auto list = ParseChapterList(downloads, error);
        if (!list)
            return fail(error);
        o.Downloads = std::move(*list);
    }
    // An empty name is what a missing option looks like to the autoplay, so the request would be
    // dropped without a word.
    if (app.count("--leave-at") > 0 && o.LeaveAt.empty())
        return fail("--leave-at wants the name of a story node");
    o.Start = start == "new"        ? AutoplayStart::NewGame
              : start == "continue" ? AutoplayStart::Continue
                                    : AutoplayStart::None;
    o.Select = select == "touch"     ? AutoplaySelect::Touch
               : select == "timeout" ? AutoplaySelect::Timeout
                                     : AutoplaySelect::Dwell;
    // Set only after all checks have passed; each return above leaves Options empty.
    result.Options = o;
    return result;
}

} // namespace App
