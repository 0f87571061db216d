#pragma once
// The component through which one scene acts on everything around its video. The timeline
// node processor prepares it when the scene's video has loaded and schedules the scene's
// ending through the timing operations; the scene's timeline cues call the cue operations.
//
// The timing operations count their delays in game time from the call. FadeToBlack and
// FadeDownVideoPlayerSound start one `_fadeToBlackOffset` earlier than asked (a positive
// delay shorter than the offset starts at once), so an end-of-scene fade has finished when
// the scene ends.
//
// What the timing operations start on the shared picture (fades, blend to the still), on
// the video's sound and on the voice-over belongs to this scene: CancelSceneSteps takes back
// whatever of it has not finished, so a scene that has been left or skipped never acts on
// the next one. Starting the timing operations again (the same scene replayed) keeps
// the old steps until they are cancelled.
//
// The overlays the scene references lack are named in one warning when the references are
// set, at scene start; a call that needs one of them then does nothing, without a word. An
// overlay that goes away during the scene, or references that are not set, are reported
// once, at the first call that misses them.
#include "engine/core/Handle.h"
#include "engine/core/Material.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/media/VideoPlayer.h"
#include "engine/timeline/TimelineDirector.h"
#include "engine/tween/TweenHandle.h"
#include "timeline/ITimelineNodeReferencesHandler.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Timeline
{

class TimelinePlayerController : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<TimelinePlayerController>& s);

    // ---- set-up, by the node processor when the scene's video has loaded --------------
    // Also takes the audio source on the player's object and the player's target material.
    void SetVideoPlayer(Engine::Media::VideoPlayer* player);
    Engine::Media::VideoPlayer* VideoPlayer() const { return _videoPlayer.Get(); }
    void SetTimelineNodeReferences(ITimelineNodeReferencesHandler* references);
    ITimelineNodeReferencesHandler* TimelineNodeReferences() const;
    void Init();
    void InitPlayer();

    // ---- timing ----------------------------------------------------------------------
    void FadeToBlack(float time, float delay);
    void FadeDownVideoPlayerSound(float time, float delay);
    void FadeUpVideoPlayerSound(float time, float delay);
    void FadeToTransparent(float time, float delay);
    // A negative value is the fade's middle value.
    void FadeCustomValue(float value, float delay);
    void EnableBlurEffect(float delay);
    void DisableBlurEffect();
    void SetVideMaterialBlurTexture(std::shared_ptr<Engine::Core::Texture> texture);
    // Resolved through the world's media asset resolver.
    void SetVideMaterialBlurTexture(const Engine::Core::AssetRef& texture);
    void PlayVoiceOver(std::shared_ptr<Engine::Media::AudioClip> clip, float delay);
    // Kills the scene's fades, blends and sound fades still waiting or running and stops
    // its voice-overs still waiting. A voice-over already heard plays on.
    void CancelSceneSteps();
    // Steps started and not yet finished or cancelled.
    std::size_t PendingSceneSteps() const;

    // ---- cues ------------------------------------------------------------------------
    void SignalFadeToBlack();
    void FadeToCustomValue(float value);
    void SignalShowHUD();
    void SignalShowInfo();
    void SignalStartVoiceOver(std::shared_ptr<Engine::Media::AudioClip> clip);
    void SignalStartVoiceOver(const std::string& clipName);
    void SignalStartVoiceOverClip(const Engine::Core::AssetRef& clip);
    void SignalStartEmojiContainers();
    void SignalShowEmojisSequence();
    void ShowEmoji(const Engine::Core::AssetRef& sprite);
    void SignalChangeSavings();
    void SignalMortgageAdd();
    void SignalShowFloorPlans();
    void SignalHighlightFirstFloorplan();
    void SignalHideFloorPlans();
    void SetSavingsValue(int value);
    void SetSavingsDelta(int value) { _savingsDelta = value; }
    void SetMortgageValue(int value) { _mortgage = value; }
    void ShowSavingsPanel(bool show);
    void StartPlayback(float delay);
    void StartPlaying();
    void ReleasePlayer();
    void ShowLifeCounterHud();
    void FadeToCustomInternal();

    // ---- editor commands ---------------------------------------------------------------
    void GetDirector();
    void DecreaseEmojiTimesByOne();

    // ---- authored content from code ----------------------------------------------------
    std::vector<Views::EmojiPlaybackContainer> EmojiPlaybackContainers() const;
    void SetEmojiPlaybackContainers(const std::vector<Views::EmojiPlaybackContainer>& containers);
    std::vector<Views::InfoPanelContent> InfoPanelTexts() const;
    void SetInfoPanelTexts(const std::vector<Views::InfoPanelContent>& entries);
    void SetEmojisSprites(std::vector<Engine::Core::AssetRef> sprites)
    {
        _emojisSprites = std::move(sprites);
    }
    void SetPlayableDirector(Engine::Timeline::TimelineDirector* director);
    Engine::Timeline::TimelineDirector* PlayableDirector() const { return _playableDirector.Get(); }
    void SetShowHUD(bool show) { _showHUD = show; }
    void SetFadeToBlackOffset(float offset) { _fadeToBlackOffset = offset; }
    float FadeToBlackOffset() const { return _fadeToBlackOffset; }
    void SetEmojiSequenceDelay(float delay) { _emojiSequenceDelay = delay; }
    int InfoPanelIterator() const { return _infoPanelIterator; }
    void SetInfoPanelIterator(int index) { _infoPanelIterator = index; }
    int Savings() const { return _savings; }
    int SavingsDelta() const { return _savingsDelta; }
    int Mortgage() const { return _mortgage; }

private:
    // The overlay through `get`, or null after one error line naming the call.
    template <class T>
    T* Overlay(T* (ITimelineNodeReferencesHandler::*get)() const, std::string_view overlay,
               std::string_view call);
    void Missing(std::string_view call, std::string_view what) const;
    // True the first time `what` is missed in this scene (not counting the warning at its start).
    bool FirstMiss(std::string_view what);
    float OffsetDelay(float delay) const;
    void TweenVolume(float to, float time, float delay, std::string_view call);
    void Keep(Engine::Tween::TweenHandle step);

    // Authored. Records are kept as parallel lists (one list per record field) so a scene
    // file can hold them; a shorter list leaves the record's default.
    Engine::Core::Handle<Engine::Timeline::TimelineDirector> _playableDirector;
    std::vector<Engine::Core::AssetRef> _emojiPlaybackSprites;
    std::vector<float> _emojiPlaybackStartTimes;
    std::vector<float> _emojiPlaybackAnimationTimes;
    std::vector<float> _emojiPlaybackAnimationDelays;
    float _fadeToBlackOffset = 1.0f;
    std::vector<Engine::Core::AssetRef> _emojisSprites;
    std::vector<std::string> _infoPanelTexts;
    std::vector<float> _infoPanelTimers;
    std::vector<Engine::Core::AssetRef> _infoPanelEmojis;
    int _infoPanelIterator = 0;
    bool _showHUD = true;
    float _emojiSequenceDelay = 2.0f;

    // Run time
    Engine::Core::Handle<Engine::Media::VideoPlayer> _videoPlayer;
    Engine::Core::Handle<Engine::Media::AudioSource> _videoPlayerAudioSource;
    std::shared_ptr<Engine::Core::Material> _videoPlayerMaterial;
    ITimelineNodeReferencesHandler* _timelineNodeReferences = nullptr;
    std::shared_ptr<const bool> _referencesAlive; // set when the references are a component
    std::vector<std::string> _absentOverlays;     // already reported for this scene
    int _savings = 0;
    int _savingsDelta = 0;
    int _mortgage = 0;
    struct WaitingVoiceOver
    {
        Engine::Core::Handle<VoiceOverHandler> Handler;
        Engine::Core::RoutineId Routine = 0;
    };
    std::vector<Engine::Tween::TweenHandle> _sceneTweens;
    std::vector<WaitingVoiceOver> _sceneVoiceOvers;
};

} // namespace Timeline
