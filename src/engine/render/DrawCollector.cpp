/*
 * Builds everything the renderer needs for one frame from the current state of the world.
 * CollectFrame lets the overlay sources fill the list first, then reads camera, head tracking and
 * stereo state, gathers meshes and particles once, and makes one view pass per eye. The canvas
 * lists are plain pointers into list.Overlays, so its canvases must stay in place while the passes
 * are in use. Materials are also handed over as plain pointers and have to outlive that use.
 */
#include "engine/render/DrawCollector.h"

#include "engine/core/World.h"
#include "engine/render/Components.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace Engine::Render
{

namespace
{
ViewSetup MakeView(const Camera& camera, const HeadTracking* tracking, float eyeOffset, int width, int height)
{
    ViewSetup setup;
    const glm::quat rotation = tracking ? tracking->ViewRotation(camera) : camera.Transform().Rotation();
    // The offset runs along the view's own right axis, so the eyes stay level with the head when
    // it turns or tilts.
    setup.Eye = camera.Transform().Position() + rotation * glm::vec3(eyeOffset, 0.0f, 0.0f);
    const glm::mat4 eyeToWorld = glm::translate(glm::mat4(1.0f), setup.Eye) * glm::mat4_cast(rotation);
    // The engine looks down +Z; GL's eye space looks down -Z.
    setup.View = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f)) * glm::inverse(eyeToWorld);
    // The tangent of half the angle is 0 at 0 degrees and has no finite value at 180, and both the
    // projection and PixelsPerUnit depend on it.
    const float fov = glm::radians(std::clamp(camera.FieldOfView(), 1.0f, 179.0f));
    const float aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
    // A near plane of 0 would break the perspective depth, so it is raised to 0.0001, and far is
    // kept at least 0.001 beyond the authored near.
    setup.Projection = glm::perspective(fov, aspect, std::max(camera.NearClip(), 1e-4f),
                                        std::max(camera.FarClip(), camera.NearClip() + 1e-3f));
    // Pixels that one unit covers at distance 1. With height 1000 and 90 degrees that is 500 /
    // tan(45) = 500; at distance 2 it would be half.
    setup.PixelsPerUnit = static_cast<float>(height) * 0.5f / std::tan(fov * 0.5f);
    return setup;
}

void CollectMeshes(const Core::World& world, FrameDrawList& list)
{
    for (Core::Scene* scene : world.Scenes())
        for (MeshRenderer* renderer : scene->FindComponents<MeshRenderer>())
        {
            if (!renderer->IsActiveAndEnabled())
                continue;
            const std::shared_ptr<const Mesh>& mesh = renderer->GetMesh();
            if (!mesh || mesh->Indices.empty())
                continue;
            MeshDraw draw{mesh, renderer->Material().get(), renderer->Transform().LocalToWorld()};
            if (auto* sphere = dynamic_cast<const VideoSphere*>(renderer))
                draw.Model = draw.Model * glm::scale(glm::mat4(1.0f), glm::vec3(sphere->Radius()));
            list.Meshes.push_back(std::move(draw));
        }
}

void CollectParticles(const Core::World& world, FrameDrawList& list)
{
    for (Core::Scene* scene : world.Scenes())
        for (ParticleEffect* effect : scene->FindComponents<ParticleEffect>())
        {
            if (!effect->IsActiveAndEnabled() || effect->Particles().empty())
                continue;
            ParticleDraw draw;
            draw.Points.reserve(effect->Particles().size());
            // Each point carries its position and its life from 0 to 1; age 0.3 of a 1.5 s
            // lifetime gives 0.2. Colour and size go along once per effect as start and end
            // values.
            for (const auto& p : effect->Particles())
                draw.Points.emplace_back(p.Position, std::clamp(p.Age / p.Lifetime, 0.0f, 1.0f));
            draw.Texture = effect->Texture();
            draw.Color = effect->Color();
            draw.EndColor = effect->EndColor();
            draw.Size = effect->Size();
            draw.EndSizeScale = effect->EndSizeScale();
            list.Particles.push_back(std::move(draw));
        }
}

// Canvases in sorting order, and far to near within one order. A canvas's position is one
// point of it, so a gaze cursor resting on a panel needs a higher order to be drawn over it.
std::vector<const OverlayCanvas*> WorldCanvasesFrom(const DrawList& overlays, const glm::vec3& eye)
{
    std::vector<const OverlayCanvas*> canvases;
    for (const OverlayCanvas& c : overlays.Canvases)
        if (!c.Screen)
            canvases.push_back(&c);
    // The stable sort keeps canvases with equal order and distance in the order they were
    // collected, so they do not trade places from frame to frame.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [&](const OverlayCanvas* a, const OverlayCanvas* b)
                     {
                         if (a->SortingOrder != b->SortingOrder)
                             return a->SortingOrder < b->SortingOrder;
                         return glm::distance(a->Position, eye) > glm::distance(b->Position, eye);
                     });
    return canvases;
}

std::vector<const OverlayCanvas*> ScreenCanvasesOf(const DrawList& overlays)
{
    std::vector<const OverlayCanvas*> canvases;
    for (const OverlayCanvas& c : overlays.Canvases)
        if (c.Screen)
            canvases.push_back(&c);
    // Screen canvases have no depth to compare, so ties keep the order in which the sources added
    // them.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const OverlayCanvas* a, const OverlayCanvas* b)
                     { return a->SortingOrder < b->SortingOrder; });
    return canvases;
}
} // namespace

FrameDrawList CollectFrame(const Core::World& world, const std::vector<IOverlaySource*>& sources, int width,
                           int height, std::uint64_t frame)
{
    FrameDrawList list;
    list.Width = width;
    list.Height = height;
    list.Frame = frame;
    // All sources have to finish before any canvas list is built, since those lists point at the
    // canvases added here.
    for (IOverlaySource* source : sources)
        source->Collect(world, list.Overlays);

    const StereoSwitch* stereo = world.FindService<StereoSwitch>();
    const HeadTracking* tracking = world.FindService<HeadTracking>();
    const Camera* camera = HeadTracking::MainCamera(world);
    list.Headset = stereo && stereo->Enabled();
    if (list.Headset)
        list.Lens = stereo->Lens();
    list.HasCamera = camera != nullptr;
    list.Clear = camera ? camera->ClearColor() : Core::Color::Black();

    const int eyes = list.Headset ? 2 : 1;
    // An odd width loses a pixel: 1001 gives two views of 500. The lower bound of 1 keeps a tiny
    // window from getting empty views.
    const int viewWidth = list.Headset ? std::max(1, width / 2) : width;
    // Without a camera there is nothing to see the scene from, so meshes, particles and world
    // canvases are left out. The passes are still added, and screen canvases are still listed.
    if (camera)
    {
        CollectMeshes(world, list);
        CollectParticles(world, list);
    }
    for (int eye = 0; eye < eyes; ++eye)
    {
        ViewPass pass;
        pass.Width = viewWidth;
        pass.Height = height;
        if (camera)
        {
            // Eye 0 is the left one: with an Ipd of 0.064 the offsets are -0.032 and +0.032. A
            // single view stays at the camera's position.
            const float offset = list.Headset ? (eye == 0 ? -0.5f : 0.5f) * list.Lens.Ipd : 0.0f;
            pass.Setup = MakeView(*camera, tracking, offset, viewWidth, height);
            // Sorted anew for each eye, because distances are measured from that eye's own
            // position.
            pass.Canvases = WorldCanvasesFrom(list.Overlays, pass.Setup.Eye);
        }
        list.Views.push_back(std::move(pass));
    }
    list.ScreenCanvases = ScreenCanvasesOf(list.Overlays);
    return list;
}

} // namespace Engine::Render
