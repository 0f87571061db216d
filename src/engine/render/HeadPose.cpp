#include "engine/render/HeadPose.h"

#include "engine/core/Errors.h"
#include "engine/core/Transform.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace Engine::Render
{

glm::quat HeadPose::Rotation() const
{
    return Core::QuatFromEuler({Pitch, Yaw, Roll});
}

void MouseLookHeadPose::AddPointerDelta(float dx, float dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    _pose.Yaw = std::remainder(_pose.Yaw + dx * _degreesPerPixel, 360.0f);
    _pose.Pitch = std::clamp(_pose.Pitch + dy * _degreesPerPixel, -89.0f, 89.0f);
}

void MouseLookHeadPose::AddDegrees(float yaw, float pitch)
{
    if (!std::isfinite(yaw) || !std::isfinite(pitch))
        return;
    _pose.Yaw = std::remainder(_pose.Yaw + yaw, 360.0f);
    _pose.Pitch = std::clamp(_pose.Pitch + pitch, -89.0f, 89.0f);
}

ScriptedHeadPose::ScriptedHeadPose(std::vector<HeadPoseKey> keys) : _keys(std::move(keys))
{
    if (_keys.empty())
        throw Core::ArgumentException("A head pose track needs at least one key.", "keys");
    for (std::size_t i = 1; i < _keys.size(); ++i)
        if (!(_keys[i].Time > _keys[i - 1].Time))
            throw Core::ArgumentException("Head pose key times must increase (entry " + std::to_string(i) + ").",
                                          "keys");
    _pose = Sample(_keys.front().Time);
}

namespace
{
float Field(const nlohmann::json& entry, const char* name, const std::string& where, bool required)
{
    auto it = entry.find(name);
    if (it == entry.end())
    {
        if (required)
            throw Core::ArgumentException(where + ": missing \"" + name + "\"");
        return 0.0f;
    }
    if (!it->is_number())
        throw Core::ArgumentException(where + ": \"" + name + "\" must be a number");
    double value = it->get<double>();
    if (!std::isfinite(value))
        throw Core::ArgumentException(where + ": \"" + name + "\" must be finite");
    return static_cast<float>(value);
}
} // namespace

ScriptedHeadPose ScriptedHeadPose::FromJson(std::string_view json, const std::string& sourceName)
{
    nlohmann::json document;
    try
    {
        document = nlohmann::json::parse(json);
    }
    catch (const nlohmann::json::parse_error& e)
    {
        throw Core::ArgumentException(sourceName + ": not valid JSON: " + e.what());
    }
    if (!document.is_array() || document.empty())
        throw Core::ArgumentException(sourceName + ": expected a non-empty array of {\"t\",\"yaw\",\"pitch\"} keys");
    std::vector<HeadPoseKey> keys;
    for (std::size_t i = 0; i < document.size(); ++i)
    {
        const auto& entry = document[i];
        std::string where = sourceName + ": [" + std::to_string(i) + "]";
        if (!entry.is_object())
            throw Core::ArgumentException(where + ": expected an object");
        HeadPoseKey key;
        key.Time = Field(entry, "t", where, true);
        key.Yaw = Field(entry, "yaw", where, true);
        key.Pitch = Field(entry, "pitch", where, true);
        key.Roll = Field(entry, "roll", where, false);
        if (key.Pitch < -90.0f || key.Pitch > 90.0f)
            throw Core::ArgumentException(where + ": \"pitch\" must be within -90..90");
        if (!keys.empty() && !(key.Time > keys.back().Time))
            throw Core::ArgumentException(where + ": \"t\" must be later than the previous key");
        keys.push_back(key);
    }
    return ScriptedHeadPose(std::move(keys));
}

ScriptedHeadPose ScriptedHeadPose::FromFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Core::ArgumentException("Cannot read head script " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    return FromJson(text.str(), path.string());
}

void ScriptedHeadPose::Update(double unscaledTime, float)
{
    _pose = Sample(unscaledTime);
}

HeadPose ScriptedHeadPose::Sample(double time) const
{
    auto toPose = [](const HeadPoseKey& k) { return HeadPose{k.Yaw, k.Pitch, k.Roll}; };
    if (time <= _keys.front().Time)
        return toPose(_keys.front());
    if (time >= _keys.back().Time)
        return toPose(_keys.back());
    auto next = std::upper_bound(_keys.begin(), _keys.end(), time,
                                 [](double t, const HeadPoseKey& k) { return t < k.Time; });
    const HeadPoseKey& b = *next;
    const HeadPoseKey& a = *(next - 1);
    float f = static_cast<float>((time - a.Time) / (b.Time - a.Time));
    float yawStep = std::remainder(b.Yaw - a.Yaw, 360.0f);
    HeadPose pose;
    pose.Yaw = std::remainder(a.Yaw + yawStep * f, 360.0f);
    pose.Pitch = a.Pitch + (b.Pitch - a.Pitch) * f;
    pose.Roll = a.Roll + (b.Roll - a.Roll) * f;
    return pose;
}

} // namespace Engine::Render
