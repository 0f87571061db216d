#pragma once
// A timeline as authored content: its duration, a signal track of cue markers (time, target
// component, operation of that component's registered schema, zero or one argument) and a
// video-script track whose clip binds to a video player.
//
// JSON (see docs/timelines.md and content/schema/timeline.schema.json):
//   { "duration": 12.0,
//     "markers": [ { "time": 0.5, "operation": "FadeInVideo", "argument": 1.0,
//                    "target": { "object": "Ch1_Intro", "component": "TimelinePlayerController" } } ],
//     "video": { "clip": "video/ch1_intro", "player": { "object": "VideoPlayer" }, "start": 0 } }
#include "engine/core/Value.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Engine::Timeline
{

// Which component a cue calls: an object path in the scene (empty: the director's own object)
// and a registered component type name (empty: the first component that has the operation).
struct CueTarget
{
    std::string ObjectPath;
    std::string ComponentType;
};

struct CueMarker
{
    double Time = 0.0;
    CueTarget Target;
    std::string Operation;
    Core::Value Argument; // none, number, text, bool, or an asset reference
};

struct VideoTrack
{
    Core::AssetRef Clip;
    CueTarget Player;
    double Start = 0.0;
};

struct TimelineAsset
{
    std::string Name;
    double Duration = 0.0;
    std::vector<CueMarker> Markers; // sorted by time, authored order kept for equal times
    std::optional<VideoTrack> Video;
};

// A located error: "<file>: <json path>: <message>".
class TimelineFormatError : public std::runtime_error
{
public:
    TimelineFormatError(const std::string& file, const std::string& path, const std::string& message)
        : std::runtime_error(file + ": " + path + ": " + message), File(file), JsonPath(path),
          Message(message)
    {
    }
    std::string File;
    std::string JsonPath;
    std::string Message;
};

// Parses a timeline from JSON text; `file` names it in errors. Throws TimelineFormatError.
TimelineAsset ParseTimeline(const std::string& jsonText, const std::string& file);
TimelineAsset LoadTimelineFile(const std::string& path);

} // namespace Engine::Timeline
