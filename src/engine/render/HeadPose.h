#pragma once
// The head pose on top of the player's transform: who moves the view. Mouse-look on a
// desktop (and a drag on a touch screen), a scripted track for tests and automation, the
// phone's sensors on a phone. The renderer and the gaze ray read the current pose.
#include "engine/core/Errors.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Engine::Render
{

// Degrees, in the engine's convention: positive yaw turns right, positive pitch looks down.
struct HeadPose
{
    float Yaw = 0.0f;
    float Pitch = 0.0f;
    float Roll = 0.0f;

    glm::quat Rotation() const;
    friend bool operator==(const HeadPose&, const HeadPose&) = default;
};

class IHeadPoseProvider
{
public:
    virtual ~IHeadPoseProvider() = default;
    // Called once a frame with real (unscaled) time: the head keeps moving while the game is paused.
    virtual void Update(double unscaledTime, float unscaledDelta) = 0;
    virtual HeadPose Pose() const = 0;
};

// Holds whatever pose it was last given; the default and the test helper.
class FixedHeadPose : public IHeadPoseProvider
{
public:
    explicit FixedHeadPose(HeadPose pose = {}) : _pose(pose) {}
    void Update(double, float) override {}
    HeadPose Pose() const override { return _pose; }
    void SetPose(const HeadPose& pose) { _pose = pose; }

private:
    HeadPose _pose;
};

// Relative pointer motion (a mouse with the button held or captured, a finger dragging)
// turns the head; pitch stops short of straight up and down.
class MouseLookHeadPose : public IHeadPoseProvider
{
public:
    explicit MouseLookHeadPose(float degreesPerPixel = 0.15f) : _degreesPerPixel(degreesPerPixel) {}
    void Update(double, float) override {}
    HeadPose Pose() const override { return _pose; }
    // Pointer moved right/down by (dx, dy) pixels: the view turns right/down.
    void AddPointerDelta(float dx, float dy);
    // Turns the view right/down by these angles (the arrow keys).
    void AddDegrees(float yaw, float pitch);
    void Reset() { _pose = {}; }

private:
    float _degreesPerPixel;
    HeadPose _pose;
};

struct HeadPoseKey
{
    double Time = 0.0;
    float Yaw = 0.0f;
    float Pitch = 0.0f;
    float Roll = 0.0f;
};

// A pose track: [{"t":0,"yaw":0,"pitch":0}, {"t":2,"yaw":90,"pitch":-10}, ...], times in
// seconds from the start of the run, strictly increasing; linear interpolation between keys,
// the first key before the track and the last after it. Yaw interpolates the short way
// round, so 170 -> -170 passes through 180.
// A located error in a head script: "<file>: <json path>: <message>". An ArgumentException, as
// callers have always caught.
class HeadScriptError : public Core::ArgumentException
{
public:
    HeadScriptError(const std::string& file, const std::string& path, const std::string& message)
        : Core::ArgumentException(file + ": " + path + ": " + message), File(file), JsonPath(path),
          Message(message)
    {
    }
    std::string File;
    std::string JsonPath;
    std::string Message;
};

class ScriptedHeadPose : public IHeadPoseProvider
{
public:
    explicit ScriptedHeadPose(std::vector<HeadPoseKey> keys);
    // Bad JSON or keys raise HeadScriptError ("look.json: $[2]: \"t\" must be ...").
    static ScriptedHeadPose FromJson(std::string_view json, const std::string& sourceName = "head script");
    static ScriptedHeadPose FromFile(const std::filesystem::path& path);

    void Update(double unscaledTime, float unscaledDelta) override;
    HeadPose Pose() const override { return _pose; }
    HeadPose Sample(double time) const;
    const std::vector<HeadPoseKey>& Keys() const { return _keys; }

private:
    std::vector<HeadPoseKey> _keys;
    HeadPose _pose;
};

} // namespace Engine::Render
