#pragma once
// Plays narration clips after a delay of game time: at the end of a game-over or final
// scene, at timeline cues and as the sound of a cut card.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"

#include <memory>
#include <string>
#include <vector>

namespace Timeline
{

class VoiceOverHandler : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<VoiceOverHandler>& s);

    // The clip is set at once and played when the delay is over. A request made while an
    // earlier one waits changes the clip both will start. Answers with the waiting routine
    // (0 when nothing waits), which StopRoutine takes back before it starts the sound.
    Engine::Core::RoutineId SetVoiceOverClipAndDelay(std::shared_ptr<Engine::Media::AudioClip> clip,
                                                     float delay);
    // The first of the voice-overs with exactly this name, or none.
    Engine::Core::RoutineId SetVoiceOverClipAndDelay(const std::string& clipName, float delay);
    void PlayVoiceOver();

    void SetAudioSource(Engine::Media::AudioSource* source);
    Engine::Media::AudioSource* Source() const { return _audioSource.Get(); }
    void SetVoiceOvers(std::vector<std::shared_ptr<Engine::Media::AudioClip>> clips)
    {
        _voiceOvers = std::move(clips);
    }
    float VoiceOverDelay() const { return _voiceOverDelay; }

private:
    Engine::Core::Routine StartVoiceOver(float delay);

    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;
    std::vector<std::shared_ptr<Engine::Media::AudioClip>> _voiceOvers;
    float _voiceOverDelay = 0.0f;
};

} // namespace Timeline
