/*
 * Resolves content references to loaded clips once, in Awake, and passes them to the component
 * that plays them. Both components ask the world's resolver and log an error with their object's
 * path when something is missing. Clips must be loaded before Awake, because there is no second
 * attempt.
 */
#include "timeline/ClipBindings.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "services/MediaAssetResolver.h"
#include "timeline/VoiceOverHandler.h"

#include <memory>

namespace Timeline
{

namespace Core = Engine::Core;
namespace Media = Engine::Media;
using Core::Log;

void AudioClipBinding::Describe(Core::TypeSchema<AudioClipBinding>& s)
{
    s.Field("_audioSource", &AudioClipBinding::_audioSource).Field("_clip", &AudioClipBinding::_clip);
}

void AudioClipBinding::Awake()
{
    Media::AudioSource* source = _audioSource.Get();
    if (!source)
    {
        Log::Error("AudioClipBinding on " + Object().Path() + " has no audio source");
        return;
    }
    auto* resolver = World().FindService<IMediaAssetResolver>();
    // A world without a resolver is treated like an unloaded clip and ends in the same error.
    std::shared_ptr<Media::AudioClip> clip = resolver ? resolver->FindAudioClip(_clip) : nullptr;
    if (!clip)
    {
        Log::Error("AudioClipBinding on " + Object().Path() + ": the clip " + _clip.Reference +
                   " is not loaded");
        return;
    }
    // Reached only with a clip in hand, so a failed lookup leaves the source's present clip in
    // place.
    source->SetClip(std::move(clip));
}

void VoiceOverClips::Describe(Core::TypeSchema<VoiceOverClips>& s)
{
    s.Field("_voiceOverHandler", &VoiceOverClips::_voiceOverHandler)
        .Field("_voiceOvers", &VoiceOverClips::_voiceOvers);
}

void VoiceOverClips::Awake()
{
    VoiceOverHandler* handler = _voiceOverHandler.Get();
    if (!handler)
    {
        Log::Error("VoiceOverClips on " + Object().Path() + " has no voice-over handler");
        return;
    }
    auto* resolver = World().FindService<IMediaAssetResolver>();
    std::vector<std::shared_ptr<Media::AudioClip>> clips;
    // The else belongs to the inner if, so each missing clip is logged and left out while the rest
    // keep their order. Of three references with the second missing, the handler gets the first
    // and third.
    for (const Core::AssetRef& reference : _voiceOvers)
        if (auto clip = resolver ? resolver->FindAudioClip(reference) : nullptr)
            clips.push_back(std::move(clip));
        else
            Log::Error("VoiceOverClips on " + Object().Path() + ": the clip " + reference.Reference +
                       " is not loaded");
    // Called even when nothing was found; the handler then receives an empty list.
    handler->SetVoiceOvers(std::move(clips));
}

void RegisterClipBindingComponents(Core::ComponentRegistry& registry)
{
    registry.Register<AudioClipBinding>("AudioClipBinding");
    registry.Register<VoiceOverClips>("VoiceOverClips");
}

} // namespace Timeline
