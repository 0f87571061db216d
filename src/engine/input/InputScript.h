#pragma once
// Scripted input for tests and automation: a JSON list of timed events fed into an
// InputState at the right time, frame by frame.
//
//   [ {"t": 1.0, "key": "X"},                         press X (down now, up next frame)
//     {"t": 1.5, "key": "P", "action": "down"},       "down" | "up" | "press" (default)
//     {"t": 2.0, "touch": [320, 240]},                a tap: finger down, lifted next frame
//     {"t": 2.2, "touch": [330, 240], "action": "begin"},  "begin" | "move" | "end" | "tap"
//     {"t": 2.5, "mouse": 0, "action": "click", "pos": [100, 100]},  "down" | "up" | "click"
//     {"t": 3.0, "pointer": [200, 120]},              move the pointer (mouse axes)
//     {"t": 20, "app": "background"} ]                 the app's life cycle: "background" | "foreground"
//
// "t" is seconds since the script started playing, on the world's unscaled clock by
// default, so a script can resume a game it paused (time scale 0). Events due in the same
// frame are fed in file order; a press, click or tap releases in the next frame. Entries may
// be in any order of time (sorted stably). Loading checks every entry: a missing or wrong
// field, an unknown key name, action or field is an InputScriptError naming the file and
// the JSON path ("/3/key").
#include "engine/core/World.h"
#include "engine/input/InputState.h"
#include "engine/input/Key.h"

#include <glm/glm.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Input
{

class InputScriptError : public std::runtime_error
{
public:
    InputScriptError(std::string source, std::string path, const std::string& what)
        : std::runtime_error(source + ": " + (path.empty() ? std::string("/") : path) + ": " + what),
          _source(std::move(source)), _path(std::move(path))
    {
    }
    const std::string& Source() const noexcept { return _source; }
    const std::string& Path() const noexcept { return _path; }

private:
    std::string _source;
    std::string _path;
};

enum class ScriptEventKind
{
    KeyDown,
    KeyUp,
    KeyPress,
    MouseDown,
    MouseUp,
    MouseClick,
    TouchBegin,
    TouchMove,
    TouchEnd,
    TouchTap,
    PointerMove,
    AppBackground,
    AppForeground,
};

struct ScriptEvent
{
    double Time = 0.0;
    ScriptEventKind Kind = ScriptEventKind::KeyPress;
    Key KeyCode = Key::None;
    int Button = 0;
    bool HasPosition = false;
    glm::vec2 Position{0.0f};
};

enum class ScriptClock
{
    Unscaled, // the world's real clock (fixed-step frames in headless runs)
    Game,     // game time: stops while the time scale is 0
};

class InputScript
{
public:
    InputScript() = default;
    explicit InputScript(std::vector<ScriptEvent> events);

    static InputScript LoadFile(const std::filesystem::path& path);
    // `source` names the text in errors (a file name).
    static InputScript Parse(std::string_view json, std::string source = "<input script>");

    const std::vector<ScriptEvent>& Events() const { return _events; }

    // Feeds every event due at `elapsed` seconds since the start (and the releases left
    // from the previous call). Called once per frame after InputState::BeginFrame.
    void Feed(double elapsed, InputState& input);
    // Every event has been fed and nothing is left to release.
    bool Finished() const { return _next >= _events.size() && _pendingReleases.empty(); }
    // Starts over from the first event.
    void Rewind();
    // Told of the script's "app" events: true when the app goes to the background, false
    // when it comes back. Without a handler they are skipped.
    void SetAppLifecycleHandler(std::function<void(bool background)> handler)
    {
        _appLifecycle = std::move(handler);
    }

    // Plays a copy of `script` into `input` from now on, from a PlatformEvents hook on
    // `world` (add it after InputState::Attach). The returned object is the running copy
    // (ask it Finished()); the hook stays until the world goes or RemoveFrameHook(hookId).
    struct Playback
    {
        std::shared_ptr<InputScript> Script;
        Core::HookId HookId = 0;
    };
    static Playback Install(Core::World& world, InputState& input, InputScript script,
                            ScriptClock clock = ScriptClock::Unscaled);

private:
    std::vector<ScriptEvent> _events;
    std::size_t _next = 0;
    std::vector<ScriptEvent> _pendingReleases;
    std::function<void(bool)> _appLifecycle;
};

} // namespace Engine::Input
