/*
 * Chooses the backend a world's sources play through and hands its ownership to the world. Opening
 * a device, directly or on another thread, ends in InstallAudio, which registers the device or a
 * null backend under the interface that AudioBackendOf looks up.
 */
#include "engine/media/AudioBackend.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"

namespace Engine::Media
{

IAudioBackend& AudioBackendOf(Core::World& world)
{
    if (IAudioBackend* backend = world.FindService<IAudioBackend>())
        return *backend;
    auto& fallback = world.OwnService<NullAudioBackend>();
    // Registered under the interface, so the next call finds this backend instead of making
    // another.
    world.SetService<IAudioBackend>(&fallback);
    return fallback;
}

namespace
{
IAudioBackend& InstallAudio(Core::World& world, std::unique_ptr<OpenAlAudioBackend> device,
                            const std::string& error)
{
    if (device)
    {
        Core::Log::Info("Audio output: " + device->Name());
        // The world keeps the backend until its scenes (and their sources) are gone.
        auto& owned = world.OwnService<std::unique_ptr<OpenAlAudioBackend>>(std::move(device));
        // The world owns the unique_ptr; the service is the plain pointer inside it.
        world.SetService<IAudioBackend>(owned.get());
        return *owned;
    }
    Core::Log::Info("No audio output (" + error + "): sound is off");
    auto& fallback = world.OwnService<NullAudioBackend>();
    world.SetService<IAudioBackend>(&fallback);
    return fallback;
}
} // namespace

IAudioBackend& InstallDefaultAudio(Core::World& world)
{
    std::string error;
    auto device = OpenAlAudioBackend::OpenDevice(error);
    return InstallAudio(world, std::move(device), error);
}

// Carries the device, or the reason there is none, from the opening thread to Install.
struct AudioDeviceOpening::Opened
{
    std::unique_ptr<OpenAlAudioBackend> Device;
    std::string Error;
};

// The async policy starts the opening at once; a deferred one would run only when Install asks for
// the result.
AudioDeviceOpening::AudioDeviceOpening()
    : _opening(std::async(std::launch::async,
                          []
                          {
                              auto opened = std::make_shared<Opened>();
                              opened->Device = OpenAlAudioBackend::OpenDevice(opened->Error);
                              return opened;
                          }))
{
}

// A device never installed is closed here, after its thread is done.
AudioDeviceOpening::~AudioDeviceOpening() = default;

IAudioBackend& AudioDeviceOpening::Install(Core::World& world)
{
    // Taking the result empties the future, so a second Install returns the world's current
    // backend.
    if (!_opening.valid())
        return AudioBackendOf(world);
    std::shared_ptr<Opened> opened = _opening.get();
    return InstallAudio(world, std::move(opened->Device), opened->Error);
}

} // namespace Engine::Media
