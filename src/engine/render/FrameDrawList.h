#pragma once
// One frame as the renderer will draw it, with no GL in it: what the collecting half
// (DrawCollector) reads from the scenes and the overlay sources, and the submitting half
// (IRenderSubmitter) turns into pictures. Meshes and particles are in the order they are
// drawn (the video sphere first, as authored); each view holds its world-space canvases
// already in the order they are drawn from that eye.
#include "engine/core/Color.h"
#include "engine/core/Material.h"
#include "engine/render/DrawList.h"
#include "engine/render/Mesh.h"
#include "engine/render/View.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace Engine::Render
{

struct ViewSetup
{
    glm::mat4 View{1.0f};
    glm::mat4 Projection{1.0f};
    glm::vec3 Eye{0.0f};
    float PixelsPerUnit = 1.0f; // at distance 1, for point sizes
};

struct MeshDraw
{
    std::shared_ptr<const Mesh> Geometry;
    const Core::Material* Material = nullptr; // lives as long as its renderer, at least the frame
    glm::mat4 Model{1.0f};                    // local to world, the video sphere's radius included
};

struct ParticleDraw
{
    std::vector<glm::vec4> Points; // world position and age as a fraction of the lifetime
    std::shared_ptr<Core::Texture> Texture;
    Core::Color Color = Core::Color::White();
    Core::Color EndColor = Core::Color::White(); // multiplies Color at the end of a life
    float Size = 0.05f;
    float EndSizeScale = 1.0f; // multiplies Size at the end of a life
};

// One camera view into a rectangle of its target: the whole output in phone mode, one eye
// (left column first) in headset mode.
struct ViewPass
{
    ViewSetup Setup;
    int Width = 0;
    int Height = 0;
    std::vector<const OverlayCanvas*> Canvases; // world-space, in drawing order for this eye
};

struct FrameDrawList
{
    FrameDrawList() = default;
    // Views point into Overlays: moving keeps the canvases where they are, copying would not.
    FrameDrawList(FrameDrawList&&) = default;
    FrameDrawList& operator=(FrameDrawList&&) = default;
    FrameDrawList(const FrameDrawList&) = delete;
    FrameDrawList& operator=(const FrameDrawList&) = delete;

    int Width = 0;
    int Height = 0;
    std::uint64_t Frame = 0; // the renderer's frame number
    Core::Color Clear = Core::Color::Black();
    bool HasCamera = false; // none: the views are only cleared
    bool Headset = false;   // two eye views, bent by the lens
    LensParameters Lens;
    std::vector<MeshDraw> Meshes;
    std::vector<ParticleDraw> Particles;
    std::vector<ViewPass> Views;
    DrawList Overlays; // owns the canvases the views and ScreenCanvases point to
    std::vector<const OverlayCanvas*> ScreenCanvases; // on top of the finished frame, in sorting order
};

} // namespace Engine::Render
