/*
 * Turns timeline JSON into a TimelineAsset with its markers in time order, or throws
 * TimelineFormatError at the first problem met. LoadTimelineFile reads the bytes and hands them to
 * ParseTimeline, which bounds size and nesting, parses, walks the fields and then makes the checks
 * that need the whole document. A Reader converts single values and reports a bad one with the
 * file name and a JSON path such as $.markers[3].time. Unknown fields are errors, so a misspelt
 * name is reported rather than ignored; only a top-level $schema is let through.
 */
#include "engine/timeline/TimelineAsset.h"

#include "engine/core/JsonShape.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace Engine::Timeline
{
namespace
{
using Json = nlohmann::json;

// Timelines are small; anything this large is a mistake or an attack.
constexpr std::size_t MaxMarkers = 100000;
constexpr double MaxDuration = 24.0 * 3600.0;
// A timeline nests four levels deep ({"markers": [{"target": {...}}]}); the caps leave room
// for authoring habits and stop a huge or deeply nested file before it is parsed.
constexpr std::size_t MaxTimelineBytes = 8u << 20;
constexpr int MaxTimelineDepth = 16;

// Holds the file name by reference, so a Reader must not outlive the string it was built from.
struct Reader
{
    const std::string& File;

    // Being noreturn, it lets callers carry on as if the value were good and lets a switch case
    // end in it without a break.
    [[noreturn]] void Fail(const std::string& path, const std::string& message) const
    {
        throw TimelineFormatError(File, path, message);
    }

    // Integers and fractions are both accepted, limits included: 0 and 86400 pass, -0.5 and
    // 86400.5 fail.
    double Seconds(const Json& j, const std::string& path) const
    {
        if (!j.is_number())
            Fail(path, "expected a number of seconds");
        double v = j.get<double>();
        if (!std::isfinite(v) || v < 0.0 || v > MaxDuration)
            Fail(path, "expected seconds between 0 and " + std::to_string(static_cast<int>(MaxDuration)));
        return v;
    }

    // Null gives an empty target, a plain string sets just the object path, and an object may set
    // either field or both. So "VideoPlayer" and {"object": "VideoPlayer"} mean the same, and {}
    // equals null.
    CueTarget Target(const Json& j, const std::string& path) const
    {
        CueTarget target;
        if (j.is_null())
            return target;
        if (j.is_string())
        {
            target.ObjectPath = j.get<std::string>();
            return target;
        }
        if (!j.is_object())
            Fail(path, "expected an object path or {\"object\": ..., \"component\": ...}");
        for (auto& [key, value] : j.items())
        {
            // The type test sits in the first two branches so that a known key with a wrong value,
            // such as "object": 5, reaches the third and is told "expected text" instead of
            // "unknown field".
            if (key == "object" && value.is_string())
                target.ObjectPath = value.get<std::string>();
            else if (key == "component" && value.is_string())
                target.ComponentType = value.get<std::string>();
            else if (key == "object" || key == "component")
                Fail(path + "." + key, "expected text");
            else
                Fail(path + "." + key, "unknown field");
        }
        return target;
    }

    // The JSON type picks the value type: 1 becomes an int, 1.0 a double and null an empty Value.
    // Arrays end in the default branch and fail.
    Core::Value Argument(const Json& j, const std::string& path) const
    {
        switch (j.type())
        {
        case Json::value_t::null:
            return {};
        case Json::value_t::boolean:
            return Core::Value(j.get<bool>());
        case Json::value_t::number_unsigned:
            // Read as unsigned: 18446744073709551615 must not wrap round to -1.
            if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX))
                Fail(path, "integer out of range (" + std::to_string(INT32_MIN) + " to " +
                               std::to_string(INT32_MAX) + ")");
            return Core::Value(static_cast<int>(j.get<std::uint64_t>()));
        case Json::value_t::number_integer:
            // The parser stores non-negative integers as unsigned, so numbers from parsed text
            // arrive here when negative: -2147483648 passes and -2147483649 fails.
            if (j.get<std::int64_t>() < INT32_MIN || j.get<std::int64_t>() > INT32_MAX)
                Fail(path, "integer out of range (" + std::to_string(INT32_MIN) + " to " +
                               std::to_string(INT32_MAX) + ")");
            return Core::Value(static_cast<int>(j.get<std::int64_t>()));
        case Json::value_t::number_float:
        {
            double v = j.get<double>();
            if (!std::isfinite(v))
                Fail(path, "expected a finite number");
            return Core::Value(v);
        }
        case Json::value_t::string:
            return Core::Value(j.get<std::string>());
        case Json::value_t::object:
            // The size test rejects extra fields beside "asset", and contains must come before the
            // lookup because operator[] on a const object needs the key to exist.
            if (j.size() == 1 && j.contains("asset") && j["asset"].is_string())
                return Core::Value(Core::AssetRef{j["asset"].get<std::string>()});
            Fail(path, "an object argument must be {\"asset\": \"<content reference>\"}");
        default:
            Fail(path, "expected a number, text, bool or {\"asset\": ...}");
        }
    }
};
} // namespace

TimelineAsset ParseTimeline(const std::string& jsonText, const std::string& file)
{
    Reader r{file};
    if (std::optional<std::string> problem =
            Core::JsonShapeProblem(jsonText, MaxTimelineBytes, MaxTimelineDepth))
        r.Fail("$", *problem);
    Json root;
    try
    {
        root = Json::parse(jsonText);
    }
    catch (const Json::exception& e)
    {
        // Parse errors and numbers too large for a double (1e400) alike.
        r.Fail("$", std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object())
        r.Fail("$", "expected an object");

    TimelineAsset asset;
    bool hasDuration = false;
    for (auto& [key, value] : root.items())
    {
        if (key == "duration")
        {
            asset.Duration = r.Seconds(value, "$.duration");
            hasDuration = true;
        }
        else if (key == "name")
        {
            if (!value.is_string())
                r.Fail("$.name", "expected text");
            asset.Name = value.get<std::string>();
        }
        else if (key == "markers")
        {
            if (!value.is_array())
                r.Fail("$.markers", "expected a list");
            if (value.size() > MaxMarkers)
                r.Fail("$.markers", "too many markers");
            for (std::size_t i = 0; i < value.size(); ++i)
            {
                std::string path = "$.markers[" + std::to_string(i) + "]";
                const Json& m = value[i];
                if (!m.is_object())
                    r.Fail(path, "expected an object");
                CueMarker marker;
                bool hasTime = false;
                for (auto& [mk, mv] : m.items())
                {
                    if (mk == "time")
                    {
                        marker.Time = r.Seconds(mv, path + ".time");
                        hasTime = true;
                    }
                    else if (mk == "operation")
                    {
                        if (!mv.is_string() || mv.get<std::string>().empty())
                            r.Fail(path + ".operation", "expected the name of an operation");
                        marker.Operation = mv.get<std::string>();
                    }
                    else if (mk == "target")
                        marker.Target = r.Target(mv, path + ".target");
                    else if (mk == "argument")
                        marker.Argument = r.Argument(mv, path + ".argument");
                    else
                        r.Fail(path + "." + mk, "unknown field");
                }
                // A flag is needed because 0.0 is both the default and a valid time.
                if (!hasTime)
                    r.Fail(path, "missing field \"time\"");
                // An empty name was already refused above, so empty here means the field was
                // absent.
                if (marker.Operation.empty())
                    r.Fail(path, "missing field \"operation\"");
                asset.Markers.push_back(std::move(marker));
            }
        }
        else if (key == "video")
        {
            if (!value.is_object())
                r.Fail("$.video", "expected an object");
            VideoTrack track;
            bool hasClip = false;
            for (auto& [vk, vv] : value.items())
            {
                if (vk == "clip" && vv.is_string() && !vv.get<std::string>().empty())
                {
                    track.Clip.Reference = vv.get<std::string>();
                    hasClip = true;
                }
                else if (vk == "clip")
                    r.Fail("$.video.clip", "expected a content reference");
                else if (vk == "player")
                    track.Player = r.Target(vv, "$.video.player");
                else if (vk == "start")
                    track.Start = r.Seconds(vv, "$.video.start");
                else
                    r.Fail("$.video." + vk, "unknown field");
            }
            if (!hasClip)
                r.Fail("$.video", "missing field \"clip\"");
            asset.Video = std::move(track);
        }
        else if (key != "$schema")
            r.Fail("$." + key, "unknown field");
    }
    // A duration of 0 is legal and equals the default, so the flag alone tells whether the field
    // was given.
    if (!hasDuration)
        r.Fail("$", "missing field \"duration\"");
    // Waits for the loop to finish so that the order of the fields does not matter, and runs
    // before the sort so that the index in the message is the authored one. A marker exactly at
    // the end passes: with duration 12, a time of 12.0 is kept and 12.5 fails.
    for (std::size_t i = 0; i < asset.Markers.size(); ++i)
        if (asset.Markers[i].Time > asset.Duration)
            r.Fail("$.markers[" + std::to_string(i) + "].time", "after the end of the timeline");
    // TimelineDirector walks the list with a single index and relies on this order.
    std::stable_sort(asset.Markers.begin(), asset.Markers.end(),
                     [](const CueMarker& a, const CueMarker& b) { return a.Time < b.Time; });
    return asset;
}

TimelineAsset LoadTimelineFile(const std::string& path)
{
    // The error_code overload keeps a failed size query from throwing; the open below then decides
    // and reports. Testing the size here avoids reading a huge file into memory, and ParseTimeline
    // tests the text again.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > MaxTimelineBytes)
        throw TimelineFormatError(path, "$",
                                  "the file is larger than " + std::to_string(MaxTimelineBytes) + " bytes");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw TimelineFormatError(path, "$", "cannot read the file");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseTimeline(text.str(), path);
}

} // namespace Engine::Timeline
