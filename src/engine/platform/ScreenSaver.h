#pragma once
// Whether the system may blank, dim or lock the display while nobody touches the device. A
// story is watched, not touched (in a headset the gaze is the only input), so play switches
// the screen saver off and the menus let the system have it back. DisplaySettings drives it
// from the sleep timeout.
#include <vector>

namespace Engine::Platform
{

class IScreenSaver
{
public:
    virtual ~IScreenSaver() = default;
    virtual void SetAllowed(bool allowed) = 0;
};

// SDL's switch (SDL_EnableScreenSaver / SDL_DisableScreenSaver). SDL itself keeps the screen
// saver off from the start; the display settings give it back until play asks otherwise.
class SdlScreenSaver final : public IScreenSaver
{
public:
    void SetAllowed(bool allowed) override;
};

// Remembers every switch, for tests and for runs without a display.
class RecordingScreenSaver final : public IScreenSaver
{
public:
    void SetAllowed(bool allowed) override { Calls.push_back(allowed); }
    bool Allowed() const { return Calls.empty() || Calls.back(); }
    std::vector<bool> Calls;
};

} // namespace Engine::Platform
