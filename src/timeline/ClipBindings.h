#pragma once
// Scene components that hand an audio source or a voice-over handler the clips their scene
// names by content reference, from the world's media asset resolver (the story's preloaded
// media), when they awake.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/core/Value.h"

#include <vector>

namespace Engine::Media
{
class AudioSource;
}

namespace Timeline
{

class VoiceOverHandler;

// Gives an audio source the clip of a content reference.
class AudioClipBinding : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<AudioClipBinding>& s);
    void Awake() override;

private:
    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;
    Engine::Core::AssetRef _clip;
};

// Gives a voice-over handler its list of named clips (cues ask for them by name).
class VoiceOverClips : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<VoiceOverClips>& s);
    void Awake() override;

private:
    Engine::Core::Handle<VoiceOverHandler> _voiceOverHandler;
    std::vector<Engine::Core::AssetRef> _voiceOvers;
};

void RegisterClipBindingComponents(Engine::Core::ComponentRegistry& registry);

} // namespace Timeline
