// A few seconds of the engine core on its own: a component with a delayed call, a repeating
// call and a routine, stepped on the fixed clock and logged to the console.
#include "engine/core/Log.h"
#include "engine/core/World.h"

#include <memory>
#include <string>

using namespace Engine::Core;

namespace
{
class Greeter : public Component
{
public:
    void Start() override
    {
        Invoke("Hello", 0.5f, [] { Log::Info("delayed call after 0.5 s"); });
        InvokeRepeating("Tick", 0.3f, 1.0f, [this] { Log::Info("tick at " + std::to_string(World().Clock().Time())); });
        StartRoutine("Count", Count(3));
    }

private:
    Routine Count(int times)
    {
        for (int i = 1; i <= times; ++i)
        {
            co_await WaitSeconds(1.0f);
            Log::Info("routine step " + std::to_string(i));
        }
        World().RequestQuit();
    }
};
} // namespace

int main()
{
    Log::AddSink(std::make_shared<ConsoleLogSink>());
    Log::Info("engine core demo: the story player itself is not built yet");
    World world(ClockMode::FixedStep, 0.1f);
    Scene& scene = world.CreateScene("Demo");
    scene.CreateObject("Greeter").AddComponent<Greeter>();
    while (!world.QuitRequested())
        world.Step();
    Log::Info("done after " + std::to_string(world.Clock().FrameCount()) + " frames");
    return 0;
}
