/*
 * Draws a FrameDrawList with OpenGL ES into an offscreen target that can then be copied to a
 * framebuffer or read back. Submit first has PrepareFrame write the frame's UI quads and particles
 * into shared vertex buffers and record the range of each element; DrawView then draws from those
 * ranges for each view, and the screen canvases come last. In headset mode both eyes go side by
 * side into Eyes, and the lens pass bends them into Output. Present and ReadPixels only read
 * Output, so they need an earlier Submit. The GL context must be current throughout, destruction
 * included.
 */
#include "engine/render/RenderSubmitter.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/render/Gl.h"
#include "engine/render/Shaders.h"
#include "engine/render/TextureCache.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace Engine::Render
{

namespace
{

// An offscreen framebuffer whose colour is a texture, so a later pass can sample it, and whose
// depth is a plain renderbuffer. There is no destructor: the owner calls Release while the context
// is current.
struct RenderTarget
{
    GLuint Framebuffer = 0;
    GLuint Color = 0;
    GLuint Depth = 0;
    int Width = 0;
    int Height = 0;

    void Ensure(int width, int height)
    {
        // Testing Framebuffer as well as the size makes the first call, and a call after Release,
        // allocate.
        if (Framebuffer && width == Width && height == Height)
            return;
        Release();
        Width = width;
        Height = height;
        glGenTextures(1, &Color);
        glBindTexture(GL_TEXTURE_2D, Color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The texture has no mipmaps, and GL's default minifying filter needs them; without this
        // line the texture would be incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenRenderbuffers(1, &Depth);
        glBindRenderbuffer(GL_RENDERBUFFER, Depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glGenFramebuffers(1, &Framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Color, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, Depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw Core::InvalidOperationException("The render target " + std::to_string(width) + "x" +
                                                  std::to_string(height) + " is not complete");
    }

    void Release()
    {
        if (Framebuffer)
            glDeleteFramebuffers(1, &Framebuffer);
        if (Color)
            glDeleteTextures(1, &Color);
        if (Depth)
            glDeleteRenderbuffers(1, &Depth);
        // Zeroed names make a second Release do nothing and make the next Ensure allocate again,
        // even at the same size.
        Framebuffer = Color = Depth = 0;
    }
};

// The GL copy of one Mesh: buffer 0 holds positions, 1 uvs and 2 indices. Source is weak so that
// the cache does not keep the mesh alive, and it shows whether the address used as the key still
// belongs to the same mesh.
struct GpuMesh
{
    std::weak_ptr<const Mesh> Source;
    GLuint Vao = 0;
    GLuint Buffers[3] = {0, 0, 0};
    GLsizei IndexCount = 0;
};

// The corners of a glyph's bitmap in the atlas, from 0 to 1. V0 is the first uploaded row, which
// PushText places at the glyph's top edge.
struct AtlasGlyph
{
    float U0 = 0, V0 = 0, U1 = 0, V1 = 0;
};

// One R8 texture of glyph bitmaps packed in shelves; when full it starts over.
class GlyphAtlas
{
public:
    static constexpr int Size = 2048;

    GlyphAtlas()
    {
        glGenTextures(1, &_texture);
        glBindTexture(GL_TEXTURE_2D, _texture);
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(Size) * Size, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, Size, Size, 0, GL_RED, GL_UNSIGNED_BYTE, zeros.data());
        // Glyphs are rasterised large and usually drawn small: mipmaps keep them smooth.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    ~GlyphAtlas() { glDeleteTextures(1, &_texture); }
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // Rebuilds the mipmaps only when a glyph was added since the last call. It has to follow the
    // frame's last Get, or the smaller levels would miss the new glyphs; PrepareFrame calls it
    // once and keeps the result in AtlasTexture.
    GLuint Texture()
    {
        if (_dirty)
        {
            glBindTexture(GL_TEXTURE_2D, _texture);
            glGenerateMipmap(GL_TEXTURE_2D);
            _dirty = false;
        }
        return _texture;
    }

    // Counts the times the atlas started over: glyph places taken before a restart are stale.
    std::uint64_t Generation() const { return _generation; }

    // Returns the glyph's place and, on first use, uploads its bitmap. Glyphs are packed side by
    // side on a shelf as high as its tallest glyph, and a new shelf starts where that one ends.
    // The reference stays valid while other glyphs are added, but a restart clears the map and
    // ends it, so use it before the next call.
    const AtlasGlyph& Get(const Font& font, std::uint32_t glyphIndex)
    {
        auto key = std::make_pair(&font, glyphIndex);
        auto it = _glyphs.find(key);
        if (it != _glyphs.end())
            return it->second;
        const GlyphBitmap& bitmap = font.Glyph(glyphIndex);
        // Padding keeps neighbours from bleeding into each other in the smaller mip levels.
        constexpr int pad = 8;
        const int w = bitmap.Width + pad;
        const int h = bitmap.Height + pad;
        // With _x at 2030, a bitmap 20 wide needs 28 with its padding; 2058 is past 2048, so the
        // glyph starts the next shelf at x 0.
        if (_x + w > Size)
        {
            _x = 0;
            _y += _shelf;
            _shelf = 0;
        }
        // Tested after the move to a new shelf, since that move is what can run out of height. The
        // new generation tells PrepareFrame that uvs handed out earlier in the frame no longer
        // hold.
        if (_y + h > Size)
        {
            Core::Log::Info("Glyph atlas full; starting it over");
            _glyphs.clear();
            _x = _y = _shelf = 0;
            ++_generation;
        }
        glBindTexture(GL_TEXTURE_2D, _texture);
        // The bitmap has one byte per pixel and no gaps between rows. GL's default alignment of 4
        // would shear any glyph whose width is not a multiple of 4, and so would a row length left
        // over from another upload.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // A bitmap without pixels uploads nothing but still gets an entry, so the next request for
        // it ends at the lookup.
        if (bitmap.Width > 0 && bitmap.Height > 0)
            glTexSubImage2D(GL_TEXTURE_2D, 0, _x + pad / 2, _y + pad / 2, bitmap.Width, bitmap.Height, GL_RED,
                            GL_UNSIGNED_BYTE, bitmap.Coverage.data());
        const float s = 1.0f / static_cast<float>(Size);
        // Half the padding lies on each side: a 20 by 30 bitmap with _x 100 and _y 0 covers x 104
        // to 124 and y 4 to 34, and _x moves on to 128.
        const int x0 = _x + pad / 2, y0 = _y + pad / 2;
        AtlasGlyph glyph{static_cast<float>(x0) * s, static_cast<float>(y0) * s,
                         static_cast<float>(x0 + bitmap.Width) * s,
                         static_cast<float>(y0 + bitmap.Height) * s};
        _dirty = true;
        _x += w;
        _shelf = std::max(_shelf, h);
        return _glyphs.emplace(key, glyph).first->second;
    }

private:
    GLuint _texture = 0;
    // The next free x on the current shelf, the shelf's first row, and the height of its tallest
    // padded glyph so far.
    int _x = 0, _y = 0, _shelf = 0;
    bool _dirty = false;
    std::uint64_t _generation = 0;
    // The font is part of the key because the same glyph index means different shapes in different
    // fonts.
    std::map<std::pair<const Font*, std::uint32_t>, AtlasGlyph> _glyphs;
};

// Three pairs of floats, read as three vec2 attributes at byte offsets 0, 8 and 16; the loop in
// the constructor depends on this layout. LocalX and LocalY run from (0, 0) at the quad's top-left
// to (1, 1) at its bottom-right, whatever the sprite's uvs are.
struct UiVertex
{
    float X, Y, U, V, LocalX, LocalY;
};

// Inside a view, alpha blending and the depth test are the resting state. A mesh or particle draw
// that changes the blending or the depth mask puts it back, because the next draw does not set it
// again.
class GlesSubmitter final : public IRenderSubmitter
{
public:
    GlesSubmitter(const GlesSubmitter&) = delete;
    GlesSubmitter& operator=(const GlesSubmitter&) = delete;

    int Submit(const FrameDrawList& list) override;
    void Present(unsigned framebuffer, int width, int height) override;
    Image ReadPixels() override;
    bool DrawsPictures() const override { return true; }
    TextureCache* Textures() override { return &_textures; }

private:
    // Draws one view at x in the target; `clear` clears its part first.
    void DrawView(const FrameDrawList& list, const ViewPass& pass, RenderTarget& target, int x, bool clear);
    void DrawScreenCanvases(const FrameDrawList& list);
    void DrawElements(const std::vector<const OverlayCanvas*>& canvases, const ViewSetup& view);
    // Puts every UI quad and particle of the frame into this frame's vertex buffers, once for
    // both eyes, before anything is drawn (see PrepareFrame in the .cpp).
    void PrepareFrame(const FrameDrawList& list);
    bool PushElement(const OverlayElement& element, std::uint64_t frame);

    TextureCache _textures;
    ShaderProgram Unlit;
    // The video program's variants by [YUV frame][still mixed in].
    ShaderProgram Video[2][2];
    ShaderProgram Particles[2]; // [textured]
    // The UI program's variants by [textured][fill]: untextured for images without a sprite
    // (no texture sample), and one per FillMethod. The two without a fill are made with the
    // submitter, the others when an element with that fill is first drawn (a GL link costs
    // milliseconds on llvmpipe, and most scenes show no fill at all).
    ShaderProgram Ui[2][4];
    ShaderProgram Distortion;
    RenderTarget Output;
    RenderTarget Eyes; // headset mode: both eye views side by side
    std::unordered_map<const Mesh*, GpuMesh> Meshes;
    GlyphAtlas Atlas;
    // For the lens pass, which draws three vertices with no vertex buffer.
    GLuint EmptyVao = 0;
    // Two of each, used by turns: a frame writes the pair the frame before last drew from, so
    // no write waits for drawing still in flight.
    GLuint UiVaos[2] = {}, UiBuffers[2] = {};
    GLuint ParticleVaos[2] = {}, ParticleBuffers[2] = {};
    // Index of the buffers and vertex arrays this frame writes and draws from; PrepareFrame flips
    // it, so both steps must use the same value.
    int Turn = 0;
    std::vector<UiVertex> UiVertices;
    std::vector<glm::vec4> ParticlePoints;
    struct VertexRange
    {
        GLint First = 0;
        GLsizei Count = 0;
    };
    // This frame's vertices of each element and effect (by effect index), the same for both eyes.
    std::unordered_map<const OverlayElement*, VertexRange> UiRanges;
    std::vector<VertexRange> ParticleRanges;
    GLuint AtlasTexture = 0;
    // LastFrame is refreshed on each use and decides what LayoutFor may drop.
    struct CachedLayout
    {
        TextLayout Layout;
        std::uint64_t LastFrame = 0;
    };
    std::unordered_map<std::string, CachedLayout> Layouts;
    int DrawCalls = 0;
    // What each video material showed when last drawn, so the debug log can tell when a new
    // clip's first picture reaches the screen and when the picture goes black: a line on each
    // change, never one per frame.
    struct VideoPicture
    {
        // Only compared, never dereferenced, so it may outlast the texture it came from.
        const Core::Texture* Frame = nullptr;
        std::int64_t Tag = -1;
        bool Visible = false;
        double ShownAt = 0.0; // real time of the frame that last showed the picture
    };
    std::unordered_map<const Core::Material*, VideoPicture> VideoPictures;

public:
    // Builds all four video variants at once, so a clip whose still starts to blend in does not
    // wait for a link in the middle of playback. A shader that fails to build throws from here.
    GlesSubmitter()
        : Unlit("Unlit", Shaders::MeshVertex, Shaders::UnlitFragment),
          Particles{ShaderProgram("Particle", Shaders::ParticleVertex,
                                  Shaders::ParticleVariantHeader(false) + Shaders::ParticleFragment),
                    ShaderProgram("Particle", Shaders::ParticleVertex,
                                  Shaders::ParticleVariantHeader(true) + Shaders::ParticleFragment)},
          Distortion("Distortion", Shaders::ScreenVertex, Shaders::DistortionFragment)
    {
        UiProgram(true, FillMethod::None);
        UiProgram(false, FillMethod::None);
        for (int yuv = 0; yuv < 2; ++yuv)
            for (int still = 0; still < 2; ++still)
                Video[yuv][still] =
                    ShaderProgram("Video", Shaders::VideoVertex,
                                  Shaders::VideoVariantHeader(yuv == 1, still == 1) + Shaders::VideoFragment);
        glGenVertexArrays(1, &EmptyVao);
        glGenVertexArrays(2, UiVaos);
        glGenBuffers(2, UiBuffers);
        glGenVertexArrays(2, ParticleVaos);
        glGenBuffers(2, ParticleBuffers);
        // A vertex array remembers the buffer each attribute was set up with, so each turn needs
        // its own. Later frames only refill the buffers, which keeps their names and this setup
        // valid.
        for (int turn = 0; turn < 2; ++turn)
        {
            glBindVertexArray(UiVaos[turn]);
            glBindBuffer(GL_ARRAY_BUFFER, UiBuffers[turn]);
            for (GLuint a = 0; a < 3; ++a)
            {
                glEnableVertexAttribArray(a);
                glVertexAttribPointer(
                    a, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                    reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a * 2 * sizeof(float))));
            }
            glBindVertexArray(ParticleVaos[turn]);
            glBindBuffer(GL_ARRAY_BUFFER, ParticleBuffers[turn]);
            glEnableVertexAttribArray(0);
            // A particle is one vec4: attribute 0 takes the world position and attribute 1 the
            // age, which starts at byte 12.
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(
                1, 1, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                reinterpret_cast<const void*>(static_cast<std::uintptr_t>(3 * sizeof(float))));
        }
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    // Frees the GL names that are held as bare numbers. The shader programs and the atlas are
    // members with destructors of their own, which run after this body.
    ~GlesSubmitter() override
    {
        Output.Release();
        Eyes.Release();
        for (auto& [key, mesh] : Meshes)
            ReleaseMesh(mesh);
        glDeleteVertexArrays(1, &EmptyVao);
        glDeleteVertexArrays(2, UiVaos);
        glDeleteBuffers(2, UiBuffers);
        glDeleteVertexArrays(2, ParticleVaos);
        glDeleteBuffers(2, ParticleBuffers);
    }

private:
    static void ReleaseMesh(GpuMesh& mesh)
    {
        glDeleteVertexArrays(1, &mesh.Vao);
        glDeleteBuffers(3, mesh.Buffers);
    }

    // Uploads a mesh on first use and returns the cached copy afterwards. The key is an address,
    // which a new mesh may get once the old one is freed; the weak pointer then no longer yields
    // this mesh, and the old buffers are released and filled afresh. A change to the contents of
    // an uploaded mesh is not noticed.
    const GpuMesh& MeshFor(const std::shared_ptr<const Mesh>& mesh)
    {
        auto [it, inserted] = Meshes.try_emplace(mesh.get());
        GpuMesh& gpu = it->second;
        if (!inserted && gpu.Source.lock() == mesh)
            return gpu;
        if (!inserted)
            ReleaseMesh(gpu);
        gpu = GpuMesh{};
        gpu.Source = mesh;
        glGenVertexArrays(1, &gpu.Vao);
        glGenBuffers(3, gpu.Buffers);
        glBindVertexArray(gpu.Vao);
        glBindBuffer(GL_ARRAY_BUFFER, gpu.Buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->Positions.size() * sizeof(glm::vec3)),
                     mesh->Positions.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, gpu.Buffers[1]);
        // A copy, so that missing uvs can be filled with zeros up to one per position. With a
        // shorter buffer the draw would read past its end.
        std::vector<glm::vec2> uvs = mesh->Uvs;
        uvs.resize(mesh->Positions.size());
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uvs.size() * sizeof(glm::vec2)), uvs.data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        // The index buffer binding is stored in the vertex array, so it is made while the array is
        // bound and must stay until the array is unbound.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.Buffers[2]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(mesh->Indices.size() * sizeof(std::uint32_t)),
                     mesh->Indices.data(), GL_STATIC_DRAW);
        gpu.IndexCount = static_cast<GLsizei>(mesh->Indices.size());
        glBindVertexArray(0);
        return gpu;
    }

    // Links a variant when it is first asked for; an Id of 0 marks a slot not built yet. The clamp
    // keeps the index inside the four columns of Ui, which follow the order of FillMethod.
    const ShaderProgram& UiProgram(bool textured, FillMethod fill)
    {
        const int f = std::clamp(static_cast<int>(fill), 0, 3);
        ShaderProgram& program = Ui[textured ? 1 : 0][f];
        if (!program.Id())
            program = ShaderProgram("Ui", Shaders::UiVertex,
                                    Shaders::UiVariantHeader(textured, f) + Shaders::UiFragment);
        return program;
    }

    // The unit stays active afterwards, so a later plain glBindTexture acts on it too.
    static void BindTexture(int unit, GLuint texture)
    {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, texture);
    }

    // Compares what a video material shows now with what it showed at its last draw and logs the
    // difference. The picture counts as visible when its texture is uploaded and "_Fade" is below
    // 1. In headset mode the second eye finds the state the first eye left and logs nothing. With
    // the same texture, tag 240 followed by 241 is the same clip, while 240 followed by 3 is a new
    // one.
    void NoteVideoPicture(const Core::Material& material, bool uploaded)
    {
        const std::shared_ptr<Core::Texture> frame = uploaded ? material.GetTexture("_MainTex") : nullptr;
        const float fade = material.GetFloat("_Fade");
        const bool visible = frame && fade < 1.0f;
        VideoPicture& last = VideoPictures[&material];
        const double now = Core::Log::Context().RealTime;
        if (visible)
        {
            // A new clip: another texture, or the frame numbers starting over.
            const bool newClip = frame.get() != last.Frame || frame->ContentTag() < last.Tag;
            if (!last.Visible || newClip)
                Core::Log::Debug("video frame shown " + std::to_string(frame->ContentTag()) +
                                 (newClip ? " of a new clip" : " again"));
            last.Frame = frame.get();
            last.Tag = frame->ContentTag();
            last.ShownAt = now;
        }
        else if (last.Visible)
            Core::Log::Debug("video picture hidden after frame " + std::to_string(last.Tag) +
                             " shown at rt " + std::to_string(last.ShownAt) +
                             (frame ? " (faded to black)" : " (no picture)"));
        // Frame and Tag keep their values while the picture is hidden, so the same clip coming
        // back is logged as "again" and not as new.
        last.Visible = visible;
    }

    // Uses the video program when the material's shader is "Video" and Unlit for any other name. A
    // missing texture is no error: the video falls back to black and Unlit to white.
    void DrawMesh(TextureCache& textures, const MeshDraw& draw, const ViewSetup& view)
    {
        const Core::Material& material = *draw.Material;
        const glm::mat4& model = draw.Model;
        const glm::mat4 mvp = view.Projection * view.View * model;
        const Core::Color color = material.GetColor("_Color");
        const bool video = material.Shader() == "Video";
        if (video)
        {
            const GpuTexture* frame = textures.Get(material.GetTexture("_MainTex"));
            const bool yuv = frame && frame->Format == Core::PixelFormat::Yuv420p;
            // Uploaded as soon as it is set, so the blend toward it starts without a hitch.
            const GpuTexture* still = textures.Get(material.GetTexture("_BlurTex"));
            // The still shows only while "_Blend" is above 0; until then the program without
            // it draws the same picture without sampling it.
            const float blend = material.GetFloat("_Blend");
            const bool mixStill = blend > 0.0f;
            const ShaderProgram& program = Video[yuv ? 1 : 0][mixStill ? 1 : 0];
            program.Use();
            // Both formats have their first plane on unit 0; only a YUV frame needs the second
            // one, on unit 1.
            BindTexture(0, frame ? frame->Planes[0] : textures.Black());
            glUniform1i(program.Uniform("uPlaneY"), 0);
            if (yuv)
            {
                BindTexture(1, frame->Planes[1]);
                glUniform1i(program.Uniform("uPlaneUV"), 1);
            }
            if (mixStill)
            {
                BindTexture(3, still ? still->Planes[0] : textures.Black());
                glUniform1i(program.Uniform("uStill"), 3);
                // A YUV still would need its own conversion; stills are RGBA images.
                glUniform1i(program.Uniform("uHasStill"),
                            still && still->Format == Core::PixelFormat::Rgba8 ? 1 : 0);
                glUniform1f(program.Uniform("uBlend"), blend);
                glUniform1f(program.Uniform("uBlackAndWhite"), material.GetFloat("_BlackAndWhite"));
            }
            glUniform1f(program.Uniform("uFade"), material.GetFloat("_Fade"));
            NoteVideoPicture(material, frame != nullptr);
            glUniform4f(program.Uniform("uColor"), color.R, color.G, color.B, color.A);
            glUniformMatrix4fv(program.Uniform("uModelViewProjection"), 1, GL_FALSE, glm::value_ptr(mvp));
            // Every fragment of the video is opaque (alpha 1), so blending would only read the
            // target back to keep it.
            glDisable(GL_BLEND);
        }
        else
        {
            Unlit.Use();
            const GpuTexture* main = textures.Get(material.GetTexture("_MainTex"));
            // Unlit samples one RGBA texture. The first plane of a YUV texture holds brightness
            // alone, so white stands in for it.
            BindTexture(0, main && main->Format == Core::PixelFormat::Rgba8 ? main->Planes[0]
                                                                            : textures.White());
            glUniform1i(Unlit.Uniform("uMainTex"), 0);
            glUniform4f(Unlit.Uniform("uColor"), color.R, color.G, color.B, color.A);
            glUniformMatrix4fv(Unlit.Uniform("uModelViewProjection"), 1, GL_FALSE, glm::value_ptr(mvp));
        }
        const GpuMesh& gpu = MeshFor(draw.Geometry);
        glBindVertexArray(gpu.Vao);
        glDrawElements(GL_TRIANGLES, gpu.IndexCount, GL_UNSIGNED_INT, nullptr);
        // The meshes, particles and canvases that follow in this view expect blending to be on.
        if (video)
            glEnable(GL_BLEND);
        ++DrawCalls;
    }

    // Draws one effect as points from the shared particle buffer. The range must come from this
    // frame's PrepareFrame, since the buffer is refilled each frame.
    void DrawParticles(TextureCache& textures, const ParticleDraw& effect, VertexRange range,
                       const ViewSetup& view)
    {
        if (range.Count == 0)
            return;
        const GpuTexture* texture = textures.Get(effect.Texture);
        const bool hasTexture = texture && texture->Format == Core::PixelFormat::Rgba8;
        const ShaderProgram& program = Particles[hasTexture ? 1 : 0];
        program.Use();
        BindTexture(0, hasTexture ? texture->Planes[0] : textures.White());
        glUniform1i(program.Uniform("uMainTex"), 0);
        const Core::Color c = effect.Color;
        glUniform4f(program.Uniform("uColor"), c.R, c.G, c.B, c.A);
        const Core::Color e = effect.EndColor;
        glUniform4f(program.Uniform("uEndColor"), e.R, e.G, e.B, e.A);
        glUniform1f(program.Uniform("uSize"), effect.Size);
        glUniform1f(program.Uniform("uEndSizeScale"), effect.EndSizeScale);
        glUniform1f(program.Uniform("uPointScale"), view.PixelsPerUnit);
        const glm::mat4 vp = view.Projection * view.View;
        glUniformMatrix4fv(program.Uniform("uViewProjection"), 1, GL_FALSE, glm::value_ptr(vp));
        glBindVertexArray(ParticleVaos[Turn]);
        // The colours are added to the picture, so the result does not depend on the order of the
        // particles and they need no sorting. They are still hidden by nearer meshes, but write no
        // depth, so one particle never cuts a hole in another.
        glBlendFunc(GL_ONE, GL_ONE);
        glDepthMask(GL_FALSE);
        glDrawArrays(GL_POINTS, range.First, range.Count);
        glDepthMask(GL_TRUE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        ++DrawCalls;
    }

    // The common end of DrawImage and DrawText, which set uColor beforehand. Mode is 0 for images
    // and 1 for glyphs. Text passes no image and gets a full fill; uniforms that a variant lacks
    // resolve to -1 and are ignored.
    void DrawUi(const ShaderProgram& program, VertexRange range, const glm::mat4& mvp, GLuint texture,
                int mode, const OverlayImage* image)
    {
        program.Use();
        BindTexture(0, texture);
        glUniform1i(program.Uniform("uMainTex"), 0);
        glUniform1i(program.Uniform("uMode"), mode);
        glUniformMatrix4fv(program.Uniform("uModelViewProjection"), 1, GL_FALSE, glm::value_ptr(mvp));
        glUniform1f(program.Uniform("uFillAmount"), image ? image->FillAmount : 1.0f);
        glUniform1i(program.Uniform("uFillOrigin"), image ? image->FillOrigin : 0);
        glUniform1i(program.Uniform("uClockwise"), image && image->Clockwise ? 1 : 0);
        glBindVertexArray(UiVaos[Turn]);
        glDrawArrays(GL_TRIANGLES, range.First, range.Count);
        ++DrawCalls;
    }

    // Appends two triangles, six vertices in all, with no index buffer. v0 goes to the upper edge
    // because uvs count from the image's top row while the plane's y points up.
    void PushQuad(const Rect2& r, float u0, float v0, float u1, float v1)
    {
        // Corners: top-left, top-right, bottom-right, bottom-left (y up in the plane).
        UiVertex tl{r.XMin, r.YMax, u0, v0, 0, 0};
        UiVertex tr{r.XMax, r.YMax, u1, v0, 1, 0};
        UiVertex br{r.XMax, r.YMin, u1, v1, 1, 1};
        UiVertex bl{r.XMin, r.YMin, u0, v1, 0, 1};
        UiVertices.insert(UiVertices.end(), {tl, tr, br, tl, br, bl});
    }

    // Tells whether an image can leave any pixels. One that cannot gets an empty range and costs
    // no draw call. A FillAmount of 0 hides an image only if it has a fill method.
    static bool Shows(const OverlayImage& image)
    {
        if (image.Color.A <= 0.0f || image.Rect.Width() <= 0.0f || image.Rect.Height() <= 0.0f)
            return false;
        return image.Fill == FillMethod::None || image.FillAmount > 0.0f;
    }

    void DrawImage(TextureCache& textures, const OverlayImage& image, VertexRange range,
                   const ViewSetup& view)
    {
        const GpuTexture* sprite = textures.Get(image.Sprite);
        const bool rgba = sprite && sprite->Format == Core::PixelFormat::Rgba8;
        // A sprite that is missing or not RGBA selects the untextured variant.
        const ShaderProgram& program = UiProgram(rgba, image.Fill);
        // glUniform calls act on the program in use, so this must come before uColor is set,
        // although DrawUi calls Use again.
        program.Use();
        glUniform4f(program.Uniform("uColor"), image.Color.R, image.Color.G, image.Color.B, image.Color.A);
        DrawUi(program, range, view.Projection * view.View * image.LocalToWorld,
               rgba ? sprite->Planes[0] : textures.White(), 0, &image);
    }

    // Lays a text out once and reuses the result while its input stays the same. The key joins the
    // font's path, the text, the style and the size of the box; anything else that comes to affect
    // LayoutText must be added to it, or an outdated layout would be returned. Colour and position
    // are not in the key, as they do not move glyphs within the box.
    const TextLayout& LayoutFor(const OverlayText& text, const Font& font, std::uint64_t frame)
    {
        std::string key = font.Path();
        key += '\x1f';
        key += text.Text;
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "\x1f%g|%d|%d|%d|%g|%g|%g", text.Style.Size,
                      static_cast<int>(text.Style.Horizontal), static_cast<int>(text.Style.Vertical),
                      text.Style.Wrap ? 1 : 0, text.Style.LineSpacing, text.Rect.Width(), text.Rect.Height());
        key += buffer;
        auto it = Layouts.find(key);
        if (it == Layouts.end())
        {
            // With more than 512 layouts, a miss first drops those unused for over two frames: at
            // frame 100 one last used at 97 goes and one last used at 98 stays. Recent ones are
            // kept, so the map may stay above 512.
            if (Layouts.size() > 512)
                std::erase_if(Layouts,
                              [frame](const auto& entry) { return entry.second.LastFrame + 2 < frame; });
            it = Layouts
                     .emplace(key, CachedLayout{LayoutText(font, text.Text, text.Style, text.Rect.Width(),
                                                           text.Rect.Height()),
                                                frame})
                     .first;
        }
        it->second.LastFrame = frame;
        return it->second.Layout;
    }

    // Appends one quad per glyph; an empty or fully transparent text appends none. Atlas.Get may
    // restart the atlas midway, which PushElement detects by comparing generations.
    void PushText(const OverlayText& text, std::uint64_t frame)
    {
        if (text.Text.empty() || text.Color.A <= 0.0f)
            return;
        std::shared_ptr<Font> font = text.TextFont ? text.TextFont : Font::Default();
        const TextLayout& layout = LayoutFor(text, *font, frame);
        for (const PlacedGlyph& g : layout.Glyphs)
        {
            const AtlasGlyph& a = Atlas.Get(*font, g.GlyphIndex);
            // The layout measures y downward from the top of the box, while the plane's y points
            // up, so Y1 gives the lower edge. With YMax 50, a glyph from Y0 10 to Y1 30 covers y
            // 20 to 40.
            Rect2 r{text.Rect.XMin + g.X0, text.Rect.YMax - g.Y1, text.Rect.XMin + g.X1,
                    text.Rect.YMax - g.Y0};
            PushQuad(r, a.U0, a.V0, a.U1, a.V1);
        }
    }

    // All glyphs share the atlas texture, so a whole text is one draw call.
    void DrawText(const OverlayText& text, VertexRange range, const ViewSetup& view)
    {
        const ShaderProgram& program = UiProgram(true, FillMethod::None);
        program.Use();
        glUniform4f(program.Uniform("uColor"), text.Color.R, text.Color.G, text.Color.B, text.Color.A);
        DrawUi(program, range, view.Projection * view.View * text.LocalToWorld, AtlasTexture, 1, nullptr);
    }
};

// Draws in the order given, so later elements cover earlier ones. Ranges are found by the
// element's address, so the list must be the one PrepareFrame saw, with its elements not moved
// since.
void GlesSubmitter::DrawElements(const std::vector<const OverlayCanvas*>& canvases, const ViewSetup& view)
{
    for (const OverlayCanvas* canvas : canvases)
        for (const OverlayElement& element : canvas->Elements)
        {
            const auto range = UiRanges.find(&element);
            if (range == UiRanges.end() || range->second.Count == 0)
                continue;
            if (element.Type == OverlayElement::Kind::Image)
                DrawImage(_textures, element.Image, range->second, view);
            else
                DrawText(element.Text, range->second, view);
        }
}

// Adds an element's vertices and records their range. Returns false when the atlas restarted
// meanwhile, because quads pushed earlier may then hold uvs of glyphs that have lost their place.
bool GlesSubmitter::PushElement(const OverlayElement& element, std::uint64_t frame)
{
    auto [range, added] = UiRanges.try_emplace(&element);
    if (!added)
        return true; // drawn in the other eye too: the same vertices
    const auto first = UiVertices.size();
    const std::uint64_t generation = Atlas.Generation();
    if (element.Type == OverlayElement::Kind::Image)
    {
        if (Shows(element.Image))
        {
            // Uploaded here, before the frame draws, so no upload waits on drawing in flight.
            _textures.Get(element.Image.Sprite);
            const OverlayImage& image = element.Image;
            PushQuad(image.Rect, image.SpriteUv.XMin, image.SpriteUv.YMin, image.SpriteUv.XMax,
                     image.SpriteUv.YMax);
        }
    }
    else
        PushText(element.Text, frame);
    // Measured from the growth of the vertex list, so an element that pushed nothing gets a Count
    // of 0. An image followed by a text of three glyphs gives {0, 6} and {6, 18}.
    range->second = {static_cast<GLint>(first), static_cast<GLsizei>(UiVertices.size() - first)};
    return Atlas.Generation() == generation;
}

// Every UI quad and particle of a frame goes into one vertex buffer of each kind, written once
// before the first draw, and each draw takes its range of it. Writing a buffer once per draw
// (as each element and effect did, in each eye) makes a software GL such as llvmpipe finish
// every draw already queued before it can overwrite the buffer: a frame then rasterised in
// one pass per element. The glyphs and sprites are uploaded here too, before any draw.
void GlesSubmitter::PrepareFrame(const FrameDrawList& list)
{
    // Comes before every write and draw of the frame, since both pick their buffers by Turn.
    Turn ^= 1;
    // Twice at most: if the glyph atlas started over while the frame's text was laid out, the
    // glyphs placed before it moved; laying it all out again places them in the new atlas.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // Both must be emptied for a second attempt: PushElement skips elements it already knows,
        // which would keep their old uvs.
        UiVertices.clear();
        UiRanges.clear();
        bool atlasKept = true;
        // PushElement stands to the left of && so that it runs for every element; the other way
        // round, one restart would leave all later elements without vertices.
        auto push = [&](const std::vector<const OverlayCanvas*>& canvases)
        {
            for (const OverlayCanvas* canvas : canvases)
                for (const OverlayElement& element : canvas->Elements)
                    atlasKept = PushElement(element, list.Frame) && atlasKept;
        };
        // Without a camera DrawView only clears, so the views' canvases need no vertices. Screen
        // canvases are drawn either way.
        if (list.HasCamera)
            for (const ViewPass& pass : list.Views)
                push(pass.Canvases);
        push(list.ScreenCanvases);
        if (atlasKept)
            break;
    }
    AtlasTexture = Atlas.Texture(); // its mipmaps made once the frame's glyphs are in
    glBindBuffer(GL_ARRAY_BUFFER, UiBuffers[Turn]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(UiVertices.size() * sizeof(UiVertex)),
                 UiVertices.empty() ? nullptr : UiVertices.data(), GL_STREAM_DRAW);

    ParticlePoints.clear();
    ParticleRanges.clear();
    if (list.HasCamera)
        for (const ParticleDraw& effect : list.Particles)
        {
            // Every effect gets a range, an empty one too, because DrawView pairs ranges with
            // effects by index. Effects of 100 and 50 points give {0, 100} and {100, 50}.
            ParticleRanges.push_back(
                {static_cast<GLint>(ParticlePoints.size()), static_cast<GLsizei>(effect.Points.size())});
            ParticlePoints.insert(ParticlePoints.end(), effect.Points.begin(), effect.Points.end());
            _textures.Get(effect.Texture);
        }
    glBindBuffer(GL_ARRAY_BUFFER, ParticleBuffers[Turn]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(ParticlePoints.size() * sizeof(glm::vec4)),
                 ParticlePoints.empty() ? nullptr : ParticlePoints.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Draws meshes first, then particles, then the view's canvases, so that the later ones are tested
// against the depth of the meshes. Submit passes false for clear in headset mode, where it has
// already cleared both eyes at once.
void GlesSubmitter::DrawView(const FrameDrawList& list, const ViewPass& pass, RenderTarget& target, int x,
                             bool clear)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target.Framebuffer);
    glViewport(x, 0, pass.Width, pass.Height);
    if (clear)
    {
        glClearColor(list.Clear.R, list.Clear.G, list.Clear.B, 1.0f);
        // glClear ignores the viewport; the scissor is what limits it to this view's rectangle.
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, 0, pass.Width, pass.Height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    if (!list.HasCamera)
        return;
    const ViewSetup& view = pass.Setup;
    // Both sides of a triangle are drawn, so the video sphere shows from the inside whichever way
    // its triangles wind.
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    // Equal depth passes, so of two surfaces at the same depth the one drawn later covers the
    // other.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const MeshDraw& mesh : list.Meshes)
        DrawMesh(_textures, mesh, view);
    for (std::size_t i = 0; i < list.Particles.size(); ++i)
        DrawParticles(_textures, list.Particles[i], ParticleRanges[i], view);
    // Canvases: depth test on (a mesh in front hides them), no depth writes.
    glDepthMask(GL_FALSE);
    DrawElements(pass.Canvases, view);
    // glClear obeys the depth mask, so with writes left off the next frame could not clear its
    // depth.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(0);
}

// Renders the list into Output and returns the number of draw calls. The list must hold at least
// one view, and two in headset mode, because they are taken without a check. Framebuffer 0 is
// bound on return.
int GlesSubmitter::Submit(const FrameDrawList& list)
{
    const int width = list.Width;
    const int height = list.Height;
    DrawCalls = 0;
    Output.Ensure(width, height);
    // Runs on frames 0, 120, 240 and so on, before this frame takes anything from the cache.
    if (list.Frame % 120 == 0)
        _textures.Sweep();
    PrepareFrame(list);

    if (list.Headset)
    {
        // Both eyes are placed by the width of the first view, so the two views must be equally
        // wide.
        const int eyeWidth = list.Views.front().Width;
        // Both eyes into one target, cleared whole, then both through the lens: the GL runs
        // two passes over the frame instead of one per eye and per lens.
        Eyes.Ensure(2 * eyeWidth, height);
        glBindFramebuffer(GL_FRAMEBUFFER, Eyes.Framebuffer);
        glViewport(0, 0, Eyes.Width, Eyes.Height);
        glClearColor(list.Clear.R, list.Clear.G, list.Clear.B, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int eye = 0; eye < 2; ++eye)
            DrawView(list, list.Views[static_cast<std::size_t>(eye)], Eyes, eye * eyeWidth, false);
        const LensParameters& lens = list.Lens;
        glBindFramebuffer(GL_FRAMEBUFFER, Output.Framebuffer);
        // The views leave blending on; the lens picture has to replace what Output still holds
        // from the frame before, not mix with it.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        Distortion.Use();
        BindTexture(0, Eyes.Color);
        glUniform1i(Distortion.Uniform("uEye"), 0);
        glUniform1f(Distortion.Uniform("uK1"), lens.K1);
        glUniform1f(Distortion.Uniform("uK2"), lens.K2);
        glUniform1f(Distortion.Uniform("uAspect"), static_cast<float>(eyeWidth) / static_cast<float>(height));
        glUniform1f(Distortion.Uniform("uEyeWidth"), static_cast<float>(eyeWidth));
        glBindVertexArray(EmptyVao);
        for (int eye = 0; eye < 2; ++eye)
        {
            // The viewport places the pass in its half of Output, and uEyeOffset gives the shader
            // the start of the same half in Eyes: 0 and 960 for eyes 960 wide.
            glViewport(eye * eyeWidth, 0, eyeWidth, height);
            glUniform1f(Distortion.Uniform("uEyeOffset"), static_cast<float>(eye * eyeWidth));
            glDrawArrays(GL_TRIANGLES, 0, 3);
            ++DrawCalls;
        }
        // With a width of 1921 and eyes of 960, the passes cover columns 0 to 1919. Column 1920,
        // at the right edge, is reached by neither, so it is cleared here.
        if (width % 2 == 1)
        {
            // The odd column between the eyes stays black.
            glEnable(GL_SCISSOR_TEST);
            glScissor(width - 1, 0, 1, height);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
    }
    else
        DrawView(list, list.Views.front(), Output, 0, true);
    // Comes after the lens pass, so screen canvases are not bent in headset mode.
    DrawScreenCanvases(list);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A GL error here is logged and not thrown, so rendering goes on with the next frame.
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        Core::Log::Error("GL error " + std::to_string(error) + " while rendering frame " +
                         std::to_string(list.Frame + 1));
    return DrawCalls;
}

void GlesSubmitter::DrawScreenCanvases(const FrameDrawList& list)
{
    if (list.ScreenCanvases.empty())
        return;
    // In headset mode Output may have been left with blending off by the lens pass, so the whole
    // state is set again here.
    glBindFramebuffer(GL_FRAMEBUFFER, Output.Framebuffer);
    glViewport(0, 0, list.Width, list.Height);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The view matrix stays the identity and the projection maps window pixels directly: in a
    // window 800 wide, x 400 lands in the middle. Without a depth test, drawing order alone
    // decides what is on top.
    ViewSetup screen;
    screen.Projection =
        glm::ortho(0.0f, static_cast<float>(list.Width), 0.0f, static_cast<float>(list.Height), -1.0f, 1.0f);
    DrawElements(list.ScreenCanvases, screen);
}

// Stretches the last frame over the given size without keeping its proportions. Does nothing
// before the first Submit or for an empty window. The given framebuffer stays bound for whatever
// the caller draws next.
void GlesSubmitter::Present(unsigned framebuffer, int width, int height)
{
    if (!Output.Framebuffer || width <= 0 || height <= 0)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Output.Framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glBlitFramebuffer(0, 0, Output.Width, Output.Height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

// Returns the last frame as RGBA with the top row first, or an unfilled Image before the first
// Submit. Reading into memory waits until the GL has finished drawing.
Image GlesSubmitter::ReadPixels()
{
    Image image;
    if (!Output.Framebuffer)
        return image;
    image.Width = Output.Width;
    image.Height = Output.Height;
    const std::size_t row = static_cast<std::size_t>(image.Width) * 4;
    std::vector<std::uint8_t> bottomUp(row * static_cast<std::size_t>(image.Height));
    glBindFramebuffer(GL_FRAMEBUFFER, Output.Framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, image.Width, image.Height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    image.Rgba.resize(bottomUp.size());
    // GL delivers the bottom row first, so the rows are copied in reverse: with a height of 3, row
    // 0 comes from source row 2.
    for (int y = 0; y < image.Height; ++y)
        std::memcpy(image.Rgba.data() + static_cast<std::size_t>(y) * row,
                    bottomUp.data() + static_cast<std::size_t>(image.Height - 1 - y) * row, row);
    return image;
}

} // namespace

// Needs a current GL context. The setup calls in the constructor do not check for errors
// themselves, so one check follows them; if it throws, the unique_ptr destroys the submitter.
std::unique_ptr<IRenderSubmitter> MakeGlesSubmitter()
{
    auto submitter = std::make_unique<GlesSubmitter>();
    CheckGl("renderer setup");
    return submitter;
}

} // namespace Engine::Render
