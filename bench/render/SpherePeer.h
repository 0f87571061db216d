#pragma once
// The peer of render.frame: the least a GLES 3 program does for the same picture, one
// textured sphere seen from inside (64 x 32 quads, 75 degrees high like the test scene's
// camera), with a 3840x1920 YUV 4:2:0 picture uploaded as three planes whenever the 30 fps
// clip's next picture is due by the wall clock (every other frame at 60 fps). A headset frame
// is what the headset shows: both eyes drawn side by side into one texture, then each eye
// through the barrel lens into its half of the WIDTHxHEIGHT framebuffer; a phone frame is the
// sphere drawn straight into it. No scene, no materials, no UI, no particles: what the player
// adds on top of that is what the ratio measures.
#include <vector>

namespace Bench
{

// Frame times in milliseconds of FRAMES frames paced at 60 fps real time (after a warm-up),
// each ending with glFinish as the player's frames do. Needs a current GLES 3 context.
std::vector<double> PacedSpherePeer(int width, int height, int frames, bool stereo);

} // namespace Bench
