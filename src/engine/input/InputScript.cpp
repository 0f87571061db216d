/*
 * Turns a JSON list of timed events into checked, time-sorted ScriptEvents and replays them into
 * an InputState. Parsing goes through Reader, which throws at the first bad entry, so a script is
 * either complete or not built. Playback keeps an index of the next event and a list of releases
 * owed; each Feed call settles those releases first and then sends what has come due. Feed must
 * therefore be called once per frame with elapsed time that does not run backwards. Install ties
 * this to a World by calling Feed from a frame hook.
 */
#include "engine/input/InputScript.h"

#include "engine/core/Clock.h"
#include "engine/core/JsonShape.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace Engine::Input
{

namespace
{
using Json = nlohmann::json;

// An input script is a flat list of small entries; the caps stop a huge or deeply nested file
// before it is parsed.
constexpr std::size_t MaxScriptBytes = 16u << 20;
// A valid script nests three levels: the list, an entry, and a position pair inside it.
constexpr int MaxScriptDepth = 8;
// A week of scripted play; and positions in pixels, far beyond any screen but still exact
// enough as a float.
constexpr double MaxScriptTime = 7.0 * 24.0 * 3600.0;
// At this size neighbouring float values are 0.0625 apart, so positions still resolve to a
// fraction of a pixel.
constexpr double MaxCoordinate = 1.0e6;

// Checks entries and converts them to ScriptEvents. It holds just the source name, so that errors
// can say which script they come from; the JSON path is passed down through the calls.
class Reader
{
public:
    explicit Reader(std::string source) : _source(std::move(source)) {}

    // Being noreturn matters: code after a failed check may rely on the check having held, and
    // Action can end in this call without returning a value.
    [[noreturn]] void Fail(const std::string& path, const std::string& what) const
    {
        throw InputScriptError(_source, path, what);
    }

    // The field must exist, as callers test for it or let at() throw. The upper limit is in
    // seconds, so this suits times and not numbers in general; negative values pass and are left
    // to the caller.
    double Number(const Json& entry, const std::string& path, const char* field) const
    {
        const Json& v = entry.at(field);
        if (!v.is_number())
            Fail(path + "/" + field, "must be a number");
        double d = v.get<double>();
        if (!std::isfinite(d))
            Fail(path + "/" + field, "must be a finite number");
        if (d > MaxScriptTime)
            Fail(path + "/" + field,
                 "must be at most " + std::to_string(static_cast<long>(MaxScriptTime)) + " seconds");
        return d;
    }

    glm::vec2 Point(const Json& entry, const std::string& path, const char* field) const
    {
        const Json& v = entry.at(field);
        const std::string where = path + "/" + field;
        // The order of the tests counts: the type and size are settled before v[0] and v[1] are
        // read, since indexing a const array past its end is undefined.
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
            Fail(where, "must be a list of two numbers [x, y]");
        double x = v[0].get<double>();
        double y = v[1].get<double>();
        if (!std::isfinite(x) || !std::isfinite(y))
            Fail(where, "must hold finite numbers");
        // Checked while still double, before the narrowing to float below can round the value.
        if (std::abs(x) > MaxCoordinate || std::abs(y) > MaxCoordinate)
            Fail(where, "must hold pixel positions within -1000000..1000000");
        return {static_cast<float>(x), static_cast<float>(y)};
    }

    // Gives the entry's action if it is in the allowed list, or the fallback if the field is
    // absent. The fallback itself is not checked, so it should be one of the allowed words.
    std::string Action(const Json& entry, const std::string& path, std::initializer_list<const char*> allowed,
                       const char* fallback) const
    {
        if (!entry.contains("action"))
            return fallback;
        const Json& v = entry.at("action");
        std::string list;
        // Built before the type test because both error messages quote it; for keys it reads
        // "press", "down", "up".
        for (const char* a : allowed)
            list += std::string(list.empty() ? "" : ", ") + "\"" + a + "\"";
        if (!v.is_string())
            Fail(path + "/action", "must be one of " + list);
        std::string action = v.get<std::string>();
        for (const char* a : allowed)
            if (action == a)
                return action;
        Fail(path + "/action", "unknown action \"" + action + "\" (expected one of " + list + ")");
    }

    ScriptEvent Entry(const Json& entry, const std::string& path) const
    {
        if (!entry.is_object())
            Fail(path, "an event must be an object with \"t\" and one of \"key\", \"mouse\", \"touch\", "
                       "\"pointer\"");
        static const std::initializer_list<const char*> known{"t",       "key", "mouse",  "touch",
                                                              "pointer", "app", "action", "pos"};
        // Refusing unknown fields catches misspellings: an entry with "acton": "down" would
        // otherwise silently become a default press.
        for (auto it = entry.begin(); it != entry.end(); ++it)
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; }))
                Fail(path + "/" + it.key(), "unknown field \"" + it.key() + "\"");
        if (!entry.contains("t"))
            Fail(path, "missing \"t\" (seconds since the script started)");
        ScriptEvent event;
        event.Time = Number(entry, path, "t");
        if (event.Time < 0.0)
            Fail(path + "/t", "must not be negative");

        // Exactly one kind may be present. An entry with both "key" and "mouse" counts 2 and
        // fails, which lets the branches below test the kinds in turn without hiding a second one.
        int kinds = 0;
        for (const char* k : {"key", "mouse", "touch", "pointer", "app"})
            kinds += entry.contains(k) ? 1 : 0;
        if (kinds != 1)
            Fail(path, kinds == 0
                           ? "needs one of \"key\", \"mouse\", \"touch\", \"pointer\", \"app\""
                           : "must have only one of \"key\", \"mouse\", \"touch\", \"pointer\", \"app\"");
        // Touch and pointer events carry the position as their own value, so a separate "pos" has
        // a meaning for mouse events alone.
        if (entry.contains("pos") && !entry.contains("mouse"))
            Fail(path + "/pos", "\"pos\" belongs to \"mouse\" events");

        if (entry.contains("key"))
        {
            const Json& k = entry.at("key");
            if (!k.is_string())
                Fail(path + "/key", "must be a key name such as \"X\" or \"Space\"");
            std::optional<Key> key = KeyFromName(k.get<std::string>());
            if (!key)
                Fail(path + "/key", "unknown key \"" + k.get<std::string>() + "\"");
            event.KeyCode = *key;
            std::string action = Action(entry, path, {"press", "down", "up"}, "press");
            event.Kind = action == "down" ? ScriptEventKind::KeyDown
                         : action == "up" ? ScriptEventKind::KeyUp
                                          : ScriptEventKind::KeyPress;
        }
        else if (entry.contains("mouse"))
        {
            const Json& b = entry.at("mouse");
            // The range is tested as long long before the conversion to int; 4294967296 would
            // otherwise typically wrap to button 0. A number written as 1.0 is refused too, as it
            // is not an integer in JSON terms here.
            if (!b.is_number_integer() || b.get<long long>() < 0 || b.get<long long>() >= MouseButtonCount)
                Fail(path + "/mouse", "must be a mouse button 0, 1 or 2");
            event.Button = b.get<int>();
            // Without "pos" HasPosition stays false, and Feed then presses the button without
            // moving the pointer first.
            if (entry.contains("pos"))
            {
                event.HasPosition = true;
                event.Position = Point(entry, path, "pos");
            }
            std::string action = Action(entry, path, {"click", "down", "up"}, "click");
            event.Kind = action == "down" ? ScriptEventKind::MouseDown
                         : action == "up" ? ScriptEventKind::MouseUp
                                          : ScriptEventKind::MouseClick;
        }
        else if (entry.contains("touch"))
        {
            event.HasPosition = true;
            event.Position = Point(entry, path, "touch");
            std::string action = Action(entry, path, {"tap", "begin", "move", "end"}, "tap");
            event.Kind = action == "begin"  ? ScriptEventKind::TouchBegin
                         : action == "move" ? ScriptEventKind::TouchMove
                         : action == "end"  ? ScriptEventKind::TouchEnd
                                            : ScriptEventKind::TouchTap;
        }
        else if (entry.contains("app"))
        {
            if (entry.contains("action"))
                Fail(path + "/action", "\"app\" events have no action");
            const Json& app = entry.at("app");
            if (!app.is_string() || (app != "background" && app != "foreground"))
                Fail(path + "/app", "must be \"background\" or \"foreground\"");
            event.Kind =
                app == "background" ? ScriptEventKind::AppBackground : ScriptEventKind::AppForeground;
        }
        else
        {
            // Since one kind is certain to be present, "pointer" is the one left here.
            if (entry.contains("action"))
                Fail(path + "/action", "\"pointer\" events have no action");
            event.HasPosition = true;
            event.Position = Point(entry, path, "pointer");
            event.Kind = ScriptEventKind::PointerMove;
        }
        return event;
    }

private:
    std::string _source;
};

// Scripted touches are one finger; an id far from the platform's keeps them apart.
constexpr std::int64_t ScriptFinger = 1 << 30;
} // namespace

// Feed stops at the first event not yet due, so it depends on this order. Stability keeps events
// with equal times in the order given: two at 1.0 are fed as listed. Times must not be NaN, which
// would break the comparison; Reader refuses them in parsed scripts.
InputScript::InputScript(std::vector<ScriptEvent> events) : _events(std::move(events))
{
    std::stable_sort(_events.begin(), _events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.Time < b.Time; });
}

InputScript InputScript::Parse(std::string_view json, std::string source)
{
    Reader reader(source);
    // Runs before the parser so that oversized or deeply nested text never reaches it. The empty
    // path stands for the whole document and is shown as "/".
    if (std::optional<std::string> problem = Core::JsonShapeProblem(json, MaxScriptBytes, MaxScriptDepth))
        reader.Fail("", *problem);
    Json doc;
    try
    {
        doc = Json::parse(json.begin(), json.end());
    }
    catch (const Json::exception& e)
    {
        // Parse errors and numbers too large for a double (1e400) alike.
        reader.Fail("", std::string("not valid JSON: ") + e.what());
    }
    if (!doc.is_array())
        reader.Fail("", "an input script is a list of events");
    std::vector<ScriptEvent> events;
    events.reserve(doc.size());
    // The index is the place in the file, counted from 0 and taken before sorting, so "/3/key"
    // names the fourth entry as written.
    for (std::size_t i = 0; i < doc.size(); ++i)
        events.push_back(reader.Entry(doc[i], "/" + std::to_string(i)));
    return InputScript(std::move(events));
}

// Reads the whole file as raw bytes and hands it to Parse with the path as source name. An empty
// file opens normally and is then refused by Parse, as empty text is not a JSON list.
InputScript InputScript::LoadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw InputScriptError(path.string(), "", "cannot open the file");
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        throw InputScriptError(path.string(), "", "cannot read the file");
    return Parse(text.str(), path.string());
}

// Keeps the events and the life-cycle handler. Releases still owed are dropped without being sent,
// because no InputState is at hand here.
void InputScript::Rewind()
{
    _next = 0;
    _pendingReleases.clear();
}

void InputScript::Feed(double elapsed, InputState& input)
{
    // Releases of last frame's presses come first, so a press is held for exactly one frame.
    std::vector<ScriptEvent> releases;
    // Emptying the member first separates the two frames: presses fed below queue their releases
    // into the now empty list, where they wait for the next call.
    releases.swap(_pendingReleases);
    for (const ScriptEvent& r : releases)
    {
        if (r.Kind == ScriptEventKind::KeyPress)
            input.KeyEvent(r.KeyCode, false);
        else if (r.Kind == ScriptEventKind::MouseClick)
            input.MouseButtonEvent(r.Button, false);
        else if (r.Kind == ScriptEventKind::TouchTap)
            input.TouchEvent(ScriptFinger, TouchPhase::Ended, r.Position);
    }

    // The tolerance keeps an event at 1.0 from slipping a frame when the summed frame times land
    // just short of 1.0. A long frame catches up in one call: with events at 1.0, 1.5 and 2.2, an
    // elapsed time of 2.1 feeds the first two and leaves _next at 2.
    while (_next < _events.size() && _events[_next].Time <= elapsed + Core::TimeEpsilon)
    {
        const ScriptEvent& e = _events[_next++];
        switch (e.Kind)
        {
        case ScriptEventKind::KeyDown:
            input.KeyEvent(e.KeyCode, true);
            break;
        case ScriptEventKind::KeyUp:
            input.KeyEvent(e.KeyCode, false);
            break;
        case ScriptEventKind::KeyPress:
            input.KeyEvent(e.KeyCode, true);
            _pendingReleases.push_back(e);
            break;
        case ScriptEventKind::MouseDown:
        case ScriptEventKind::MouseUp:
        case ScriptEventKind::MouseClick:
            // The pointer moves before the button changes, so the click lands at the scripted
            // position and not at the previous one.
            if (e.HasPosition)
                input.PointerMoved(e.Position);
            // Down and click both press the button; just the click also queues a release.
            input.MouseButtonEvent(e.Button, e.Kind != ScriptEventKind::MouseUp);
            if (e.Kind == ScriptEventKind::MouseClick)
                _pendingReleases.push_back(e);
            break;
        case ScriptEventKind::TouchBegin:
        case ScriptEventKind::TouchTap:
            input.TouchEvent(ScriptFinger, TouchPhase::Began, e.Position);
            if (e.Kind == ScriptEventKind::TouchTap)
                _pendingReleases.push_back(e);
            break;
        case ScriptEventKind::TouchMove:
            input.TouchEvent(ScriptFinger, TouchPhase::Moved, e.Position);
            break;
        case ScriptEventKind::TouchEnd:
            input.TouchEvent(ScriptFinger, TouchPhase::Ended, e.Position);
            break;
        case ScriptEventKind::PointerMove:
            input.PointerMoved(e.Position);
            break;
        case ScriptEventKind::AppBackground:
        case ScriptEventKind::AppForeground:
            if (_appLifecycle)
                _appLifecycle(e.Kind == ScriptEventKind::AppBackground);
            break;
        }
    }
}

// The hook keeps references to world and input, so input must outlive the hook. The script is
// shared between hook and caller, so playback goes on even if the returned Playback is dropped. A
// life-cycle handler set on the script beforehand comes along with it.
InputScript::Playback InputScript::Install(Core::World& world, InputState& input, InputScript script,
                                           ScriptClock clock)
{
    auto running = std::make_shared<InputScript>(std::move(script));
    // A script that was already partly played starts from its first event here.
    running->Rewind();
    auto now = [&world, clock]
    { return clock == ScriptClock::Game ? world.Clock().Time() : world.Clock().UnscaledTime(); };
    // Event times count from this moment: if the chosen clock reads 12.0 now, an event at 1.5 is
    // due at 13.5. The start is fixed for the life of the hook, so calling Rewind on the running
    // script makes its past events due again at the next frame instead of restarting the timing.
    const double start = now();
    Core::HookId id = world.AddFrameHook(Core::FrameStep::PlatformEvents, [running, &input, now, start]
                                         { running->Feed(now() - start, input); });
    return {running, id};
}

} // namespace Engine::Input
