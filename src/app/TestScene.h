#pragma once
// The built-in test scene storyplayer opens until a story is wired: the video sphere playing
// a generated equirectangular clip (a colour per quarter of the panorama, a grid, a marker
// that moves), a Slovak text, an image filling radially, and a button that lights up while
// the gaze rests on it, with a gaze cursor.
#include "engine/core/World.h"
#include "engine/render/Renderer.h"

namespace App
{

struct TestSceneOptions
{
    int VideoWidth = 1024;
    int VideoHeight = 512;
    int VideoFrames = 24; // generated once, played in a loop at 24 fps
};

// Creates the scene "TestScene" in the world; the renderer draws its overlay.
Engine::Core::Scene& BuildTestScene(Engine::Core::World& world, Engine::Render::Renderer& renderer,
                                    const TestSceneOptions& options = {});

} // namespace App
