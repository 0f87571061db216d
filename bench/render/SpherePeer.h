#pragma once
// The peer of render.frame: the least a GLES 3 program does for the same picture, one
// textured sphere seen from inside, drawn once per eye into a WIDTHxHEIGHT framebuffer, with
// a 3840x1920 YUV 4:2:0 picture uploaded as three planes whenever the 30 fps clip's next
// picture is due by the wall clock (every other frame at 60 fps). No scene, no materials, no UI, no lens
// pass: what the player adds on top of that is what the ratio measures.
#include <vector>

namespace Bench
{

// Frame times in milliseconds of FRAMES frames paced at 60 fps real time (after a warm-up),
// each ending with glFinish as the player's frames do. Needs a current GLES 3 context.
std::vector<double> PacedSpherePeer(int width, int height, int frames, bool stereo);

} // namespace Bench
