#pragma once
// GLSL ES 3.00 sources of the renderer's programs. Kept to what a phone's GLES 3.0 driver
// accepts: `#version 300 es`, explicit precision, no extensions.
#include <string>

namespace Engine::Render::Shaders
{

extern const char* const MeshVertex;
extern const char* const UnlitFragment;
// The video sphere: Y/U/V (BT.709, limited range) or RGBA frame, "_Fade", "_Blend" toward
// "_BlurTex", "_BlackAndWhite" still. The fragment source has no `#version` line: it follows
// VideoVariantHeader(yuv, still), which picks the frame's format and whether the still is
// mixed in (without it the program draws as the full one does at "_Blend" 0).
extern const char* const VideoVertex;
extern const char* const VideoFragment;
std::string VideoVariantHeader(bool yuv, bool still);
extern const char* const ParticleVertex;
extern const char* const ParticleFragment;
std::string ParticleVariantHeader(bool textured);
// World-space UI quads: colour, sprite, horizontal / vertical / radial fill; glyphs.
extern const char* const UiVertex;
// Compiled after UiVariantHeader(textured, fill): untextured for images without a sprite
// (uMode 0); fill 0 none, 1 horizontal, 2 vertical, 3 radial (FillMethod's order).
extern const char* const UiFragment;
std::string UiVariantHeader(bool textured, int fill);
// Full-screen passes: the lens distortion of one eye, and a plain copy.
extern const char* const ScreenVertex;
extern const char* const DistortionFragment;

} // namespace Engine::Render::Shaders
