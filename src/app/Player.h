#pragma once
#include "app/PlayerOptions.h"

#include <functional>

namespace Engine::Core
{
class World;
}
namespace Engine::Render
{
class Renderer;
}

namespace App
{

// What a program built on the player adds: a test program registers its own components and
// opens a scene it builds when the options name none to play.
struct PlayerExtras
{
    std::function<void()> RegisterComponents;
    std::function<void(Engine::Core::World&, Engine::Render::Renderer&)> BuildFallbackScene;
};

// Opens the display, the scene and the scripts the options name and runs frames until the
// window closes or the asked-for seconds or frames are done. Returns the process exit code.
int RunPlayer(const PlayerOptions& options, const PlayerExtras& extras = {});

} // namespace App
