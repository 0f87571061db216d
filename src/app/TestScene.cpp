/*
 * Builds a scene that needs no asset files: a camera, a video sphere, a panel and a particle
 * effect. The clip's frames are drawn once at setup as YUV planes, and TestClipPlayer then only
 * points the sphere's texture at the frame due. TestPanel works out its fill and the gaze hit in
 * Update, and Collect turns that state into overlay elements for the renderer. Setup has to run
 * before the clip player's first Update, and Attach before the panel can be drawn.
 */
#include "app/TestScene.h"

#include "engine/core/Log.h"
#include "engine/render/Components.h"
#include "engine/render/DrawList.h"
#include "engine/render/Equirect.h"
#include "engine/render/View.h"

#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cmath>
#include <vector>

namespace App
{

using namespace Engine;

namespace
{

// One colour in 8-bit limited range: Y runs from 16 to 235, U and V from 16 to 240 with 128 as
// neutral.
struct Yuv
{
    std::uint8_t Y, U, V;
};

// Converts with the BT.709 weights and expects channels from 0 to 1. White has luma 1 and no
// colour difference, so it gives Y 235, U 128, V 128.
Yuv FromRgb(float r, float g, float b)
{
    const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    // Rounds and clamps before the cast, since a value outside 0 to 255 would wrap around in a
    // byte.
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    // The divisors are twice (1 - 0.0722) and twice (1 - 0.2126), which brings each difference
    // into -0.5 to 0.5. Pure blue gives 128 + 224 * 0.5 = 240 for U.
    return {byte(16 + 219 * luma), byte(128 + 224 * (b - luma) / 1.8556f), byte(128 + 224 * (r - luma) / 1.5748f)};
}

// One frame of the test clip as YUV 4:2:0 planes in one block.
std::shared_ptr<std::uint8_t[]> MakeFrame(int width, int height, int index, int count)
{
    // Width and height must be even, because the loops write blocks of 2x2 pixels and the chroma
    // planes are half as large each way. At 1024x512 that is 524288 bytes of Y and 131072 each of
    // U and V.
    const std::size_t sizeY = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t sizeC = sizeY / 4;
    std::shared_ptr<std::uint8_t[]> data(new std::uint8_t[sizeY + 2 * sizeC]);
    std::uint8_t* py = data.get();
    std::uint8_t* pu = py + sizeY;
    std::uint8_t* pv = pu + sizeC;
    // A colour per quarter: ahead warm orange, right teal, behind violet, left olive.
    const std::array<std::array<float, 3>, 4> quarters = {{{0.85f, 0.45f, 0.2f},
                                                           {0.15f, 0.6f, 0.6f},
                                                           {0.45f, 0.25f, 0.7f},
                                                           {0.5f, 0.55f, 0.15f}}};
    // Divided by the count and not by count - 1, so the step from the last frame back to the first
    // equals the others: with 24 frames, 15 degrees each.
    const float markerU = static_cast<float>(index) / static_cast<float>(count);
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2)
        {
            // x + 1 is the middle of the two-pixel block, so u and v lie strictly between 0 and 1.
            const float u = (static_cast<float>(x) + 1.0f) / static_cast<float>(width);
            const float v = (static_cast<float>(y) + 1.0f) / static_cast<float>(height);
            const float yaw = (u - 0.5f) * 360.0f;
            // The 45 degrees centre each quarter on its direction, and the 360 keep the value
            // positive for the remainder. Yaw 0 gives 405 / 90, floor 4, quarter 0 (ahead); yaw
            // -90 gives 315 / 90, floor 3, quarter 3 (left).
            const int quarter = static_cast<int>(std::floor((yaw + 45.0f + 360.0f) / 90.0f)) % 4;
            auto c = quarters[static_cast<std::size_t>(quarter)];
            // Darker towards the poles, a grid every 15 degrees, a bright moving marker on the horizon.
            const float shade = 0.35f + 0.65f * std::cos((v - 0.5f) * 3.14159f);
            // 24 cells around and 12 from pole to pole are both 15 degrees; the lines take up 3%
            // and 5% of a cell.
            const bool grid = std::fmod(u * 24.0f, 1.0f) < 0.03f || std::fmod(v * 12.0f, 1.0f) < 0.05f;
            const bool marker = std::abs(u - markerU) < 0.01f && std::abs(v - 0.5f) < 0.05f;
            // The marker wins over the grid and the grid over the quarter's colour. Only the
            // quarters are shaded, from full at the horizon down to 0.35 at the poles.
            Yuv p = marker ? FromRgb(1, 1, 1) : grid ? FromRgb(0.1f, 0.1f, 0.1f) : FromRgb(c[0] * shade, c[1] * shade, c[2] * shade);
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    py[static_cast<std::size_t>(y + dy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x + dx)] = p.Y;
            // Chroma has one sample per block, so both coordinates and the row length are halved.
            const std::size_t c2 = static_cast<std::size_t>(y / 2) * static_cast<std::size_t>(width / 2) + static_cast<std::size_t>(x / 2);
            pu[c2] = p.U;
            pv[c2] = p.V;
        }
    return data;
}

// Loops pre-made frames into the sphere's texture as a decoder would (one new version per
// clip frame, no conversion on the way).
class TestClipPlayer : public Core::Component
{
public:
    // Call once, before the first Update, with at least one frame: Update takes a remainder by the
    // number of frames.
    void Setup(std::shared_ptr<Core::Material> material, int width, int height, int frames)
    {
        _width = width;
        _height = height;
        // All frames stay in memory; 24 of them at 1024x512 take 18 MiB.
        for (int i = 0; i < frames; ++i)
            _frames.push_back(MakeFrame(width, height, i, frames));
        _texture = std::make_shared<Core::Texture>(width, height, Core::PixelFormat::Yuv420p);
        material->SetTexture("_MainTex", _texture);
        // Gives the texture its pixels before the first Update.
        Show(0);
    }

    void Update() override
    {
        _time += World().Clock().DeltaTime();
        // The clip plays at 24 frames per second of game time whatever the update rate: at 1.5 s
        // it is step 36, which is frame 12 of 24.
        const auto frame = static_cast<std::size_t>(std::floor(_time * 24.0)) % _frames.size();
        if (frame != _shown)
            Show(frame);
    }

private:
    void Show(std::size_t index)
    {
        const auto& data = _frames[index];
        const std::size_t sizeY = static_cast<std::size_t>(_width) * static_cast<std::size_t>(_height);
        std::array<Core::TexturePlane, 3> planes{};
        // Each plane's row length equals its width, since MakeFrame packs the rows without
        // padding.
        planes[0] = {_width, _height, _width, data.get()};
        planes[1] = {_width / 2, _height / 2, _width / 2, data.get() + sizeY};
        planes[2] = {_width / 2, _height / 2, _width / 2, data.get() + sizeY + sizeY / 4};
        // The pointer handed over shares ownership of the frame's block, so the pixels stay alive
        // for as long as a holder keeps it.
        _texture->SetPixels(std::shared_ptr<const void>(data, data.get()), planes, _width, _height,
                            Core::PixelFormat::Yuv420p, static_cast<std::int64_t>(index));
        _shown = index;
    }

    int _width = 0, _height = 0;
    std::vector<std::shared_ptr<std::uint8_t[]>> _frames;
    std::shared_ptr<Core::Texture> _texture;
    // Matches no frame index until Show has run.
    std::size_t _shown = ~std::size_t{0};
    double _time = 0.0;
};

// The scene's world-space panel: a Slovak text, a radial fill, a gaze button and the cursor.
class TestPanel : public Core::Component, public Render::IOverlaySource
{
public:
    // The renderer gets a plain pointer to this component, so it must outlive the panel; OnDestroy
    // takes the pointer back.
    void Attach(Render::Renderer& renderer)
    {
        _renderer = &renderer;
        renderer.AddOverlaySource(this);
    }
    void OnDestroy() override
    {
        if (_renderer)
            _renderer->RemoveOverlaySource(this);
    }

    void Update() override
    {
        // The fill sweeps once every four seconds of game time.
        _fill = static_cast<float>(std::fmod(World().Clock().Time(), 4.0) / 4.0);
        const Render::HeadTracking* tracking = World().FindService<Render::HeadTracking>();
        // Kept so that the log gets a line only when the state changes, not on every update.
        const bool wasHighlighted = _highlighted;
        _highlighted = false;
        if (tracking)
        {
            // The button's plane is the panel's plane; hit test in its local units.
            const Render::Ray gaze = tracking->GazeRay(World());
            const glm::mat4 toLocal = glm::inverse(PanelToWorld());
            // The origin is a point (w = 1) and moves with the panel; the direction (w = 0) must
            // ignore the translation.
            const glm::vec3 o = glm::vec3(toLocal * glm::vec4(gaze.Origin, 1));
            const glm::vec3 d = glm::vec3(toLocal * glm::vec4(gaze.Direction, 0));
            // A gaze almost parallel to the panel has no usable crossing point, and the division
            // below would blow up.
            if (std::abs(d.z) > 1e-6f)
            {
                // Solves o.z + t * d.z = 0: with o.z = -1000 and d.z = 500, t is 2. A negative t
                // is a crossing behind the viewer and does not count.
                const float t = -o.z / d.z;
                const glm::vec3 p = o + d * t;
                _highlighted = t > 0 && p.x >= ButtonRect.XMin && p.x <= ButtonRect.XMax && p.y >= ButtonRect.YMin &&
                               p.y <= ButtonRect.YMax;
            }
        }
        if (_highlighted != wasHighlighted)
            Core::Log::Info(_highlighted ? "Test button highlighted" : "Test button normal");
    }

    void Collect(const Core::World& world, Render::DrawList& list) override
    {
        // The panel stays registered while it is disabled, so it has to hold itself back here.
        if (!IsActiveAndEnabled())
            return;
        const glm::mat4 panel = PanelToWorld();
        auto& canvas = list.AddCanvas(glm::vec3(panel[3]));
        // Returns a pointer to the element just added, for setting its fill. Use it before adding
        // the next element, which may move the stored ones.
        auto image = [&](Render::Rect2 rect, Core::Color colour) {
            Render::OverlayElement e;
            e.Type = Render::OverlayElement::Kind::Image;
            e.Image.LocalToWorld = panel;
            e.Image.Rect = rect;
            e.Image.Color = colour;
            canvas.Elements.push_back(e);
            return &canvas.Elements.back().Image;
        };
        auto text = [&](Render::Rect2 rect, const char* s, float size, Render::HorizontalAlignment h) {
            Render::OverlayElement e;
            e.Type = Render::OverlayElement::Kind::Text;
            e.Text.LocalToWorld = panel;
            e.Text.Rect = rect;
            e.Text.Text = s;
            e.Text.Style.Size = size;
            e.Text.Style.Horizontal = h;
            e.Text.Style.Vertical = Render::VerticalAlignment::Middle;
            e.Text.Color = Core::Color::White();
            canvas.Elements.push_back(e);
        };
        image({-520, -260, 520, 260}, {0.05f, 0.06f, 0.1f, 0.78f});
        text({-490, 60, 490, 240}, "Vitajte v príbehu!\nČo ďalej? Ľúbiť, žiť, ťahať ôsmy kôň.", 46,
             Render::HorizontalAlignment::Center);
        text({-490, -10, 490, 60}, "ľ š č ť ž ý á í é ô ň ú ä", 40, Render::HorizontalAlignment::Center);
        // A countdown ring: the track, then the filled part.
        image({-460, -230, -260, -30}, {1, 1, 1, 0.15f});
        auto* ring = image({-460, -230, -260, -30}, {0.98f, 0.75f, 0.2f, 1});
        ring->Fill = Render::FillMethod::Radial360;
        ring->FillOrigin = 2;
        ring->FillAmount = _fill;
        // Shares `_fill` with the ring: five seconds in, the remainder is 1 of 4 seconds, so both
        // are a quarter full and the bar covers 165 of its 660 units.
        auto* bar = image({-200, -150, 460, -110}, {0.3f, 0.8f, 0.4f, 1});
        bar->Fill = Render::FillMethod::Horizontal;
        bar->FillAmount = _fill;
        image(ButtonRect, _highlighted ? Core::Color{0.95f, 0.8f, 0.25f, 1} : Core::Color{0.25f, 0.35f, 0.6f, 1});
        text(ButtonRect, _highlighted ? "Áno — vybrané" : "Pozri sem", 34, Render::HorizontalAlignment::Center);

        // The gaze cursor: a small dot 1.5 m along the gaze, facing the viewer.
        if (const auto* tracking = world.FindService<Render::HeadTracking>())
        {
            const Render::Ray gaze = tracking->GazeRay(world);
            const Render::Camera* camera = Render::HeadTracking::MainCamera(world);
            // Without a main camera the cursor keeps the identity rotation, as glm's quaternion
            // takes w first.
            const glm::quat rotation = camera ? tracking->ViewRotation(*camera) : glm::quat(1, 0, 0, 0);
            // Applied right to left: scale, turn, then move. One unit is 1 mm here, so the dot is
            // 16 mm across.
            const glm::mat4 cursorToWorld = glm::translate(glm::mat4(1.0f), gaze.Origin + gaze.Direction * 1.5f) *
                                            glm::mat4_cast(rotation) * glm::scale(glm::mat4(1.0f), glm::vec3(0.001f));
            auto& cursor = list.AddCanvas(gaze.Origin + gaze.Direction * 1.5f);
            Render::OverlayElement e;
            e.Type = Render::OverlayElement::Kind::Image;
            e.Image.LocalToWorld = cursorToWorld;
            e.Image.Rect = {-8, -8, 8, 8};
            e.Image.Color = _highlighted ? Core::Color{1, 0.85f, 0.3f, 1} : Core::Color::White();
            e.Image.Fill = Render::FillMethod::Radial360;
            e.Image.FillAmount = 1.0f;
            cursor.Elements.push_back(e);
        }
    }

    // 1 canvas unit = 1.8 mm: the panel is about 1.9 m wide, 2.5 m ahead, a little below the eyes.
    glm::mat4 PanelToWorld() const
    {
        // The scale comes first, so it shrinks only the canvas units and leaves the object's
        // position in metres.
        return Transform().LocalToWorld() * glm::scale(glm::mat4(1.0f), glm::vec3(0.0018f));
    }

    // In canvas units, used for the hit test and for drawing alike, so the area that reacts is the
    // one shown: 0.72 m by 0.126 m.
    static constexpr Render::Rect2 ButtonRect{-200, -240, 200, -170};

private:
    Render::Renderer* _renderer = nullptr;
    // Runs from 0 up to, but not including, 1.
    float _fill = 0.0f;
    bool _highlighted = false;
};

} // namespace

Core::Scene& BuildTestScene(Core::World& world, Render::Renderer& renderer, const TestSceneOptions& options)
{
    Core::Scene& scene = world.CreateScene("TestScene");
    scene.CreateObject("Player").AddComponent<Render::Camera>();

    auto& sphereObject = scene.CreateObject("VideoSphere");
    auto& sphere = sphereObject.AddComponent<Render::VideoSphere>();
    // At least one frame is made even when the options ask for none, which keeps the remainder in
    // Update defined.
    sphereObject.AddComponent<TestClipPlayer>().Setup(sphere.Material(), options.VideoWidth, options.VideoHeight,
                                                      std::max(1, options.VideoFrames));

    auto& panelObject = scene.CreateObject("Panel");
    panelObject.Transform().SetLocalPosition({0.0f, -0.45f, 2.5f});
    panelObject.Transform().SetLocalEulerAngles({-8.0f, 0.0f, 0.0f}); // tilted up toward the eyes
    // Without Attach the panel would still update and log, but the renderer would never ask it for
    // elements.
    panelObject.AddComponent<TestPanel>().Attach(renderer);

    auto& sparks = scene.CreateObject("Sparks");
    sparks.Transform().SetLocalPosition({0.9f, 0.1f, 2.2f});
    auto& effect = sparks.AddComponent<Render::ParticleEffect>();
    effect.SetColor({1.0f, 0.8f, 0.4f, 0.8f});
    effect.SetRate(40);
    effect.Play();
    Core::Log::Info("Test scene loaded");
    return scene;
}

} // namespace App
