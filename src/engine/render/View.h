#pragma once
// The view services the game reads and sets: the stereo switch (headset or phone view, with
// the lens parameters of the headset) and head tracking (the head pose provider and the
// gaze ray from the centre of the view). Both live in the World as services.
#include "engine/core/Event.h"
#include "engine/render/HeadPose.h"

#include <glm/glm.hpp>

#include <memory>

namespace Engine::Core
{
class World;
}

namespace Engine::Render
{

class Camera;

enum class ViewMode
{
    Phone,   // one view over the whole screen
    Headset, // two eye views side by side, each through the lens distortion
};

// Barrel distortion r' = r (1 + K1 r^2 + K2 r^4), r measured from the eye centre with 1 at
// the eye viewport's half height; Ipd in metres between the two eye cameras.
struct LensParameters
{
    float K1 = 0.22f;
    float K2 = 0.24f;
    float Ipd = 0.064f;
    friend bool operator==(const LensParameters&, const LensParameters&) = default;
};

// The engine's "stereo view on/off" flag: scenes switch it, menus read it.
class StereoSwitch
{
public:
    bool Enabled() const { return _mode == ViewMode::Headset; }
    ViewMode Mode() const { return _mode; }
    void SetEnabled(bool enabled) { SetMode(enabled ? ViewMode::Headset : ViewMode::Phone); }
    void SetMode(ViewMode mode);

    const LensParameters& Lens() const { return _lens; }
    // Non-finite values or an ipd outside 0..0.2 m raise ArgumentOutOfRangeException.
    void SetLens(const LensParameters& lens);

    Core::Event<ViewMode> ModeChanged;

private:
    ViewMode _mode = ViewMode::Phone;
    LensParameters _lens;
};

struct Ray
{
    glm::vec3 Origin{0.0f};
    glm::vec3 Direction{0.0f, 0.0f, 1.0f};
};

// Owns the head pose provider and answers where the view looks.
class HeadTracking
{
public:
    HeadTracking();

    void SetProvider(std::unique_ptr<IHeadPoseProvider> provider);
    IHeadPoseProvider& Provider() const { return *_provider; }
    HeadPose Pose() const { return _provider->Pose(); }
    // The frame hook calls this with real time.
    void Update(double unscaledTime, float unscaledDelta) { _provider->Update(unscaledTime, unscaledDelta); }

    // The first active, enabled camera of the world (the main camera), or null.
    static Camera* MainCamera(const Core::World& world);
    // World rotation of the view: the camera rig's rotation, the head pose on top.
    glm::quat ViewRotation(const Camera& camera) const;
    // From the centre between the eyes straight ahead of the view. Without a camera: from
    // the origin along the head pose alone.
    Ray GazeRay(const Core::World& world) const;

private:
    std::unique_ptr<IHeadPoseProvider> _provider;
};

// Installs StereoSwitch and HeadTracking as owned services (once) and the frame hook that
// updates the head pose with real time; returns the head tracking service.
HeadTracking& InstallViewServices(Core::World& world);

} // namespace Engine::Render
