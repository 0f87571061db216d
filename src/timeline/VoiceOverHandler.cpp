/*
 * Puts a clip on an audio source at once and plays the source after a delay, in a routine. Both
 * SetVoiceOverClipAndDelay overloads end in the one that takes a clip, and the source itself holds
 * the clip between the request and the sound.
 */
#include "timeline/VoiceOverHandler.h"

#include "engine/core/Log.h"

namespace Timeline
{

using Engine::Media::AudioClip;
using Engine::Media::AudioSource;

void VoiceOverHandler::Describe(Engine::Core::TypeSchema<VoiceOverHandler>& s)
{
    s.Field("_audioSource", &VoiceOverHandler::_audioSource)
        .Field("_voiceOverDelay", &VoiceOverHandler::_voiceOverDelay)
        .Operation("PlayVoiceOver", &VoiceOverHandler::PlayVoiceOver);
}

void VoiceOverHandler::SetAudioSource(AudioSource* source)
{
    _audioSource = source ? source->HandleTo(source) : Engine::Core::Handle<AudioSource>();
}

Engine::Core::RoutineId VoiceOverHandler::SetVoiceOverClipAndDelay(std::shared_ptr<AudioClip> clip,
                                                                   float delay)
{
    AudioSource* source = _audioSource.Get();
    if (!source)
    {
        Engine::Core::Log::Error("VoiceOverHandler on " + Object().Path() + " has no audio source");
        // Leaves before anything is stored, so _voiceOverDelay keeps its earlier value.
        return 0;
    }
    source->SetClip(std::move(clip));
    _voiceOverDelay = delay;
    return StartRoutine("StartVoiceOver", StartVoiceOver(_voiceOverDelay));
}

Engine::Core::RoutineId VoiceOverHandler::SetVoiceOverClipAndDelay(const std::string& clipName, float delay)
{
    std::shared_ptr<AudioClip> found;
    for (const auto& clip : _voiceOvers)
        if (clip && clip->Name() == clipName)
        {
            // Null entries are skipped and the first match wins. Without a match the null clip is
            // still set on the source and the wait still starts.
            found = clip;
            break;
        }
    return SetVoiceOverClipAndDelay(std::move(found), delay);
}

void VoiceOverHandler::PlayVoiceOver()
{
    if (AudioSource* source = _audioSource.Get())
        source->Play();
}

Engine::Core::Routine VoiceOverHandler::StartVoiceOver(float delay)
{
    // The routine waits on its own copy of the delay: after requests of 5 and then 2 seconds, the
    // first still waits 5.
    co_await Engine::Core::WaitSeconds(delay);
    // Whatever clip the source holds now: a later request may have changed it.
    if (AudioSource* source = _audioSource.Get())
        source->Play();
}

} // namespace Timeline
