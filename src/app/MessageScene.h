#pragma once
// A scene that only says something: a text panel in front of the view on black. The player
// opens it instead of the story when the story cannot start, so a window shows why.
#include "engine/core/World.h"
#include "engine/render/Renderer.h"

#include <string>

namespace App
{

// Creates the scene "MessageScene" with `title` over `detail`. The renderer draws its UI: when
// the world has no UI drawing yet, it is installed on `renderer`.
Engine::Core::Scene& BuildMessageScene(Engine::Core::World& world, Engine::Render::Renderer& renderer,
                                       const std::string& title, const std::string& detail);

} // namespace App
