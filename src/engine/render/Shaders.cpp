#include "engine/render/Shaders.h"

namespace Engine::Render::Shaders
{

const char* const MeshVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
uniform mat4 uModelViewProjection;
out vec2 vUv;
void main()
{
    vUv = aUv;
    gl_Position = uModelViewProjection * vec4(aPosition, 1.0);
}
)";

const char* const UnlitFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
uniform sampler2D uMainTex;
uniform vec4 uColor;
out vec4 fragColor;
void main()
{
    fragColor = texture(uMainTex, vUv) * uColor;
}
)";

const char* const VideoVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
uniform mat4 uModelViewProjection;
out vec3 vDirection;
void main()
{
    vDirection = aPosition;
    gl_Position = uModelViewProjection * vec4(aPosition, 1.0);
}
)";

// u = 0.5 + yaw / 360, v = 0.5 + pitch / 180 (pitch positive down), per fragment, so the
// picture has no seam or pole artefacts from the mesh's resolution. The renderer compiles it
// in variants (see VideoVariantHeader) so a frame pays only for the samples it shows: YUV or
// RGBA, and the still's sample and mixing only while "_Blend" is above 0, when the still
// shows at all. Each variant does the same arithmetic as the full program on its path (mixing
// with a weight of 0 adds an exact 0), so the pictures are the same to the bit.
const char* const VideoFragment = R"(
precision highp float;
in vec3 vDirection;
uniform sampler2D uPlaneY;
uniform sampler2D uPlaneUV; // U in r, V in g
uniform sampler2D uStill;
uniform int uHasStill;
uniform float uFade;
uniform float uBlend;
uniform float uBlackAndWhite;
uniform vec4 uColor;
out vec4 fragColor;
const float PI = 3.14159265358979;

// Divisions by a constant are written as products: the GL divides as written, and on a
// software GL a division costs as much as a dozen other operations in every fragment.
vec3 Bt709LimitedToRgb(float y, float u, float v)
{
    float luma = (y * 255.0 - 16.0) * (1.0 / 219.0);
    float cb = (u * 255.0 - 128.0) * (1.0 / 224.0);
    float cr = (v * 255.0 - 128.0) * (1.0 / 224.0);
    return clamp(vec3(luma + 1.5748 * cr, luma - 0.1873 * cb - 0.4681 * cr, luma + 1.8556 * cb), 0.0, 1.0);
}

// atan(x, z) in -PI..PI, the yaw of a direction: one division and an odd polynomial on
// 0..1 (the same one Mesa's atan uses, error below 3.3e-6, 0.002 of a texel across a 3840
// wide picture). The built-in atan(y, x) on Mesa takes two divisions and a guard against
// huge arguments a direction on the sphere never has: a tenth of the sphere's drawing on
// llvmpipe, where every fragment of the view runs it.
float Yaw(float x, float z)
{
    float ax = abs(x), az = abs(z);
    float t = min(ax, az) / max(max(ax, az), 1e-30);
    float s = t * t;
    float a = t * (0.9999793128310355 + s * (-0.3326756418091246 + s * (0.1938924977115610 +
              s * (-0.1173503194786851 + s * (0.0536813784310406 + s * -0.0121323213173444)))));
    a = ax > az ? 0.5 * PI - a : a;
    a = z < 0.0 ? PI - a : a;
    return x < 0.0 ? -a : a;
}

void main()
{
    // Only the length's inverse is needed: the yaw is the same for any length of the
    // direction, the pitch needs its sine.
    vec3 d = vDirection;
    float sinPitch = clamp(d.y * inversesqrt(dot(d, d)), -1.0, 1.0);
    vec2 uv = vec2(0.5 + Yaw(d.x, d.z) * (0.5 / PI), 0.5 - asin(sinPitch) * (1.0 / PI));
#if VIDEO_YUV
    vec2 chroma = texture(uPlaneUV, uv).rg;
    vec3 video = Bt709LimitedToRgb(texture(uPlaneY, uv).r, chroma.r, chroma.g);
#else
    vec3 video = texture(uPlaneY, uv).rgb;
#endif
#if VIDEO_STILL
    vec3 still = uHasStill == 1 ? texture(uStill, uv).rgb : video;
    float grey = dot(still, vec3(0.2126, 0.7152, 0.0722));
    still = mix(still, vec3(grey), clamp(uBlackAndWhite, 0.0, 1.0));
    vec3 colour = mix(video, still, clamp(uBlend, 0.0, 1.0)) * uColor.rgb;
#else
    vec3 colour = video * uColor.rgb;
#endif
    fragColor = vec4(colour * (1.0 - clamp(uFade, 0.0, 1.0)), 1.0);
}
)";

std::string VideoVariantHeader(bool yuv, bool still)
{
    return std::string("#version 300 es\n#define VIDEO_YUV ") + (yuv ? "1" : "0") + "\n#define VIDEO_STILL " +
           (still ? "1" : "0") + "\n";
}

const char* const ParticleVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in float aLife; // 0 at birth, 1 at death
uniform mat4 uViewProjection;
uniform float uPointScale; // pixels per world unit at distance 1
uniform float uSize;
uniform float uEndSizeScale;
out float vLife;
void main()
{
    vLife = aLife;
    vec4 clip = uViewProjection * vec4(aPosition, 1.0);
    gl_Position = clip;
    float size = uSize * mix(1.0, uEndSizeScale, aLife);
    gl_PointSize = clamp(size * uPointScale / max(clip.w, 0.001), 1.0, 128.0);
}
)";

// Compiled after ParticleVariantHeader(textured): without a texture, a round soft dot and no
// sample (the one-program form sampled a white texel it then did not use).
const char* const ParticleFragment = R"(
precision mediump float;
in float vLife;
uniform sampler2D uMainTex;
uniform vec4 uColor;
uniform vec4 uEndColor; // multiplies uColor at the end of a particle's life
out vec4 fragColor;
void main()
{
#if PARTICLE_TEXTURED
    vec4 texel = texture(uMainTex, gl_PointCoord);
    float shape = texel.a;
    vec3 tint = texel.rgb;
#else
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    float shape = clamp(1.0 - dot(p, p), 0.0, 1.0);
    vec3 tint = vec3(1.0);
#endif
    vec4 color = uColor * mix(vec4(1.0), uEndColor, vLife);
    float alpha = shape * color.a;
    fragColor = vec4(tint * color.rgb * alpha, alpha);
}
)";

const char* const UiVertex = R"(#version 300 es
layout(location = 0) in vec2 aPosition; // canvas units in the element's local plane
layout(location = 1) in vec2 aUv;       // texture coordinates
layout(location = 2) in vec2 aLocal;    // 0..1 across the element, for the fill
uniform mat4 uModelViewProjection;
out vec2 vUv;
out vec2 vLocal;
void main()
{
    vUv = aUv;
    vLocal = aLocal;
    gl_Position = uModelViewProjection * vec4(aPosition, 0.0, 1.0);
}
)";

// uMode 0: sprite x colour; 1: glyph coverage (red channel) x colour.
// UI_FILL 0 none, 1 horizontal, 2 vertical, 3 radial 360; uFillOrigin for horizontal
// 0 left / 1 right, vertical 0 bottom / 1 top, radial 0 bottom, 1 right, 2 top, 3 left.
// Compiled in variants (UiVariantHeader): with the texture, and without it for an image
// with no sprite, whose white texel would multiply the colour by exactly 1 (on a software GL
// the sample is most of such a fragment's cost, and a panel's background is the largest UI
// area of a frame); and by the fill, since llvmpipe runs both sides of every branch for
// all fragments, so one program with all three fills paid the radial fill's atan in every
// panel, button and glyph fragment. Each variant does its fill's arithmetic as the one
// program did, so the pixels are the same to the bit.
const char* const UiFragment = R"(
precision highp float;
in vec2 vUv;
in vec2 vLocal;
uniform sampler2D uMainTex;
uniform vec4 uColor;
uniform int uMode;
uniform float uFillAmount;
uniform int uFillOrigin;
uniform int uClockwise;
out vec4 fragColor;
const float TWO_PI = 6.28318530717959;
void main()
{
#if UI_FILL == 1
    float amount = clamp(uFillAmount, 0.0, 1.0);
    float x = uFillOrigin == 1 ? 1.0 - vLocal.x : vLocal.x;
    if (x > amount) discard;
#elif UI_FILL == 2
    float amount = clamp(uFillAmount, 0.0, 1.0);
    // vLocal.y runs 0 at the top to 1 at the bottom.
    float y = uFillOrigin == 1 ? vLocal.y : 1.0 - vLocal.y;
    if (y > amount) discard;
#elif UI_FILL == 3
    float amount = clamp(uFillAmount, 0.0, 1.0);
    vec2 p = vec2(vLocal.x - 0.5, 0.5 - vLocal.y);
    float startAngle = uFillOrigin == 0 ? -1.5707963 : uFillOrigin == 1 ? 0.0 : uFillOrigin == 2 ? 1.5707963 : 3.14159265;
    float a = atan(p.y, p.x) - startAngle; // counter-clockwise from the origin
    if (uClockwise == 1) a = -a;
    a = mod(a, TWO_PI);
    if (a > amount * TWO_PI || amount <= 0.0) discard;
#endif
#if UI_TEXTURED
    vec4 texel = texture(uMainTex, vUv);
    vec4 colour = uMode == 1 ? vec4(uColor.rgb, uColor.a * texel.r) : texel * uColor;
#else
    vec4 colour = uColor;
#endif
    if (colour.a <= 0.0) discard;
    fragColor = colour;
}
)";

std::string ParticleVariantHeader(bool textured)
{
    return std::string("#version 300 es\n#define PARTICLE_TEXTURED ") + (textured ? "1" : "0") + "\n";
}

std::string UiVariantHeader(bool textured, int fill)
{
    return std::string("#version 300 es\n#define UI_TEXTURED ") + (textured ? "1" : "0") +
           "\n#define UI_FILL " + std::to_string(fill) + "\n";
}

const char* const ScreenVertex = R"(#version 300 es
out vec2 vUv;
void main()
{
    // One triangle over the viewport, uv 0..1 inside it.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Barrel distortion: the output pixel at radius r (1 = the eye's half height) shows the
// eye image at r (1 + k1 r^2 + k2 r^4) / (1 + k1 + k2), so the top and bottom edges stay and
// the corners fall outside the image, black, as through a headset lens. The eye images lie
// side by side in one texture; each eye samples only its own half, its edge texels repeated
// as a texture of its own would repeat them.
const char* const DistortionFragment = R"(#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uEye;
uniform float uK1;
uniform float uK2;
uniform float uAspect;    // eye width / height
uniform float uEyeWidth;  // texels of one eye
uniform float uEyeOffset; // texels from the texture's left edge to this eye's image
out vec4 fragColor;
void main()
{
    vec2 p = (vUv - 0.5) * 2.0;
    p.x *= uAspect;
    float r2 = dot(p, p);
    float scale = (1.0 + uK1 * r2 + uK2 * r2 * r2) / (1.0 + uK1 + uK2);
    vec2 q = p * scale;
    q.x /= uAspect;
    vec2 uv = q * 0.5 + 0.5;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
        fragColor = vec4(0.0, 0.0, 0.0, 1.0);
    else
    {
        float x = uEyeOffset + clamp(uv.x * uEyeWidth, 0.5, uEyeWidth - 0.5);
        fragColor = vec4(texture(uEye, vec2(x / (2.0 * uEyeWidth), uv.y)).rgb, 1.0);
    }
}
)";

} // namespace Engine::Render::Shaders
