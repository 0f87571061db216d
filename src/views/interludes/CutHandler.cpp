/*
 * Runs the cut card, a text with trails, particles and sounds over a video fading to black, and
 * decides when the story may go on. ShowCutScene and HideCutScene bring the card in and out;
 * StartCutTimer frees memory and waits. CutFinished is the common exit, reached when the wait ends
 * or when the download check finds the chapter on the device. If it is not there, the card stays
 * up and the menu button is enabled instead. Text fades share one tween id, and a running check
 * number tells a current download answer from an outdated one.
 */
#include "views/interludes/CutHandler.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/lang/TextTable.h"
#include "engine/tween/TweenManager.h"
#include "services/MediaAssetResolver.h"
#include "services/OverlayInterfaces.h"

#include <chrono>

namespace Views
{

using Engine::Core::Handle;
using Engine::Core::Log;

void CutHandler::Describe(Engine::Core::TypeSchema<CutHandler>& s)
{
    s.Field("_text", &CutHandler::_text)
        .Field("_particleSystem", &CutHandler::_particleSystem)
        .Field("_particleSystem_white", &CutHandler::_particleSystem_white)
        .Field("_videoFadeHandler", &CutHandler::_videoFadeHandler)
        .Field("_lifeCountHandler", &CutHandler::_lifeCountHandler)
        .Field("_fundsCanvasHandler", &CutHandler::_fundsCanvasHandler)
        .Field("_voiceOverHandler", &CutHandler::_voiceOverHandler)
        .Field("_hudView", &CutHandler::_hudView)
        .Field("_trailMaterials", &CutHandler::_trailMaterials)
        .Field("_animationTime", &CutHandler::_animationTime)
        .Field("_videoPlayer", &CutHandler::_videoPlayer)
        .Field("_addressableLoader", &CutHandler::_addressableLoader)
        .Field("_menuButton", &CutHandler::_menuButton)
        .Field("_chapter1Reference", &CutHandler::_chapter1Reference)
        .Field("_chapter2Reference", &CutHandler::_chapter2Reference)
        .Field("_chapter3Reference", &CutHandler::_chapter3Reference);
    // Registers one sound's five fields under dotted names such as "_startCutSceneAudio._loop".
    // The member pointer selects which of the sound records they belong to, so another sound needs
    // just one more call.
    auto audio = [&s](const std::string& name, CutSceneAudio CutHandler::*record)
    {
        s.Field(name + "._audioSource", record, &CutSceneAudio::_audioSource)
            .Field(name + "._audioClip", record, &CutSceneAudio::_audioClip)
            .Field(name + "._defaultVolume", record, &CutSceneAudio::_defaultVolume)
            .Field(name + "._animationFadeTime", record, &CutSceneAudio::_animationFadeTime)
            .Field(name + "._loop", record, &CutSceneAudio::_loop);
    };
    audio("_startCutSceneAudio", &CutHandler::_startCutSceneAudio);
    audio("_middleCutSceneAudio", &CutHandler::_middleCutSceneAudio);
    audio("_endCutSceneAudio", &CutHandler::_endCutSceneAudio);
    s.Operation("HideCutScene", &CutHandler::HideCutScene);
}

// ---- the three sounds ---------------------------------------------------------------------

void CutHandler::CutSceneAudio::Init(Engine::Core::World& world)
{
    // A clip that is already set wins over the reference. A sound without a reference is a valid
    // choice and stays quiet without an error; one whose reference finds nothing is logged.
    if (!Clip && !_audioClip.Reference.empty())
        if (auto* resolver = world.FindService<Timeline::IMediaAssetResolver>())
            Clip = resolver->FindAudioClip(_audioClip);
    if (!Clip && !_audioClip.Reference.empty())
        Log::Error("CutHandler: the cut sound " + _audioClip.Reference + " is not loaded; it stays silent");
    Engine::Media::AudioSource* source = _audioSource.Get();
    if (!source)
        return;
    source->SetClip(Clip);
    // The volume starts at 0 because StartPlayback fades up from the source's present volume.
    source->SetVolume(0.0f);
    source->SetPlayOnAwake(false);
    source->SetLoop(_loop);
}

// Fades the sound up to its default volume after the delay. Playing is tied to the start of the
// tween, so a delayed sound does not run silently beforehand, and a source that is already playing
// is not restarted.
void CutHandler::CutSceneAudio::StartPlayback(Engine::Core::World& world, float delay)
{
    Handle<Engine::Media::AudioSource> target = _audioSource;
    if (!target)
        return;
    Fade.Kill();
    Fade = Engine::Tween::Tweens(world)
               .To<float>(
                   target, [target] { return target->Volume(); }, [target](float v) { target->SetVolume(v); },
                   _defaultVolume, _animationFadeTime)
               .SetDelay(delay)
               .OnStart(
                   [target]
                   {
                       if (target && !target->IsPlaying())
                           target->Play();
                   });
}

void CutHandler::CutSceneAudio::StopPlayback(Engine::Core::World& world, float delay)
{
    Handle<Engine::Media::AudioSource> target = _audioSource;
    if (!target)
        return;
    // A start still waiting for its delay would play the sound after this stop.
    Fade.Kill();
    // The source is stopped when the fade ends, not before, so the sound does not break off. The
    // handle is tested again there because the source can disappear in the meantime.
    Fade = Engine::Tween::Tweens(world)
               .To<float>(
                   target, [target] { return target->Volume(); }, [target](float v) { target->SetVolume(v); },
                   0.0f, _animationFadeTime)
               .SetDelay(delay)
               .OnComplete(
                   [target]
                   {
                       if (target)
                           target->Stop();
                   });
}

// ---- the card -----------------------------------------------------------------------------

void CutHandler::Awake()
{
    Init();
}

// These fades run in the world's tween service and not in this component, so they would go on
// after it is destroyed.
void CutHandler::OnDestroy()
{
    for (auto& fade : _trailFades)
        fade.Kill();
    for (CutSceneAudio* audio : {&_startCutSceneAudio, &_middleCutSceneAudio, &_endCutSceneAudio})
        audio->Fade.Kill();
}

// Brings the card to its hidden state. Zero times make both fades act at once instead of through a
// tween, and the particle effects are stopped in case the scene has them playing.
void CutHandler::Init()
{
    FadeTrails(0.0f, 0.0f);
    FadeText(0.0f, 0.0f, 0.0f);
    for (auto* effect : {_particleSystem.Get(), _particleSystem_white.Get()})
        if (effect)
            effect->Stop();
    for (CutSceneAudio* audio : {&_startCutSceneAudio, &_middleCutSceneAudio, &_endCutSceneAudio})
        audio->Init(World());
}

// The delay is the length of the whole entrance, split in two halves. With a delay of 2 the trails
// fade in from 0 to 1 s, then the text from 1 to 2 s. The text is passed through the translation
// table before it is shown.
void CutHandler::ShowCutScene(const std::string& text, float delay)
{
    const float half = delay * 0.5f;
    if (Engine::Ui::Text* title = _text.Get())
        title->SetText(Engine::Lang::Translate(World(), text));
    // The cast gives null both for an empty field and for a component without the interface, so a
    // scene lacking one of these HUD parts skips that step.
    if (auto* hud = dynamic_cast<IHudView*>(_hudView.Get()))
        hud->FadeAllElements(0.0f, true);
    if (auto* lives = dynamic_cast<ILifeCounterHud*>(_lifeCountHandler.Get()))
        lives->HideHUD(HudHideTime);
    if (auto* funds = dynamic_cast<IFundsCanvasHandler*>(_fundsCanvasHandler.Get()))
        funds->HideHUD(HudHideTime);
    // The opening sound starts right away and the middle one MiddleSoundDelay later; each has its
    // own tween, so they can overlap.
    _startCutSceneAudio.StartPlayback(World(), 0.0f);
    _middleCutSceneAudio.StartPlayback(World(), MiddleSoundDelay);
    FadeTrails(TrailAlpha, half);
    FadeText(1.0f, half, half);
    for (auto* effect : {_particleSystem.Get(), _particleSystem_white.Get()})
        if (effect)
            effect->Play();
    if (Timeline::VideoFadeHandler* fade = _videoFadeHandler.Get())
        fade->FadeToBlack(half, half);
}

// Fades trails and text out together over _animationTime, unlike the staggered entrance. The
// middle sound fades down while the closing sound fades up, which makes a crossfade.
void CutHandler::HideCutScene()
{
    FadeTrails(0.0f, _animationTime);
    FadeText(0.0f, _animationTime, 0.0f);
    _endCutSceneAudio.StartPlayback(World(), 0.0f);
    _middleCutSceneAudio.StopPlayback(World(), 0.0f);
    for (auto* effect : {_particleSystem.Get(), _particleSystem_white.Get()})
        if (effect)
            effect->Stop();
}

void CutHandler::StartCutTimer(int nodeTimer)
{
    if (Engine::Media::VideoPlayer* video = _videoPlayer.Get())
    {
        // The player lets go of its clip before ReclaimMemory runs, so its own reference does not
        // keep the video in memory.
        video->Stop();
        video->SetClip(nullptr);
    }
    // The menu stays out of reach during the cut; OnDownloadSize enables it again if the chapter
    // still has to be downloaded.
    if (Interaction::GazeableUiButton* menu = _menuButton.Get())
        menu->DisableButton();
    ReclaimMemory();
    // Scheduled after the memory work, and counted in whole seconds as given by the node.
    Invoke("CutFinished", static_cast<float>(nodeTimer), [this] { CutFinished(); });
}

// Does nothing without an asset system. The incremental pass gets a budget of 1,000,000,000 ns,
// which is one second, and a full collection follows. Unloading comes last, so that assets held
// just by collected objects can count as unused.
void CutHandler::ReclaimMemory()
{
    auto* assets = World().FindService<Engine::Assets::AssetSystem>();
    if (!assets)
        return;
    assets->CollectIncremental(std::chrono::nanoseconds(1'000'000'000));
    assets->CollectGarbage();
    assets->UnloadUnusedAssets();
}

// The end of the wait and a download check that finds nothing to fetch both arrive here. A
// listener must therefore expect the event from either path.
void CutHandler::CutFinished()
{
    if (_onCutFinished.HasSubscribers())
        _onCutFinished.Raise();
}

// An empty reference means the node has no voice-over and is no error. A missing handler or a clip
// that cannot be found is logged and the cut goes on without speech.
void CutHandler::PlayAudioClip(const Engine::Core::AssetRef& nodeAudioClip)
{
    if (nodeAudioClip.Reference.empty())
        return;
    Timeline::VoiceOverHandler* voiceOver = _voiceOverHandler.Get();
    if (!voiceOver)
    {
        Log::Error("CutHandler on " + Object().Path() + " has no voice-over handler; " +
                   nodeAudioClip.Reference + " is not played");
        return;
    }
    auto* resolver = World().FindService<Timeline::IMediaAssetResolver>();
    // A missing resolver gives an empty clip too, so both cases end in the same error below.
    std::shared_ptr<Engine::Media::AudioClip> clip =
        resolver ? resolver->FindAudioClip(nodeAudioClip) : nullptr;
    if (!clip)
    {
        Log::Error("CutHandler: the cut's voice-over " + nodeAudioClip.Reference + " is not loaded");
        return;
    }
    voiceOver->SetVoiceOverClipAndDelay(std::move(clip), VoiceOverDelay);
}

// The node's flag decides whether anything happens. The chapter's content is released first so
// that the collection and unloading after it can reclaim what it held. Without a loader the error
// is logged, but the general clean-up still runs.
void CutHandler::ReleaseMemory(bool nodeReleaseMemory)
{
    if (!nodeReleaseMemory)
        return;
    if (auto* loader = dynamic_cast<Nardel::Addressables::IAddressableLoader*>(_addressableLoader.Get()))
        loader->UnLoadChapterReference();
    else
        Log::Error("CutHandler on " + Object().Path() +
                   " has no content loader; the chapter's content stays");
    Log::Info("Release memory");
    if (auto* assets = World().FindService<Engine::Assets::AssetSystem>())
    {
        assets->CollectGarbage();
        assets->UnloadUnusedAssets();
    }
}

// ---- the download gate ----------------------------------------------------------------------

const std::string& CutHandler::ChapterLabel(::StateGraph::Chapter chapter) const
{
    // There is no default case: a number outside the enum, for example one cast from stored data,
    // falls through to the exception below.
    switch (chapter)
    {
    case ::StateGraph::Chapter::Chapter1:
        return _chapter1Reference;
    case ::StateGraph::Chapter::Chapter2:
        return _chapter2Reference;
    case ::StateGraph::Chapter::Chapter3:
        return _chapter3Reference;
    }
    throw Engine::Core::ArgumentOutOfRangeException("chapter", "The chapter " +
                                                                   std::to_string(static_cast<int>(chapter)) +
                                                                   " is not one of the three chapters.");
}

void CutHandler::StartDownloadCheck(::StateGraph::Chapter chapter, const std::string& nodeCutText,
                                    const std::string& /*nextNode*/)
{
    CheckChapterAvailability(chapter, nodeCutText);
}

// Asks how many bytes of the chapter are still to be downloaded and hands the answer to
// OnDownloadSize. The answer can arrive later, so the callback carries its own copies of the label
// and text.
void CutHandler::CheckChapterAvailability(::StateGraph::Chapter chapter, const std::string& text)
{
    const std::string label = ChapterLabel(chapter);
    // Numbers each request. If check 1 is still waiting when check 2 begins, _check is 2 and the
    // answer to check 1 no longer matches, so it changes nothing on the card.
    const std::uint64_t check = ++_check;
    std::shared_ptr<Engine::Assets::SizeOperation> operation;
    // A query function that has been set takes precedence over the asset system.
    if (_downloadSizeQuery)
        operation = _downloadSizeQuery(label);
    else if (auto* assets = World().FindService<Engine::Assets::AssetSystem>())
        operation = assets->GetDownloadSize(label);
    if (!operation)
    {
        // Stands in for the absent answer as a finished, failed operation, so this case is handled
        // like any other failed size query instead of needing a null path.
        operation = std::make_shared<Engine::Assets::SizeOperation>();
        operation->Finish(Engine::Assets::OperationStatus::Failed, "no content system is installed");
    }
    Handle<CutHandler> self = HandleTo(this);
    const bool fromAssets = !_downloadSizeQuery;
    // The operation stores the callback, so a strong pointer captured in it would make the
    // operation keep itself alive.
    std::weak_ptr<Engine::Assets::SizeOperation> weak = operation;
    operation->OnCompleted(
        [self, check, label, text, fromAssets, weak](Engine::Assets::Operation& done)
        {
            CutHandler* handler = self.Get();
            // The scene was left, or a later check took over: this answer is for nobody.
            if (handler && check == handler->_check)
                handler->OnDownloadSize(static_cast<Engine::Assets::SizeOperation&>(done), label, text);
            // Comes after the answer has been used, and applies to outdated answers as well, since
            // their operations also have to be handed back. Operations from a query function that
            // was set here do not belong to the asset system and are left alone.
            if (handler && fromAssets)
                if (auto* assets = handler->World().FindService<Engine::Assets::AssetSystem>())
                    if (auto answered = weak.lock())
                        assets->ReleaseOperation(answered);
        });
}

void CutHandler::OnDownloadSize(Engine::Assets::SizeOperation& operation, const std::string& label,
                                const std::string& text)
{
    // A size that could not be found must not pass the player on into content that may be
    // missing: it is treated as content still to download.
    const bool failed = !operation.Succeeded();
    if (failed)
        Log::Error(
            "Warning: the download size of the chapter content \"" + label + "\" could not be found (" +
            (operation.Error().empty() ? std::string(Engine::Assets::OperationStatusName(operation.Status()))
                                       : operation.Error()) +
            "); treating the chapter as not on the device");
    // Exactly 0 bytes means the chapter is on the device and the story goes on. A single missing
    // byte, or a failed query, keeps the player on the card.
    if (failed || operation.Bytes() != 0)
    {
        if (Engine::Ui::Text* title = _text.Get())
            title->SetText(Engine::Lang::Translate(World(), text));
        // Ends text fades still running or waiting, for instance the one from ShowCutScene, so
        // they do not compete with the fade started next.
        Engine::Tween::Tweens(World()).Kill(CutTweenId);
        FadeText(1.0f, MissingContentFadeTime, 0.0f);
        if (Interaction::GazeableUiButton* menu = _menuButton.Get())
            menu->EnableButton();
    }
    else
        CutFinished();
}

void CutHandler::FadeTrails(float alpha, float time)
{
    // One tween slot per trail at the same index, so a new fade ends the earlier one on that
    // trail.
    _trailFades.resize(_trailMaterials.size());
    for (std::size_t i = 0; i < _trailMaterials.size(); ++i)
    {
        _trailFades[i].Kill();
        Engine::Render::MeshRenderer* trail = _trailMaterials[i].Get();
        if (!trail)
            continue;
        if (time <= 0.0f)
        {
            // The colour is read and written back whole so that just its alpha changes.
            Engine::Core::Color c = trail->Color();
            c.A = alpha;
            trail->SetColor(c);
            continue;
        }
        _trailFades[i] =
            Engine::Tween::Tweens(World()).MaterialAlpha(trail->Material(), "_Color", alpha, time);
    }
}

// A call with neither time nor delay ends the card's text fades and sets the alpha now. Otherwise
// the fade is tagged with CutTweenId, which is how it can be found and stopped later, as no handle
// to it is kept.
void CutHandler::FadeText(float alpha, float time, float delay)
{
    Engine::Ui::Text* title = _text.Get();
    if (!title)
        return;
    if (time <= 0.0f && delay <= 0.0f)
    {
        Engine::Tween::Tweens(World()).Kill(CutTweenId);
        title->SetAlpha(alpha);
        return;
    }
    // The handle is copied because the lambdas outlive this call; they must not hold the local raw
    // pointer, which says nothing about whether the text still exists.
    Handle<Engine::Ui::Text> target = _text;
    Engine::Tween::Tweens(World())
        .ToAlpha(
            target, [target] { return target->Color(); },
            [target](Engine::Core::Color c) { target->SetColor(c); }, alpha, time)
        .SetDelay(delay)
        .SetId(CutTweenId);
}

} // namespace Views
