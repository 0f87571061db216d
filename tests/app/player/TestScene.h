#pragma once
// The test scene the test player (storyplayer_test) opens when it has no scene to play: the
// video sphere playing
// a generated equirectangular clip (a colour per quarter of the panorama, a grid, a marker
// that moves) through the media library's video player, and a world-space UI panel built
// from the UI widgets (a Slovak text, a ring and a bar filling, a button that lights up
// while the gaze rests on it) with a gaze cursor.
#include "engine/core/World.h"
#include "engine/render/Renderer.h"

#include <filesystem>
#include <string>

namespace App
{

struct TestSceneOptions
{
    int VideoWidth = 1024; // even
    int VideoHeight = 512; // even
    int VideoFrames = 24;
    double VideoFps = 24.0; // the clip loops: VideoFrames / VideoFps seconds
    // Encode the frames once into an H.264 clip with the ffmpeg command and play it through
    // Engine::Media::VideoPlayer. Off (or when ffmpeg cannot make the clip): the frames go into
    // the sphere's texture directly, one new version per clip frame.
    bool Decode = true;
    std::filesystem::path ClipFolder; // empty: a folder of this user's in the temp directory
    std::string Ffmpeg = "ffmpeg";
};

// Creates the scene "TestScene" in the world. The renderer draws its UI: when the world has
// no UI drawing yet, it is installed on `renderer`.
Engine::Core::Scene& BuildTestScene(Engine::Core::World& world, Engine::Render::Renderer& renderer,
                                    const TestSceneOptions& options = {});

// The test clip for these options, made with ffmpeg when it is not there yet (written
// under a temporary name, then renamed, so concurrent players never read half a file).
// Empty, with the reason in `error`, when it cannot be made.
std::filesystem::path EnsureTestClip(const TestSceneOptions& options, std::string& error);

} // namespace App
