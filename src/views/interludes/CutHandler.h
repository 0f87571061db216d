#pragma once
// The cut screen: between two scenes the video stops, the HUD fades away and a title card
// with the node's text fades in over particle effects and trail graphics while the cut's
// three sounds play; after the node's timer the card fades out. As a download gate it asks
// how much of the chapter is still to be downloaded and either finishes at once (nothing)
// or stays on the node's text with the menu button enabled.
//
// Everything runs on game time, so a paused game clock pauses a running cut.
#include "engine/assets/Operation.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/media/VideoPlayer.h"
#include "engine/render/Components.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Text.h"
#include "interaction/GazeableButtons.h"
#include "services/IAddressableLoader.h"
#include "timeline/VideoFadeHandler.h"
#include "timeline/VoiceOverHandler.h"
#include "views/interludes/ICutHandler.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Views
{

class CutHandler : public Engine::Core::Component, public ICutHandler
{
public:
    // One of the cut's three sounds: fades up to its volume when it starts, fades out and
    // stops when it is stopped.
    struct CutSceneAudio
    {
        Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;
        Engine::Core::AssetRef _audioClip;
        float _defaultVolume = 0.66f;
        float _animationFadeTime = 0.5f;
        bool _loop = false;

        // The clip behind `_audioClip` (the content layer's); a test may set it directly.
        std::shared_ptr<Engine::Media::AudioClip> Clip;
        Engine::Tween::TweenHandle Fade;

        void Init(Engine::Core::World& world);
        void StartPlayback(Engine::Core::World& world, float delay);
        void StopPlayback(Engine::Core::World& world, float delay);
    };

    // The tween id of the title text's fades; a download check kills them.
    static constexpr std::string_view CutTweenId = "cut";
    static constexpr float VoiceOverDelay = 1.0f;
    static constexpr float MiddleSoundDelay = 2.0f;
    static constexpr float HudHideTime = 1.0f;
    static constexpr float TrailAlpha = 0.75f;
    static constexpr float MissingContentFadeTime = 0.5f;

    using DownloadSizeQuery =
        std::function<std::shared_ptr<Engine::Assets::SizeOperation>(const std::string& label)>;

    static void Describe(Engine::Core::TypeSchema<CutHandler>& s);

    void Awake() override;
    void OnDestroy() override;

    void Init() override;
    void ShowCutScene(const std::string& text, float delay) override;
    void HideCutScene() override;
    void StartCutTimer(int nodeTimer) override;
    Engine::Core::Event<>& OnCutFinished() override { return _onCutFinished; }
    void PlayAudioClip(const Engine::Core::AssetRef& nodeAudioClip) override;
    void ReleaseMemory(bool nodeReleaseMemory) override;
    void StartDownloadCheck(::StateGraph::Chapter chapter, const std::string& nodeCutText,
                            const std::string& nextNode) override;
    // Raises an out-of-range error naming "chapter" for a value outside the three chapters.
    void CheckChapterAvailability(::StateGraph::Chapter chapter, const std::string& text);

    // Where the download size comes from; by default the asset system's.
    void SetDownloadSizeQuery(DownloadSizeQuery query) { _downloadSizeQuery = std::move(query); }
    CutSceneAudio& StartAudio() { return _startCutSceneAudio; }
    CutSceneAudio& MiddleAudio() { return _middleCutSceneAudio; }
    CutSceneAudio& EndAudio() { return _endCutSceneAudio; }
    const std::string& ChapterLabel(::StateGraph::Chapter chapter) const;

private:
    void CutFinished();
    void FadeTrails(float alpha, float time);
    void FadeText(float alpha, float time, float delay);
    void ReclaimMemory();
    void OnDownloadSize(Engine::Assets::SizeOperation& operation, const std::string& label,
                        const std::string& text);

    Engine::Core::Handle<Engine::Ui::Text> _text;
    Engine::Core::Handle<Engine::Render::ParticleEffect> _particleSystem;
    Engine::Core::Handle<Engine::Render::ParticleEffect> _particleSystem_white;
    Engine::Core::Handle<Timeline::VideoFadeHandler> _videoFadeHandler;
    // The lives display and the savings counter, through their HUD interfaces.
    Engine::Core::Handle<Engine::Core::Component> _lifeCountHandler;
    Engine::Core::Handle<Engine::Core::Component> _fundsCanvasHandler;
    Engine::Core::Handle<Timeline::VoiceOverHandler> _voiceOverHandler;
    Engine::Core::Handle<Engine::Core::Component> _hudView;
    std::vector<Engine::Core::Handle<Engine::Render::MeshRenderer>> _trailMaterials;
    float _animationTime = 0.5f;
    CutSceneAudio _startCutSceneAudio;
    CutSceneAudio _middleCutSceneAudio;
    CutSceneAudio _endCutSceneAudio;
    Engine::Core::Handle<Engine::Media::VideoPlayer> _videoPlayer;
    Engine::Core::Handle<Engine::Core::Component> _addressableLoader;
    Engine::Core::Handle<Interaction::GazeableUiButton> _menuButton;
    std::string _chapter1Reference = "chapter1";
    std::string _chapter2Reference = "chapter2";
    std::string _chapter3Reference = "chapter3";

    Engine::Core::Event<> _onCutFinished;
    DownloadSizeQuery _downloadSizeQuery;
    std::vector<Engine::Tween::TweenHandle> _trailFades;
    // Counts download checks, so an answer to an earlier one never acts on a later cut.
    std::uint64_t _check = 0;
};

} // namespace Views
