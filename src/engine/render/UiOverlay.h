#pragma once
// Draws the UI library's canvases: every visible Image and Text of the world's canvases goes
// into the renderer's draw list each frame (world-space canvases in 3D, overlay canvases on
// top of the view). Also answers the UI's pointer rays from the main camera.
#include "engine/render/DrawList.h"
#include "engine/render/Renderer.h"
#include "engine/ui/EventSystem.h"

#include <glm/gtc/quaternion.hpp>

namespace Engine::Render
{

class UiOverlaySource : public IOverlaySource
{
public:
    // Screen-overlay canvases are fitted to the renderer's output before they are collected,
    // so they follow the frame being drawn even without an EventSystem in the scene.
    explicit UiOverlaySource(const Renderer* renderer = nullptr) : _renderer(renderer) {}
    void Collect(const Core::World& world, DrawList& list) override;

private:
    const Renderer* _renderer;
};

// Pointer rays through window pixels from the main camera with the head pose (the phone
// view; in the headset view the gaze ray is what selects).
class CameraScreenRays : public Ui::IScreenRays
{
public:
    CameraScreenRays(const Core::World& world, const Renderer& renderer) : _world(world), _renderer(renderer)
    {
    }
    glm::vec2 ScreenSize() const override;
    bool ScreenPointToRay(glm::vec2 pixel, Physics::Ray& ray) const override;
    bool WorldToScreenPoint(const glm::vec3& point, glm::vec2& pixel) const override;

private:
    struct ScreenView
    {
        glm::vec2 Size{0.0f};
        glm::vec3 Position{0.0f};
        glm::quat Rotation{1.0f, 0.0f, 0.0f, 0.0f};
        float TanHalf = 1.0f; // of the vertical field of view
        float Aspect = 1.0f;
    };
    bool View(ScreenView& view) const;

    const Core::World& _world;
    const Renderer& _renderer;
};

// Adds a UiOverlaySource to the renderer and installs CameraScreenRays as the world's
// IScreenRays service; the returned objects live as long as the world.
void InstallUiDrawing(Core::World& world, Renderer& renderer);

} // namespace Engine::Render
