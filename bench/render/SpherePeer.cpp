/*
 * Draws a moving YUV picture on the inside of a sphere with plain GL calls and returns the
 * milliseconds each frame took, as a yardstick for the engine's renderer. One function builds the
 * programs, mesh, planes and framebuffers, runs warm-up and paced frames, then deletes what it
 * built, so a GL context must be current for the whole call. In stereo a frame takes two passes:
 * both eyes go side by side into a texture, then a lens pass bends each half into the final
 * target. The frame code relies on the planes staying bound to texture units 0 to 2 and the eye
 * texture to unit 3.
 */
#include "SpherePeer.h"

#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace Bench
{
namespace
{

using Clock = std::chrono::steady_clock;

// Attribute locations 0 and 1 are fixed here because the vertex array setup addresses them by
// number instead of asking the program.
constexpr const char* VertexSource = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
uniform mat4 uMvp;
out vec2 vUv;
void main() { vUv = aUv; gl_Position = uMvp * vec4(aPosition, 1.0); }
)";

// Full-range YUV to RGB with the BT.601 factors; the chroma samples are centred on 0.5. The first
// picture's bytes 64, 96, 128 give y 0.251, u -0.124, v 0.002, so about (0.254, 0.292, 0.032).
constexpr const char* FragmentSource = R"(#version 300 es
precision mediump float;
in vec2 vUv;
uniform sampler2D uY;
uniform sampler2D uU;
uniform sampler2D uV;
out vec4 color;
void main()
{
    float y = texture(uY, vUv).r;
    float u = texture(uU, vUv).r - 0.5;
    float v = texture(uV, vUv).r - 0.5;
    color = vec4(y + 1.402 * v, y - 0.344 * u - 0.714 * v, y + 1.772 * u, 1.0);
}
)";

// A headset frame shows each eye through the lens: the eye views are drawn side by side into
// one texture, then each output half samples its eye's half at the barrel-distorted radius
// (the same formula and default coefficients as the player's lens, clamped to the eye's own
// half so the eyes do not bleed into each other).
constexpr const char* LensVertexSource = R"(#version 300 es
out vec2 vUv;
void main()
{
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char* LensFragmentSource = R"(#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uEyes;
uniform float uEyeWidth; // texels of one eye in the side-by-side texture
uniform float uEyeOffset; // texels: 0 for the left eye, uEyeWidth for the right
uniform float uAspect;
out vec4 color;
void main()
{
    const float k1 = 0.22, k2 = 0.24;
    vec2 p = (vUv - 0.5) * 2.0;
    p.x *= uAspect;
    float r2 = dot(p, p);
    vec2 q = p * (1.0 + k1 * r2 + k2 * r2 * r2) / (1.0 + k1 + k2);
    q.x /= uAspect;
    vec2 uv = q * 0.5 + 0.5;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
        color = vec4(0.0, 0.0, 0.0, 1.0);
    else
    {
        float x = uEyeOffset + clamp(uv.x * uEyeWidth, 0.5, uEyeWidth - 0.5);
        color = vec4(texture(uEyes, vec2(x / (2.0 * uEyeWidth), uv.y)).rgb, 1.0);
    }
}
)";

// Throws on a compile error, so a broken shader ends the run instead of yielding times for frames
// that drew nothing.
GLuint Compile(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
        throw std::runtime_error("sphere peer: a shader did not compile");
    return shader;
}

GLuint Link(const char* vertexSource, const char* fragmentSource)
{
    const GLuint program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A shader that is still attached is only marked here; GL frees it when the program is
    // deleted, so the caller has just the program to clean up.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

// A perspective projection (75 degrees high, the test scene camera's) times a yaw turn,
// column-major, enough for a view from the centre.
void Mvp(float aspect, float yaw, float out[16])
{
    // For 75 degrees this is 1 / tan(37.5 degrees) = 1.303; with a 640 x 720 eye the x scale
    // becomes 1.303 / 0.889 = 1.466.
    const float f = 1.0f / std::tan(0.5f * 75.0f * 3.14159265f / 180.0f);
    const float nearZ = 0.1f, farZ = 100.0f;
    const float c = std::cos(yaw), s = std::sin(yaw);
    // Each group of four values is a column, not a row. The -1 is the third column's last entry
    // and puts -z into w, which gives the perspective divide for a view down -z.
    const float p[16] = {f / aspect,
                         0,
                         0,
                         0,
                         0,
                         f,
                         0,
                         0,
                         0,
                         0,
                         (farZ + nearZ) / (nearZ - farZ),
                         -1,
                         0,
                         0,
                         2 * farZ * nearZ / (nearZ - farZ),
                         0};
    // Also column-major, with no translation: the eye stays at the sphere's centre. A yaw of 0
    // makes this the identity.
    const float r[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
        {
            // The product is p * r, so a vertex is turned first and projected second; swapping the
            // factors would turn the already projected coordinates.
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += p[k * 4 + row] * r[col * 4 + k];
            out[col * 4 + row] = sum;
        }
}

} // namespace

// Returns one time per paced frame, in order, without the pacing sleep and without the warm-up
// frames. With stereo on, width is split evenly between the eyes.
std::vector<double> PacedSpherePeer(int width, int height, int frames, bool stereo)
{
    const GLuint program = Link(VertexSource, FragmentSource);
    // Linked in phone mode too, where nothing draws with it, so the uniform lookup and the
    // deletion further down need no condition.
    const GLuint lens = Link(LensVertexSource, LensFragmentSource);
    // glUniform calls act on the program in use, so it must be selected before its samplers are
    // tied to units 0, 1 and 2.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "uY"), 0);
    glUniform1i(glGetUniformLocation(program, "uU"), 1);
    glUniform1i(glGetUniformLocation(program, "uV"), 2);
    const GLint mvpAt = glGetUniformLocation(program, "uMvp");

    // A UV sphere of 64 x 32 quads, seen from inside.
    constexpr int Slices = 64, Stacks = 32;
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices;
    // Both loops run to the end value inclusive: the first and last columns share positions but
    // carry u = 0 and u = 1, so the picture closes without a smeared strip. That makes 65 * 33 =
    // 2145 vertices, well within 16-bit indices.
    for (int j = 0; j <= Stacks; ++j)
        for (int i = 0; i <= Slices; ++i)
        {
            const float u = static_cast<float>(i) / Slices, v = static_cast<float>(j) / Stacks;
            const float theta = u * 6.2831853f, phi = v * 3.1415927f;
            // u = 0 lies on -z, straight ahead at yaw 0, and u = 0.25 on +x, to the right. v = 0
            // is the top pole and v = 0.5 the horizon.
            vertices.insert(vertices.end(), {10.0f * std::sin(phi) * std::sin(theta), 10.0f * std::cos(phi),
                                             -10.0f * std::sin(phi) * std::cos(theta), u, v});
        }
    for (int j = 0; j < Stacks; ++j)
        for (int i = 0; i < Slices; ++i)
        {
            // A row holds Slices + 1 vertices, so b is the vertex one stack below a. The first
            // quad has a = 0 and b = 65, giving triangles 0, 65, 1 and 1, 65, 66.
            const auto a = static_cast<std::uint16_t>(j * (Slices + 1) + i);
            const auto b = static_cast<std::uint16_t>(a + Slices + 1);
            indices.insert(indices.end(),
                           {a, b, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 1), b,
                            static_cast<std::uint16_t>(b + 1)});
        }
    GLuint vao = 0, buffers[2] = {};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    // The vertex array records this binding, so it must be bound by now; the later draw then finds
    // its indices by binding the vertex array alone.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint16_t)),
                 indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // A vertex is five floats, 20 bytes: position at byte 0, texture coordinates at byte 12.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));

    // The picture's three planes, and the pictures a decoder would hand over: as many as the
    // player's bench scene loops through (four 11 MB pictures), each in memory of its own. One
    // buffer uploaded again and again stays in the processor's cache, which no decoder's output
    // does; the player's upload reads each picture from memory.
    constexpr int Pictures = 4;
    // Chroma has half the width and height of luma, so a picture is 7.37 + 2 * 1.84 = 11.06
    // million bytes.
    const int planeWidth[3] = {3840, 1920, 1920}, planeHeight[3] = {1920, 960, 960};
    GLuint textures[3] = {};
    std::vector<std::uint8_t> planes[Pictures][3];
    glGenTextures(3, textures);
    for (int p = 0; p < 3; ++p)
    {
        // The fill value depends on plane and picture, from 64 up to 64 + 64 + 24 = 152, so it
        // fits a byte and successive pictures differ.
        for (int picture = 0; picture < Pictures; ++picture)
            planes[picture][p].assign(static_cast<std::size_t>(planeWidth[p]) * planeHeight[p],
                                      static_cast<std::uint8_t>(64 + 32 * p + 8 * picture));
        // Plane p stays bound to unit p from here on; the per-frame upload only switches units and
        // never binds again.
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + p));
        glBindTexture(GL_TEXTURE_2D, textures[p]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, planeWidth[p], planeHeight[p], 0, GL_RED, GL_UNSIGNED_BYTE,
                     planes[0][p].data());
    }
    // Plane rows are tightly packed, with no padding between them. This is context state, so it is
    // put back to 4 at the end.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    GLuint target = 0, colour = 0, depth = 0;
    glGenFramebuffers(1, &target);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    // Phone mode is treated as one eye of full width, so the sphere pass has a single code path.
    // At 1280 wide, eyeWidth is 1280 on the phone and 640 in the headset.
    const int eyes = stereo ? 2 : 1;
    const int eyeWidth = width / eyes;
    // Headset frames: the eyes' side-by-side texture and its depth.
    GLuint eyeTarget = 0, eyeColour = 0, eyeDepth = 0, emptyVao = 0;
    if (stereo)
    {
        glGenTextures(1, &eyeColour);
        // A unit of its own, so that binding the eye texture does not displace a picture plane.
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, eyeColour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2 * eyeWidth, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenFramebuffers(1, &eyeTarget);
        glBindFramebuffer(GL_FRAMEBUFFER, eyeTarget);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, eyeColour, 0);
        glGenRenderbuffers(1, &eyeDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, eyeDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 2 * eyeWidth, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, eyeDepth);
        // The lens triangle is made from gl_VertexID alone; an empty vertex array keeps the
        // sphere's attributes out of that draw.
        glGenVertexArrays(1, &emptyVao);
        glUseProgram(lens);
        glUniform1i(glGetUniformLocation(lens, "uEyes"), 3);
        glUniform1f(glGetUniformLocation(lens, "uEyeWidth"), static_cast<float>(eyeWidth));
        glUniform1f(glGetUniformLocation(lens, "uAspect"),
                    static_cast<float>(eyeWidth) / static_cast<float>(height));
    }
    const GLint eyeOffsetAt = glGetUniformLocation(lens, "uEyeOffset");
    float mvp[16];
    // The clip's picture is the one due at 30 fps by the wall clock, as the player's real-time
    // clock picks it: a slow frame meets a new picture more often, in both programs.
    const auto clipStart = Clock::now();
    // No due picture is ever -1, so the first frame always uploads.
    long long shownPicture = -1;
    auto frame = [&]()
    {
        // One reading serves as both the frame's start time and the clip's clock, and the upload
        // below counts towards the frame's time.
        const auto start = Clock::now();
        // Truncation keeps a picture for its whole 33.3 ms: at 50 ms, 1.5 becomes picture 1. After
        // a long frame the number may jump, and the skipped pictures are never uploaded.
        const auto due =
            static_cast<long long>(std::chrono::duration<double>(start - clipStart).count() * 30.0);
        const bool newPicture = due != shownPicture;
        shownPicture = due;
        if (newPicture)
            for (int p = 0; p < 3; ++p)
            {
                // Picture numbers keep growing and wrap onto the four buffers: number 5 reads
                // buffer 1.
                const std::vector<std::uint8_t>& plane = planes[due % Pictures][p];
                glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + p));
                // Overwrites the storage allocated during setup, so no frame pays for a new
                // texture allocation.
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, planeWidth[p], planeHeight[p], GL_RED,
                                GL_UNSIGNED_BYTE, plane.data());
            }
        glBindFramebuffer(GL_FRAMEBUFFER, stereo ? eyeTarget : target);
        glViewport(0, 0, eyes * eyeWidth, height);
        glEnable(GL_DEPTH_TEST);
        glUseProgram(program);
        glBindVertexArray(vao);
        // One clear serves both eyes, since they share the framebuffer; clearing inside the eye
        // loop would wipe the first eye.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int eye = 0; eye < eyes; ++eye)
        {
            glViewport(eye * eyeWidth, 0, eyeWidth, height);
            // Both eyes get the same view, with no offset between them: the pass costs two sphere
            // draws but shows no depth.
            Mvp(static_cast<float>(eyeWidth) / static_cast<float>(height), 0.0f, mvp);
            glUniformMatrix4fv(mvpAt, 1, GL_FALSE, mvp);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, nullptr);
        }
        if (stereo)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, target);
            // In stereo the final target's depth buffer is never cleared, so testing against it
            // could discard lens pixels. The next frame turns the test on again for the sphere.
            glDisable(GL_DEPTH_TEST);
            glUseProgram(lens);
            glBindVertexArray(emptyVao);
            for (int eye = 0; eye < eyes; ++eye)
            {
                glViewport(eye * eyeWidth, 0, eyeWidth, height);
                glUniform1f(eyeOffsetAt, static_cast<float>(eye * eyeWidth));
                // The three vertices land at (-1, -1), (3, -1) and (-1, 3), one triangle that
                // covers the whole viewport, clipped to this eye's half.
                glDrawArrays(GL_TRIANGLES, 0, 3);
            }
        }
        // GL calls may return before the drawing is done; waiting here brings that work into the
        // measured time.
        glFinish();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // Warm-up times are dropped, but the clip's clock already runs. The profiling mode in
    // RenderBench.cpp counts these ten frames when it divides CPU time, so the two numbers must
    // change together.
    for (int i = 0; i < 10; ++i)
        frame();
    std::vector<double> times;
    const auto period = std::chrono::microseconds(16667);
    auto deadline = Clock::now();
    for (int i = 0; i < frames; ++i)
    {
        times.push_back(frame());
        // Deadlines advance by a fixed period, so sleep errors do not add up. A frame that
        // overruns, say 20 ms against 16.667, restarts the schedule from now, so the following
        // frames do not rush to catch up.
        deadline += period;
        if (Clock::now() < deadline)
            std::this_thread::sleep_until(deadline);
        else
            deadline = Clock::now();
    }

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &target);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(3, textures);
    if (stereo)
    {
        glDeleteFramebuffers(1, &eyeTarget);
        glDeleteTextures(1, &eyeColour);
        glDeleteRenderbuffers(1, &eyeDepth);
        glDeleteVertexArrays(1, &emptyVao);
    }
    glDeleteProgram(lens);
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    // The caller goes on using the same context, so the depth test and unpack alignment return to
    // GL's defaults.
    glDisable(GL_DEPTH_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return times;
}

} // namespace Bench
