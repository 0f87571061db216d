// storyplayer_test: the storyplayer program with the test component LogOnClick registered,
// opening the generated test scene when the options name no scene to play.
#include "app/Player.h"
#include "app/PlayerOptions.h"
#include "app/player/TestComponents.h"
#include "app/player/TestScene.h"
#include "engine/core/Registry.h"
#include "engine/platform/LeakSuppressions.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    App::ParseResult parsed = App::ParseOptions(arguments);
    if (!parsed.Options)
    {
        (parsed.ExitCode == 0 ? std::cout : std::cerr) << parsed.Message << "\n";
        return parsed.ExitCode;
    }
    App::PlayerExtras extras;
    extras.RegisterComponents = []
    { App::RegisterTestComponents(Engine::Core::ComponentRegistry::Instance()); };
    extras.BuildFallbackScene = [](Engine::Core::World& world, Engine::Render::Renderer& renderer)
    { App::BuildTestScene(world, renderer); };
    return App::RunPlayer(*parsed.Options, extras);
}
