// Any bytes given to the timeline loader end in a timeline that keeps the loader's promises
// (markers in time order, none after the end) or in a TimelineFormatError; any other
// exception escapes and is reported as a crash.
#include "engine/timeline/TimelineAsset.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Engine::Timeline;
    try
    {
        TimelineAsset asset =
            ParseTimeline(std::string(reinterpret_cast<const char*>(data), size), "fuzz.timeline.json");
        double previous = 0.0;
        for (const CueMarker& m : asset.Markers)
        {
            if (m.Time < previous || m.Time > asset.Duration || m.Operation.empty())
                std::abort();
            previous = m.Time;
        }
    }
    catch (const TimelineFormatError& e)
    {
        if (e.File != "fuzz.timeline.json" || e.JsonPath.empty() || e.JsonPath[0] != '$')
            std::abort(); // an error that does not say where
    }
    return 0;
}
