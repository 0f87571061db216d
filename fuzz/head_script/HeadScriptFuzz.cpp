// Any bytes given to the head-script loader end in a track or in a HeadScriptError; a loaded
// track gives finite poses with the pitch short of the poles at any time.
#include "engine/render/HeadPose.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Engine::Render;
    try
    {
        ScriptedHeadPose track = ScriptedHeadPose::FromJson(
            std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
        for (double t : {-1.0e9, -1.0, 0.0, 0.25, 1.0, 7.5, 100.0, 1.0e9})
        {
            track.Update(t, 0.0f);
            HeadPose p = track.Pose();
            if (!std::isfinite(p.Yaw) || !std::isfinite(p.Pitch) || !std::isfinite(p.Roll) ||
                std::abs(p.Pitch) > 90.0f)
                std::abort();
        }
    }
    catch (const HeadScriptError& e)
    {
        if (e.File != "fuzz.json" || e.JsonPath.empty() || e.JsonPath[0] != '$')
            std::abort();
    }
    return 0;
}
