/*
 * Turns pointer motion or a timed list of keys into yaw, pitch and roll in degrees. The mouse path
 * adds each delta to a stored pose as it arrives, while the scripted path works its pose out
 * afresh from the key list for the time passed to Update. A script on disk passes through
 * FromFile, FromJson and then the constructor, and each of them throws on bad input, so Sample can
 * count on a non-empty list in strictly increasing time order.
 */
#include "engine/render/HeadPose.h"

#include "engine/core/Errors.h"
#include "engine/core/JsonShape.h"
#include "engine/core/Transform.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace Engine::Render
{

// The Euler vector takes pitch first, although the struct declares yaw first.
glm::quat HeadPose::Rotation() const
{
    return Core::QuatFromEuler({Pitch, Yaw, Roll});
}

void MouseLookHeadPose::AddPointerDelta(float dx, float dy)
{
    // A NaN added once would stay in the pose through every later sum, so the whole event is
    // dropped, including its finite half.
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    // The remainder keeps yaw within -180..180, so 170 plus 20 becomes -170 and long sessions
    // don't lose float precision to a growing angle.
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
    // Has to come before the Sample call below, which reads the first and last key.
    if (_keys.empty())
        throw Core::ArgumentException("A head pose track needs at least one key.", "keys");
    // Equal times would make Sample divide by zero. The negated test also rejects a NaN time, for
    // which every comparison is false.
    for (std::size_t i = 1; i < _keys.size(); ++i)
        if (!(_keys[i].Time > _keys[i - 1].Time))
            throw Core::ArgumentException(
                "Head pose key times must increase (entry " + std::to_string(i) + ").", "keys");
    // Gives Pose() the first key's value before the first Update.
    _pose = Sample(_keys.front().Time);
}

namespace
{
// A track is a flat list of small keys; the caps stop a huge or deeply nested file before it
// is parsed. Times run up to a week of play; yaw and roll are degrees, any turn a script could
// mean (they wrap), but small enough to stay exact as a float.
constexpr std::size_t MaxHeadScriptBytes = 16u << 20;
constexpr int MaxHeadScriptDepth = 8;
constexpr double MaxHeadScriptTime = 7.0 * 24.0 * 3600.0;
constexpr double MaxDegrees = 1.0e6;

struct HeadScriptReader
{
    // Held by reference, so the name must outlive the reader.
    const std::string& File;

    [[noreturn]] void Fail(const std::string& path, const std::string& message) const
    {
        throw HeadScriptError(File, path, message);
    }

    // Reads one number and checks it against low..high, both inclusive. An absent optional field
    // gives 0, but one that is present with the wrong type still fails.
    double Field(const nlohmann::json& entry, const char* name, const std::string& where, bool required,
                 double low, double high) const
    {
        auto it = entry.find(name);
        if (it == entry.end())
        {
            if (required)
                Fail(where, std::string("missing \"") + name + "\"");
            return 0.0;
        }
        const std::string path = where + "." + name;
        if (!it->is_number())
            Fail(path, std::string("\"") + name + "\" must be a number");
        double value = it->get<double>();
        if (!std::isfinite(value))
            Fail(path, std::string("\"") + name + "\" must be finite");
        if (value < low || value > high)
            Fail(path, std::string("\"") + name + "\" must be within " + Bound(low) + ".." + Bound(high));
        return value;
    }

    // Drops any fraction, which is harmless for the whole-number limits passed here.
    static std::string Bound(double v) { return std::to_string(static_cast<long long>(v)); }
};
} // namespace

ScriptedHeadPose ScriptedHeadPose::FromJson(std::string_view json, const std::string& sourceName)
{
    HeadScriptReader r{sourceName};
    if (std::optional<std::string> problem =
            Core::JsonShapeProblem(json, MaxHeadScriptBytes, MaxHeadScriptDepth))
        r.Fail("$", *problem);
    nlohmann::json document;
    try
    {
        document = nlohmann::json::parse(json);
    }
    catch (const nlohmann::json::exception& e)
    {
        // Parse errors and numbers too large for a double (1e400) alike.
        r.Fail("$", std::string("not valid JSON: ") + e.what());
    }
    if (!document.is_array() || document.empty())
        r.Fail("$", "expected a non-empty array of {\"t\",\"yaw\",\"pitch\"} keys");
    std::vector<HeadPoseKey> keys;
    for (std::size_t i = 0; i < document.size(); ++i)
    {
        const auto& entry = document[i];
        std::string where = "$[" + std::to_string(i) + "]";
        if (!entry.is_object())
            r.Fail(where, "expected an object");
        HeadPoseKey key;
        key.Time = r.Field(entry, "t", where, true, -MaxHeadScriptTime, MaxHeadScriptTime);
        key.Yaw = static_cast<float>(r.Field(entry, "yaw", where, true, -MaxDegrees, MaxDegrees));
        key.Pitch = static_cast<float>(r.Field(entry, "pitch", where, true, -90.0, 90.0));
        key.Roll = static_cast<float>(r.Field(entry, "roll", where, false, -MaxDegrees, MaxDegrees));
        // The constructor tests the order too, but failing here lets the error name the source and
        // the entry.
        if (!keys.empty() && !(key.Time > keys.back().Time))
            r.Fail(where, "\"t\" must be later than the previous key");
        keys.push_back(key);
    }
    return ScriptedHeadPose(std::move(keys));
}

ScriptedHeadPose ScriptedHeadPose::FromFile(const std::filesystem::path& path)
{
    std::error_code ec;
    // The error code form doesn't throw: if the size can't be read, the open below decides. An
    // oversized file is refused before its text is loaded into memory.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > MaxHeadScriptBytes)
        throw HeadScriptError(path.string(), "$",
                              "the file is larger than " + std::to_string(MaxHeadScriptBytes) + " bytes");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Core::ArgumentException("Cannot read head script " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    return FromJson(text.str(), path.string());
}

// The pose depends on the time alone and not on the delta, so time may jump or run backwards.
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
    // Finds the first key later than the given time. With a time strictly between the ends, that
    // is neither the first key nor past the last, so the key before it exists; a time exactly on a
    // key gives f = 0.
    auto next = std::upper_bound(_keys.begin(), _keys.end(), time,
                                 [](double t, const HeadPoseKey& k) { return t < k.Time; });
    const HeadPoseKey& b = *next;
    const HeadPoseKey& a = *(next - 1);
    float f = static_cast<float>((time - a.Time) / (b.Time - a.Time));
    // From 170 to -170 the difference is -340, which the remainder turns into a step of 20. At f =
    // 0.75 the sum is 185, and the next line wraps it to -175.
    float yawStep = std::remainder(b.Yaw - a.Yaw, 360.0f);
    HeadPose pose;
    pose.Yaw = std::remainder(a.Yaw + yawStep * f, 360.0f);
    pose.Pitch = a.Pitch + (b.Pitch - a.Pitch) * f;
    // Roll blends as a plain number, so keys at 0 and 720 make two full turns, where yaw would
    // stand still.
    pose.Roll = a.Roll + (b.Roll - a.Roll) * f;
    return pose;
}

} // namespace Engine::Render
