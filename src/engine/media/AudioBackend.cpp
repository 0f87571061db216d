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
    world.SetService<IAudioBackend>(&fallback);
    return fallback;
}

IAudioBackend& InstallDefaultAudio(Core::World& world)
{
    std::string error;
    if (auto device = OpenAlAudioBackend::OpenDevice(error))
    {
        Core::Log::Info("Audio output: " + device->Name());
        // The world keeps the backend until its scenes (and their sources) are gone.
        auto& owned = world.OwnService<std::unique_ptr<OpenAlAudioBackend>>(std::move(device));
        world.SetService<IAudioBackend>(owned.get());
        return *owned;
    }
    Core::Log::Info("No audio output (" + error + "): sound is off");
    auto& fallback = world.OwnService<NullAudioBackend>();
    world.SetService<IAudioBackend>(&fallback);
    return fallback;
}

} // namespace Engine::Media
