// What the renderer keeps of GL objects between frames: uniform locations with their program,
// and the frame planes' upload by either path.
#include "RenderFixture.h"

#include "engine/core/PicturePlanes.h"
#include "engine/render/Gl.h"

#include <vector>

namespace RenderTests
{
namespace
{

// The raw string starts right at #version, which GLSL ES wants ahead of everything else. The
// position is a constant because these programs are linked and asked for locations, and nothing is
// drawn.
constexpr const char* PlainVertex = R"(#version 300 es
void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
)";

// The sum has to use each uniform declared: a linker may drop an unused one, and its location
// would then be -1 as if it did not exist. Each declaration brings its own line end.
std::string FragmentUsing(const std::string& uniforms, const std::string& sum)
{
    return "#version 300 es\nprecision highp float;\n" + uniforms +
           "out vec4 colour;\nvoid main() { colour = " + sum + "; }\n";
}

// GL calls need a current context, so each test gets a new one. Programs and caches are locals of
// the test body and go before TearDown, while the context can still delete their objects.
class GlResourceTest : public ::testing::Test
{
protected:
    void SetUp() override { Context = Render::OffscreenContext::Create(); }
    void TearDown() override { Context.reset(); }
    std::unique_ptr<Render::OffscreenContext> Context;
};

TEST_F(GlResourceTest, UniformLocationsAreThoseOfTheProgramNowHeld)
{
    Render::ShaderProgram program("First", PlainVertex, FragmentUsing("uniform vec4 uTint;\n", "uTint"));
    const GLint tint = program.Uniform("uTint");
    // Stops the test here, since a missing uTint would make the later check for -1 pass without
    // proving anything.
    ASSERT_GE(tint, 0);
    EXPECT_EQ(program.Uniform("uTint"), tint) << "asked again: the same location";
    // Asking for a missing name matters too: if the -1 is remembered, it must be forgotten when a
    // program that does have uShade moves in.
    EXPECT_EQ(program.Uniform("uShade"), -1) << "the first program has no uShade";

    // Another program moved in (as the renderer rebuilds a variant): the locations asked of
    // the old one, found or not, are not its.
    program =
        Render::ShaderProgram("Second", PlainVertex,
                              FragmentUsing("uniform vec4 uShade;\nuniform vec4 uGain;\n", "uShade * uGain"));
    EXPECT_EQ(program.Uniform("uTint"), -1);
    EXPECT_EQ(program.Uniform("uShade"), glGetUniformLocation(program.Id(), "uShade"));
    // The comparison above would also hold if both sides were -1, so the uniform must be shown to
    // exist.
    EXPECT_GE(program.Uniform("uShade"), 0);
    EXPECT_EQ(program.Uniform("uGain"), glGetUniformLocation(program.Id(), "uGain"));

    Render::ShaderProgram moved(std::move(program));
    EXPECT_GE(moved.Uniform("uShade"), 0);
    EXPECT_EQ(moved.Uniform("uShade"), glGetUniformLocation(moved.Id(), "uShade"));
    // Reading program after the move is intended: it must have given up its remembered locations
    // along with the GL program.
    EXPECT_EQ(program.Uniform("uShade"), -1) << "the program moved from holds none";
}

// Needs no GL context: the choice is made from the renderer's name alone. The name may carry
// versions and other details around the part that counts, as the llvmpipe one does.
TEST(PlaneUploadTest, SoftwareRasterisersUploadStraightFromMemory)
{
    struct Case
    {
        const char* Renderer;
        Render::PlaneUpload Want;
    };
    for (const Case& c : std::vector<Case>{{"llvmpipe (LLVM 15.0.6, 256 bits)", Render::PlaneUpload::Direct},
                                           {"softpipe", Render::PlaneUpload::Direct},
                                           {"Google SwiftShader", Render::PlaneUpload::Direct},
                                           {"Mali-G78", Render::PlaneUpload::PixelBuffer},
                                           {"Adreno (TM) 650", Render::PlaneUpload::PixelBuffer},
                                           {"", Render::PlaneUpload::PixelBuffer}})
        EXPECT_EQ(Render::PlaneUploadFor(c.Renderer), c.Want) << c.Renderer;
}

// A texture's RGBA bytes back from GL, row by row.
std::vector<std::uint8_t> ReadRgba(GLuint texture, int width, int height)
{
    // OpenGL ES has no call to read a texture directly, so it is attached to a temporary
    // framebuffer and the pixels are read from that.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    // Rows follow each other without gaps, so pixel (x, y) starts at byte (y * width + x) * 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return rgba;
}

TEST_F(GlResourceTest, EitherUploadPathLeavesEachVersionsPlanesInGlMemory)
{
    for (Render::PlaneUpload path : {Render::PlaneUpload::PixelBuffer, Render::PlaneUpload::Direct})
    {
        const char* name = path == Render::PlaneUpload::Direct ? "direct" : "pixel buffer";
        Render::TextureCache textures(path);
        EXPECT_EQ(textures.Upload(), path);
        const int width = 24, height = 10;
        // One texture object for all five versions: the cache has to notice new pixels under an
        // object it already knows.
        auto texture = std::make_shared<Core::Texture>(width, height, Core::PixelFormat::Yuv420p);
        // Five versions: each pixel buffer is written again after the one between, and the rows
        // carry padding past the width, as decoders hand them out.
        for (int version = 0; version < 5; ++version)
        {
            // Strides come to 32, 20 and 20 bytes for rows of 24, 12 and 12. An upload that took
            // the width for the stride would slant the picture.
            const int padding = 8;
            const int strides[3] = {width + padding, width / 2 + padding, width / 2 + padding};
            const int heights[3] = {height, height / 2, height / 2};
            // The planes lie one after another in a single block: offsets 0, 320 and 420, 520
            // bytes in all.
            std::vector<std::size_t> offsets;
            std::size_t total = 0;
            for (int p = 0; p < 3; ++p)
            {
                offsets.push_back(total);
                total += static_cast<std::size_t>(strides[p]) * heights[p];
            }
            auto bytes = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[total]);
            // The next version adds 31 modulo 251, so each byte differs from the one before it in
            // time, and a stale upload cannot pass by chance.
            for (std::size_t i = 0; i < total; ++i)
                bytes[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(version) * 31) % 251);
            std::array<Core::TexturePlane, 3> planes{};
            for (int p = 0; p < 3; ++p)
                planes[static_cast<std::size_t>(p)] = {p == 0 ? width : width / 2, heights[p], strides[p],
                                                       bytes.get() + offsets[static_cast<std::size_t>(p)]};
            // The shared pointer handed over shares ownership of the block, so the pixels stay
            // alive after bytes goes out of scope at the end of this round.
            texture->SetPixels(std::shared_ptr<const void>(bytes, bytes.get()), planes, width, height,
                               Core::PixelFormat::Yuv420p);
            const Render::GpuTexture* gpu = textures.Get(texture);
            ASSERT_NE(gpu, nullptr) << name;
            // Y in the red of the first texture; U and V in the red and green of the second.
            const std::vector<std::uint8_t> luma = ReadRgba(gpu->Planes[0], width, height);
            // U and V share one texture of half the width and height, so a single read brings back
            // both.
            const std::vector<std::uint8_t> chroma = ReadRgba(gpu->Planes[1], width / 2, height / 2);
            for (int p = 0; p < 3; ++p)
            {
                const int w = p == 0 ? width : width / 2;
                const std::vector<std::uint8_t>& read = p == 0 ? luma : chroma;
                const int channel = p == 2 ? 1 : 0;
                // Mismatches are counted so that a bad plane gives one message instead of one for
                // each pixel.
                int wrong = 0;
                // The two sides are indexed differently: the source steps by its stride, the
                // picture read back by its width. For V at x = 3, y = 1 that is source byte 420 +
                // 20 + 3 = 443 against byte (12 + 3) * 4 + 1 = 61.
                for (int y = 0; y < heights[p]; ++y)
                    for (int x = 0; x < w; ++x)
                        wrong += read[(static_cast<std::size_t>(y) * w + x) * 4 + channel] !=
                                         bytes[offsets[static_cast<std::size_t>(p)] +
                                               static_cast<std::size_t>(y) * strides[p] + x]
                                     ? 1
                                     : 0;
                EXPECT_EQ(wrong, 0) << name << ", version " << version << ", plane " << p;
            }
            EXPECT_EQ(gpu->Planes[2], 0u) << "no third texture";
        }
        // One upload for each of the five versions, no more and no fewer.
        EXPECT_EQ(textures.Stats().Uploads, 5u) << name;
        // GL keeps an error until it is asked for, so one check here covers the calls made during
        // the whole pass.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name;
    }
}

TEST_F(GlResourceTest, AStillKeptAsPlanesIsAnRgbaTextureOnTheGpu)
{
    // Taller than one converted strip and of odd sides, so the last strip, column and row
    // are short; uploaded twice to see the second version replace the first.
    const int width = 37, height = 150;
    // Chroma sides round up so that the last odd column still has a sample: 37 gives 19 and 150
    // gives 75. Rounding down would leave column 36 without colour.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    for (Render::PlaneUpload path : {Render::PlaneUpload::PixelBuffer, Render::PlaneUpload::Direct})
    {
        Render::TextureCache textures(path);
        std::shared_ptr<Core::Texture> still;
        for (int version = 0; version < 2; ++version)
        {
            const std::size_t bytes = static_cast<std::size_t>(width) * height +
                                      2 * static_cast<std::size_t>(chromaWidth) * chromaHeight;
            std::shared_ptr<std::uint8_t[]> planes(new std::uint8_t[bytes]);
            // The second version shifts each byte by 101 modulo 256, so no byte is the same in
            // both.
            for (std::size_t i = 0; i < bytes; ++i)
                planes[i] =
                    static_cast<std::uint8_t>((i * 13 + static_cast<std::size_t>(version) * 101) % 256);
            auto next = Core::Texture::FromYuvj420(width, height, planes);
            if (!still)
                still = next;
            else
            {
                // The second version goes into the texture the cache has already seen, not into a
                // new one, so this tests replacing and not just a first upload.
                std::array<Core::TexturePlane, 3> layout{next->Plane(0), next->Plane(1), next->Plane(2)};
                still->SetPixels(std::shared_ptr<const void>(planes, planes.get()), layout, width, height,
                                 Core::PixelFormat::Yuvj420p);
            }
            const Render::GpuTexture* gpu = textures.Get(still);
            ASSERT_NE(gpu, nullptr);
            EXPECT_EQ(gpu->Format, Core::PixelFormat::Rgba8) << "every shader samples it as RGBA";
            std::vector<std::uint8_t> want(static_cast<std::size_t>(width) * height * 4);
            // The reference converts all 150 rows in one call, while the upload works in strips.
            // Exact equality therefore also shows up a seam or a chroma row taken wrongly where
            // two strips meet.
            Core::Yuvj420ToRgba(*still, 0, height, want.data());
            EXPECT_EQ(ReadRgba(gpu->Planes[0], width, height), want) << "version " << version;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

} // namespace
} // namespace RenderTests
