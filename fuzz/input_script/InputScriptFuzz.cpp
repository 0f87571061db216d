// Any bytes given to the input-script loader end in a script or in an InputScriptError; a
// loaded script then plays into the input state over fixed-step frames to its end.
#include "engine/core/World.h"
#include "engine/input/InputScript.h"
#include "engine/input/InputState.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Engine;
    Input::InputScript script;
    try
    {
        script = Input::InputScript::Parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                           "fuzz.json");
    }
    catch (const Input::InputScriptError& e)
    {
        if (e.Source() != "fuzz.json")
            std::abort();
        return 0;
    }
    Core::World world(Core::ClockMode::FixedStep, 1.0f / 30.0f);
    Input::InputState& input = Input::InputState::Attach(world);
    // Feed at the events' own times rather than stepping through a week of frames.
    for (const Input::ScriptEvent& e : script.Events())
    {
        world.Step();
        script.Feed(e.Time, input);
    }
    world.Step();
    script.Feed(1.0e9, input);
    world.Step();
    script.Feed(1.0e9, input);
    if (!script.Finished())
        std::abort();
    return 0;
}
