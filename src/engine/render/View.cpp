/*
 * Keeps the view mode and lens settings, and combines the main camera with the head pose into a
 * view rotation and a gaze ray. InstallViewServices puts both services into the World and adds a
 * PlatformEvents hook that passes real time to the pose provider, which later Pose calls read.
 */
#include "engine/render/View.h"

#include "engine/core/Errors.h"
#include "engine/core/World.h"
#include "engine/render/Components.h"

#include <cmath>

namespace Engine::Render
{

void StereoSwitch::SetMode(ViewMode mode)
{
    // Setting the current mode again raises no event.
    if (mode == _mode)
        return;
    _mode = mode;
    ModeChanged.Raise(mode);
}

void StereoSwitch::SetLens(const LensParameters& lens)
{
    // The finite test is needed because NaN passes a range test: NaN < -1 and NaN > 4 are both
    // false.
    if (!std::isfinite(lens.K1) || !std::isfinite(lens.K2) || lens.K1 < -1.0f || lens.K1 > 4.0f ||
        lens.K2 < -1.0f || lens.K2 > 4.0f)
        throw Core::ArgumentOutOfRangeException("lens", "Lens coefficients must be finite and within -1..4.");
    if (!std::isfinite(lens.Ipd) || lens.Ipd < 0.0f || lens.Ipd > 0.2f)
        throw Core::ArgumentOutOfRangeException("lens",
                                                "The interpupillary distance must be within 0..0.2 m.");
    _lens = lens;
}

HeadTracking::HeadTracking() : _provider(std::make_unique<FixedHeadPose>()) {}

void HeadTracking::SetProvider(std::unique_ptr<IHeadPoseProvider> provider)
{
    if (!provider)
        throw Core::ArgumentNullException("provider");
    _provider = std::move(provider);
}

Camera* HeadTracking::MainCamera(const Core::World& world)
{
    for (Core::Scene* scene : world.Scenes())
        for (Camera* camera : scene->FindComponents<Camera>())
            if (camera->IsActiveAndEnabled())
                return camera;
    return nullptr;
}

glm::quat HeadTracking::ViewRotation(const Camera& camera) const
{
    // The order matters: the head pose turns the vector first, then the camera's rotation takes it
    // to world space.
    return camera.Transform().Rotation() * Pose().Rotation();
}

Ray HeadTracking::GazeRay(const Core::World& world) const
{
    Camera* camera = MainCamera(world);
    if (!camera)
        return {glm::vec3(0.0f), Pose().Rotation() * glm::vec3(0, 0, 1)};
    return {camera->Transform().Position(), glm::normalize(ViewRotation(*camera) * glm::vec3(0, 0, 1))};
}

HeadTracking& InstallViewServices(Core::World& world)
{
    if (!world.FindService<StereoSwitch>())
        world.OwnService<StereoSwitch>();
    // Returning here keeps a repeated call from adding a second hook, which would update the
    // provider twice a frame.
    if (HeadTracking* existing = world.FindService<HeadTracking>())
        return *existing;
    HeadTracking& tracking = world.OwnService<HeadTracking>();
    Core::World* w = &world;
    world.AddFrameHook(Core::FrameStep::PlatformEvents,
                       [w]
                       {
                           if (HeadTracking* t = w->FindService<HeadTracking>())
                               t->Update(w->Clock().UnscaledTime(), w->Clock().UnscaledDeltaTime());
                       });
    return tracking;
}

} // namespace Engine::Render
