#pragma once
// The decision countdown: a whole number that goes down once a second (first after
// _animationTime), with a looping ticking sound that fades in with the countdown and out when
// it stops. The number is not clamped: it goes below 0 until the countdown is stopped.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"

#include <memory>
#include <vector>

namespace Views
{

class TimerUIView : public Engine::Core::Component
{
public:
    static constexpr const char* DecreaseTimerName = "DecreaseTimer";
    static constexpr float SoundFadeInTime = 3.0f;
    static constexpr float SoundFadeOutTime = 0.5f;

    static void Describe(Engine::Core::TypeSchema<TimerUIView>& s);

    void Awake() override;
    void Start() override;

    void SetVisibility(bool val);
    void Fade(float val);
    void FadeOutImmediately();
    void StartTimer(int timer);
    void StopTimer();
    void DecreaseTimer();

    // The ticking sound, once the asset layer has loaded `_audioClip`.
    void SetAudioClip(std::shared_ptr<Engine::Media::AudioClip> clip);

    int Timer() const { return _timer; }
    bool IsCounting() const { return IsInvoking(DecreaseTimerName); }

private:
    void ShowNumber();
    void FadeGraphics(float alpha, float time);

    std::vector<Engine::Core::Handle<Engine::Ui::Graphic>> _fadeableGraphics;
    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;
    Engine::Core::AssetRef _audioClip;
    Engine::Core::Handle<Engine::Ui::Text> _timeText;
    float _animationTime = 0.3f;
    int _timer = 20;
    float _defaultVolume = 1.0f;

    std::shared_ptr<Engine::Media::AudioClip> _clip;
    std::vector<Engine::Tween::TweenHandle> _fades; // parallel to _fadeableGraphics
    Engine::Tween::TweenHandle _volumeTween;
};

} // namespace Views
