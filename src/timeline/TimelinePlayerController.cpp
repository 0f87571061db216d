/*
 * Carries out what a scene asks of the picture, sound and overlays: fades, the blend to a still,
 * voice-over, info texts, emojis, funds, lives, floor plans and HUD. The references and the video
 * player have to be set first; Init and InitPlayer then put overlays, picture and sound in their
 * starting state, and timed steps and cues follow. A call reaches its overlay through Overlay,
 * which returns null for a missing one so that the call does nothing. Tweens and delayed
 * voice-overs are recorded as they are scheduled, and CancelSceneSteps uses these records to stop
 * whatever is still pending.
 */
#include "timeline/TimelinePlayerController.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/lang/TextTable.h"
#include "engine/tween/TweenManager.h"
#include "services/MediaAssetResolver.h"
#include "timeline/VideoFadeHandler.h"
#include "timeline/VoiceOverHandler.h"

#include <algorithm>

namespace Timeline
{

using Engine::Core::AssetRef;
using Engine::Core::Log;
using Engine::Core::Value;
using Engine::Core::ValueKind;
using Self = TimelinePlayerController;

namespace
{
constexpr const char* BlurTextureProperty = "_BlurTex";
constexpr float SoundFadeUpTime = 0.33f;
constexpr float FloorPlansShowTime = 2.0f;
constexpr float FloorPlansHighlightTime = 0.5f;
constexpr float FloorPlansHideTime = 0.5f;

// Reads one entry of a parallel list that may be shorter than the list that leads it. With timers
// {2, 4}, index 1 gives 4 and index 2 gives the fallback, so trailing entries may be left out.
template <class T> T At(const std::vector<T>& list, std::size_t i, T fallback)
{
    return i < list.size() ? list[i] : fallback;
}
} // namespace

void TimelinePlayerController::Describe(Engine::Core::TypeSchema<Self>& s)
{
    // The strings are the registered names of fields and operations. Changing one breaks any data
    // or cue that uses the old name, whereas a C++ member can be renamed freely as long as its
    // string stays.
    s.Field("_playableDirector", &Self::_playableDirector)
        .Field("_emojiPlaybackSprites", &Self::_emojiPlaybackSprites)
        .Field("_emojiPlaybackStartTimes", &Self::_emojiPlaybackStartTimes)
        .Field("_emojiPlaybackAnimationTimes", &Self::_emojiPlaybackAnimationTimes)
        .Field("_emojiPlaybackAnimationDelays", &Self::_emojiPlaybackAnimationDelays)
        .Field("_fadeToBlackOffset", &Self::_fadeToBlackOffset)
        .Field("_emojisSprites", &Self::_emojisSprites)
        .Field("_infoPanelTexts", &Self::_infoPanelTexts)
        .Field("_infoPanelTimers", &Self::_infoPanelTimers)
        .Field("_infoPanelEmojis", &Self::_infoPanelEmojis)
        .Field("_infoPanelIterator", &Self::_infoPanelIterator)
        .Field("_showHUD", &Self::_showHUD)
        .Field("_emojiSequenceDelay", &Self::_emojiSequenceDelay)
        // Set-up
        .Operation("Init", &Self::Init)
        .Operation("InitPlayer", &Self::InitPlayer)
        .Operation("SetSavingsValue", &Self::SetSavingsValue)
        .Operation("SetSavingsDelta", &Self::SetSavingsDelta)
        .Operation("SetMortgageValue", &Self::SetMortgageValue)
        .Operation("ShowSavingsPanel", &Self::ShowSavingsPanel)
        // Timing operations with one argument or none
        .Operation("EnableBlurEffect", &Self::EnableBlurEffect)
        .Operation("DisableBlurEffect", &Self::DisableBlurEffect)
        .Operation("SetVideMaterialBlurTexture",
                   static_cast<void (Self::*)(const AssetRef&)>(&Self::SetVideMaterialBlurTexture))
        // Cues
        .Operation("SignalFadeToBlack", &Self::SignalFadeToBlack)
        .Operation("FadeToCustomValue", &Self::FadeToCustomValue)
        .Operation("SignalShowHUD", &Self::SignalShowHUD)
        .Operation("SignalShowInfo", &Self::SignalShowInfo)
        // A text names a clip of the voice-over list; an asset is the clip itself.
        .Operation("SignalStartVoiceOver", ValueKind::String,
                   [](Self& self, const Value& argument)
                   {
                       // The operation is declared with a text argument, so the actual kind is
                       // tested at each call. An asset goes through the media resolver first,
                       // while a name is handed to the voice-over handler as text.
                       if (argument.Kind() == ValueKind::Asset)
                           self.SignalStartVoiceOverClip(argument.AsAsset());
                       else
                           self.SignalStartVoiceOver(argument.AsString());
                   })
        .Operation("SignalStartVoiceOverClip", &Self::SignalStartVoiceOverClip)
        .Operation("SignalStartEmojiContainers", &Self::SignalStartEmojiContainers)
        .Operation("SignalShowEmojisSequence", &Self::SignalShowEmojisSequence)
        .Operation("ShowEmoji", &Self::ShowEmoji)
        .Operation("SignalChangeSavings", &Self::SignalChangeSavings)
        .Operation("SignalMortgageAdd", &Self::SignalMortgageAdd)
        .Operation("SignalShowFloorPlans", &Self::SignalShowFloorPlans)
        .Operation("SignalHighlightFirstFloorplan", &Self::SignalHighlightFirstFloorplan)
        .Operation("SignalHideFloorPlans", &Self::SignalHideFloorPlans)
        .Operation("StartPlayback", &Self::StartPlayback)
        .Operation("StartPlaying", &Self::StartPlaying)
        .Operation("ReleasePlayer", &Self::ReleasePlayer)
        .Operation("ShowLifeCounterHud", &Self::ShowLifeCounterHud)
        .Operation("FadeToCustomInternal", &Self::FadeToCustomInternal)
        // Editor commands
        .Operation("GetDirector", &Self::GetDirector)
        .Operation("DecreaseEmojiTimesByOne", &Self::DecreaseEmojiTimesByOne);
}

// ---- plumbing ---------------------------------------------------------------------------

void TimelinePlayerController::Missing(std::string_view call, std::string_view what) const
{
    // Only logs, so a missing part costs the one step and the scene goes on. Repeats are not held
    // back here; Overlay asks FirstMiss for that.
    Log::Error("TimelinePlayerController on " + Object().Path() + ": " + std::string(call) +
               " skipped: " + std::string(what));
}

// References that are a component are checked through their life token and read as null once that
// component is gone. Without a token the pointer is returned unchecked, so any other kind of
// source must outlive its use here.
ITimelineNodeReferencesHandler* TimelinePlayerController::TimelineNodeReferences() const
{
    if (_referencesAlive && !*_referencesAlive)
        return nullptr;
    return _timelineNodeReferences;
}

// Probes the overlays once and gathers the absent ones into a single warning. They are also
// recorded, so later cues that need them stay silent. The record is emptied first, since gaps of
// the previous references say nothing about the new ones.
void TimelinePlayerController::SetTimelineNodeReferences(ITimelineNodeReferencesHandler* references)
{
    _timelineNodeReferences = references;
    // Gives null both for null references and for an object that is not a component; the token is
    // then empty too.
    auto* component = dynamic_cast<Engine::Core::Component*>(references);
    _referencesAlive = component ? component->Life().Token() : nullptr;
    _absentOverlays.clear();
    if (!references)
        return;
    // These names double as keys in _absentOverlays and must match the names passed to Overlay
    // word for word. Otherwise a cue would report a gap that this warning has already named.
    const std::pair<bool, const char*> overlays[] = {
        {references->VideoFadeHandler() != nullptr, "video fade handler"},
        {references->FundsCanvasHandler() != nullptr, "funds display"},
        {references->LifeCountHandler() != nullptr, "lives display"},
        {references->EmojisHandler() != nullptr, "emoji overlay"},
        {references->VoiceOverHandler() != nullptr, "voice-over handler"},
        {references->InfoPanelHandler() != nullptr, "info panel"},
        {references->FloorPlanViewHandler() != nullptr, "floor plans"},
        {references->HudView() != nullptr, "HUD view"},
    };
    std::string list;
    for (const auto& [present, name] : overlays)
        if (!present)
        {
            _absentOverlays.emplace_back(name);
            list += (list.empty() ? "" : ", ") + std::string(name);
        }
    if (!list.empty())
        Log::Info("Warning: TimelinePlayerController on " + Object().Path() + ": the scene has no " + list +
                  "; the cues that need them do nothing");
}

// Returns true only the first time a name turns up since the references were last set, and records
// it on the way. Call it only once the thing is known to be absent: asking about a present overlay
// would silence the error when it later goes missing.
bool TimelinePlayerController::FirstMiss(std::string_view what)
{
    if (std::find(_absentOverlays.begin(), _absentOverlays.end(), what) != _absentOverlays.end())
        return false;
    _absentOverlays.emplace_back(what);
    return true;
}

// Looks the overlay up afresh on each call, through a pointer to the getter, so one that
// disappears during a scene is noticed at the next cue and logged once. Missing references are
// recorded under a name of their own. The result may be null, so each caller must test it.
template <class T>
T* TimelinePlayerController::Overlay(T* (ITimelineNodeReferencesHandler::*get)() const,
                                     std::string_view overlay, std::string_view call)
{
    ITimelineNodeReferencesHandler* references = TimelineNodeReferences();
    if (!references)
    {
        if (FirstMiss("the scene references"))
            Missing(call, "the scene references are not set");
        return nullptr;
    }
    T* found = (references->*get)();
    if (!found && FirstMiss(overlay))
        Missing(call, "the scene has no " + std::string(overlay));
    return found;
}

// Brings a positive delay forward by _fadeToBlackOffset. With an offset of 0.5, a delay of 3
// becomes 2.5 and a delay of 0.2 becomes -0.3. A delay of zero or less gives 0 and ignores the
// offset.
float TimelinePlayerController::OffsetDelay(float delay) const
{
    // Not clamped: a negative start delay starts at once.
    return delay > 0.0f ? delay - _fadeToBlackOffset : 0.0f;
}

void TimelinePlayerController::TweenVolume(float to, float time, float delay, std::string_view call)
{
    // The lambdas capture this copy of the handle, so a fade under way keeps its own source when
    // ReleasePlayer or SetVideoPlayer changes the member. A missing source is logged at every
    // call, since FirstMiss is not involved.
    Engine::Core::Handle<Engine::Media::AudioSource> source = _videoPlayerAudioSource;
    if (!source)
    {
        Missing(call, "the video player has no audio source");
        return;
    }
    Keep(Engine::Tween::Tweens(World())
             .To<float>(
                 source, [source] { return source->Volume(); }, [source](float v) { source->SetVolume(v); },
                 to, time)
             .SetDelay(delay));
}

// Records a tween so that CancelSceneSteps can kill it. A fade on the shared picture or sound that
// bypasses this list could run on into the next scene.
void TimelinePlayerController::Keep(Engine::Tween::TweenHandle step)
{
    // Finished steps go on the way, so the list stays as long as what is still pending.
    std::erase_if(_sceneTweens,
                  [](const Engine::Tween::TweenHandle& t) { return !t.IsActive() || t.IsComplete(); });
    _sceneTweens.push_back(step);
}

void TimelinePlayerController::CancelSceneSteps()
{
    // Moved out first: a kill callback may schedule again.
    std::vector<Engine::Tween::TweenHandle> tweens = std::move(_sceneTweens);
    std::vector<WaitingVoiceOver> voiceOvers = std::move(_sceneVoiceOvers);
    // A moved-from vector has no guaranteed content, so both lists are cleared explicitly. This
    // has to happen before the kills, because a step scheduled by a callback lands in these lists
    // and must survive.
    _sceneTweens.clear();
    _sceneVoiceOvers.clear();
    // Finished tweens can still be listed, as Keep drops them only when another one is added, so
    // each is tested before it is killed.
    for (Engine::Tween::TweenHandle& tween : tweens)
        if (tween.IsActive())
            tween.Kill();
    // A routine is stopped through the handler that started it; if that handler is gone, the entry
    // is simply dropped.
    for (const WaitingVoiceOver& waiting : voiceOvers)
        if (VoiceOverHandler* handler = waiting.Handler.Get())
            handler->StopRoutine(waiting.Routine);
}

std::size_t TimelinePlayerController::PendingSceneSteps() const
{
    // Counts without pruning, so finished entries stay listed but add nothing. Three tweens of
    // which one is complete, plus one voice-over whose routine still runs, give 3.
    std::size_t pending = 0;
    for (const Engine::Tween::TweenHandle& tween : _sceneTweens)
        pending += tween.IsActive() && !tween.IsComplete();
    for (const WaitingVoiceOver& waiting : _sceneVoiceOvers)
        pending += waiting.Handler && World().Routines().IsRunning(waiting.Routine);
    return pending;
}

// ---- set-up -----------------------------------------------------------------------------

void TimelinePlayerController::SetVideoPlayer(Engine::Media::VideoPlayer* player)
{
    _videoPlayer = player ? player->HandleTo(player) : Engine::Core::Handle<Engine::Media::VideoPlayer>();
    // Cleared before the null test, so that passing null, or a player without sound, leaves
    // nothing of the previous player behind.
    _videoPlayerAudioSource = {};
    _videoPlayerMaterial = nullptr;
    if (!player)
        return;
    // An audio source on the player's own object takes precedence, and the player's target source
    // 0 is the fallback. With neither, the handle stays empty and volume fades are logged and
    // skipped.
    Engine::Media::AudioSource* source = player->Object().GetComponent<Engine::Media::AudioSource>();
    if (!source)
        source = player->GetTargetAudioSource(0);
    if (source)
        _videoPlayerAudioSource = source->HandleTo(source);
    _videoPlayerMaterial = player->TargetMaterial();
}

// Needs the references and the authored fields in place. Each overlay is handled independently, so
// a missing lives display does not keep the emoji delay or the HUD from being set. The HUD is set
// in both cases, because it may still show the state of an earlier scene.
void TimelinePlayerController::Init()
{
    if (auto* lives = Overlay(&ITimelineNodeReferencesHandler::LifeCountHandler, "lives display", "Init"))
        lives->UpdateLifePoints(false, 0.0f);
    if (auto* emojis = Overlay(&ITimelineNodeReferencesHandler::EmojisHandler, "emoji overlay", "Init"))
        emojis->SetEmojiSequenceDelay(_emojiSequenceDelay);
    if (auto* hud = Overlay(&ITimelineNodeReferencesHandler::HudView, "HUD view", "Init"))
    {
        if (_showHUD)
            hud->ShowHUD(0.0f);
        else
            hud->FadeAllElements(0.0f, false);
    }
}

// Clears what an earlier scene may have left on the shared picture: the black and the blend are
// removed without delay, while the sound rises over SoundFadeUpTime. Call it after SetVideoPlayer,
// since the sound step needs the audio source found there.
void TimelinePlayerController::InitPlayer()
{
    FadeToTransparent(0.0f, 0.0f);
    DisableBlurEffect();
    FadeUpVideoPlayerSound(SoundFadeUpTime, 0.0f);
}

// ---- timing -----------------------------------------------------------------------------

void TimelinePlayerController::FadeToBlack(float time, float delay)
{
    if (auto* fade =
            Overlay(&ITimelineNodeReferencesHandler::VideoFadeHandler, "video fade handler", "FadeToBlack"))
        Keep(fade->FadeToBlack(time, OffsetDelay(delay)));
}

// Shifts the delay just as FadeToBlack does, so picture and sound given the same delay go down
// together. With an offset of 0.5 and a delay of 4, both start at 3.5.
void TimelinePlayerController::FadeDownVideoPlayerSound(float time, float delay)
{
    TweenVolume(0.0f, time, OffsetDelay(delay), "FadeDownVideoPlayerSound");
}

// Uses the delay as given; the offset applies only to the way down and to the blend.
void TimelinePlayerController::FadeUpVideoPlayerSound(float time, float delay)
{
    TweenVolume(1.0f, time, delay, "FadeUpVideoPlayerSound");
}

void TimelinePlayerController::FadeToTransparent(float time, float delay)
{
    if (auto* fade = Overlay(&ITimelineNodeReferencesHandler::VideoFadeHandler, "video fade handler",
                             "FadeToTransparent"))
        Keep(fade->FadeToTransparent(time, delay));
}

void TimelinePlayerController::FadeCustomValue(float value, float delay)
{
    if (auto* fade = Overlay(&ITimelineNodeReferencesHandler::VideoFadeHandler, "video fade handler",
                             "FadeCustomValue"))
        Keep(fade->FadeCustomValue(value, delay));
}

// Applies the same offset as the fade to black but never passes on a negative delay. With an
// offset of 0.5, a delay of 2 gives 1.5 and a delay of 0.2 gives 0. The blend is kept as a scene
// step, so it is cancelled with the scene.
void TimelinePlayerController::EnableBlurEffect(float delay)
{
    if (auto* fade = Overlay(&ITimelineNodeReferencesHandler::VideoFadeHandler, "video fade handler",
                             "EnableBlurEffect"))
        Keep(fade->BlendToStill(std::max(0.0f, delay - _fadeToBlackOffset)));
}

void TimelinePlayerController::DisableBlurEffect()
{
    if (auto* fade = Overlay(&ITimelineNodeReferencesHandler::VideoFadeHandler, "video fade handler",
                             "DisableBlurEffect"))
        fade->DisableBlurEffect();
}

void TimelinePlayerController::SetVideMaterialBlurTexture(std::shared_ptr<Engine::Core::Texture> texture)
{
    if (!_videoPlayerMaterial)
    {
        Missing("SetVideMaterialBlurTexture", "the video player has no material");
        return;
    }
    _videoPlayerMaterial->SetTexture(BlurTextureProperty, std::move(texture));
}

void TimelinePlayerController::SetVideMaterialBlurTexture(const AssetRef& texture)
{
    // Stays null in two cases: an empty reference, which counts as having no still and logs
    // nothing, and a failed lookup, which is logged. Both are passed on, so the still of an
    // earlier scene is replaced by null instead of staying on the material.
    std::shared_ptr<Engine::Core::Texture> found;
    if (!texture.Reference.empty())
    {
        auto* resolver = World().FindService<IMediaAssetResolver>();
        found = resolver ? resolver->FindTexture(texture) : nullptr;
        if (!found)
            Missing("SetVideMaterialBlurTexture", "the still " + texture.Reference + " is not loaded");
    }
    SetVideMaterialBlurTexture(std::move(found));
}

// A null clip means there is no voice-over, which is no error, so it returns before the overlay is
// looked up. Otherwise the routine is recorded together with its handler, as both are needed to
// stop it later. A routine id that tests false is not recorded.
void TimelinePlayerController::PlayVoiceOver(std::shared_ptr<Engine::Media::AudioClip> clip, float delay)
{
    if (!clip)
        return;
    if (auto* voiceOver =
            Overlay(&ITimelineNodeReferencesHandler::VoiceOverHandler, "voice-over handler", "PlayVoiceOver"))
        if (Engine::Core::RoutineId routine = voiceOver->SetVoiceOverClipAndDelay(std::move(clip), delay))
        {
            // Entries whose handler is gone or whose routine has ended are dropped first, which
            // keeps the list down to what can still be stopped.
            std::erase_if(_sceneVoiceOvers, [this](const WaitingVoiceOver& w)
                          { return !w.Handler || !World().Routines().IsRunning(w.Routine); });
            _sceneVoiceOvers.push_back({voiceOver->HandleTo(voiceOver), routine});
        }
}

// ---- cues -------------------------------------------------------------------------------

void TimelinePlayerController::SignalFadeToBlack()
{
    // A delay of zero bypasses the offset, so the picture turns black at the cue itself and not
    // ahead of it.
    FadeToBlack(0.0f, 0.0f);
}

void TimelinePlayerController::FadeToCustomValue(float value)
{
    FadeCustomValue(value, 0.0f);
}

void TimelinePlayerController::FadeToCustomInternal()
{
    FadeCustomValue(-1.0f, 0.0f);
}

void TimelinePlayerController::SignalShowHUD()
{
    if (auto* hud = Overlay(&ITimelineNodeReferencesHandler::HudView, "HUD view", "SignalShowHUD"))
        hud->ShowHUD(0.0f);
}

void TimelinePlayerController::SignalShowInfo()
{
    // Checked before the panel is looked up, so a surplus cue throws whether or not the scene has
    // a panel. With two texts, the third cue finds the iterator at 2 and fails. The texts alone
    // decide how many entries exist; emojis and timers may be fewer.
    if (_infoPanelIterator < 0 || static_cast<std::size_t>(_infoPanelIterator) >= _infoPanelTexts.size())
        throw Engine::Core::ArgumentOutOfRangeException(
            "index", "Info entry " + std::to_string(_infoPanelIterator) + " of " + Object().Path() +
                         " does not exist (" + std::to_string(_infoPanelTexts.size()) + " entries).");
    auto* panel = Overlay(&ITimelineNodeReferencesHandler::InfoPanelHandler, "info panel", "SignalShowInfo");
    if (panel)
    {
        const std::size_t i = static_cast<std::size_t>(_infoPanelIterator);
        panel->SetText(Engine::Lang::Translate(World(), _infoPanelTexts[i]));
        panel->SetEmoji(At(_infoPanelEmojis, i, AssetRef{}));
        panel->ShowPanel(true);
        // Has to come after ShowPanel, as it ends what that call began. An entry without a timer
        // uses the default of InfoPanelContent, the same value that InfoPanelTexts reports for it.
        panel->HidePanel(At(_infoPanelTimers, i, Views::InfoPanelContent{}.Timer));
    }
    // The entry is used up even without a panel, so later cues keep their own entries.
    ++_infoPanelIterator;
}

// The routine started here is not recorded, so CancelSceneSteps does not stop it and
// PendingSceneSteps does not count it. PlayVoiceOver is the recorded way in.
void TimelinePlayerController::SignalStartVoiceOver(std::shared_ptr<Engine::Media::AudioClip> clip)
{
    if (auto* voiceOver = Overlay(&ITimelineNodeReferencesHandler::VoiceOverHandler, "voice-over handler",
                                  "SignalStartVoiceOver"))
        voiceOver->SetVoiceOverClipAndDelay(std::move(clip), 0.0f);
}

void TimelinePlayerController::SignalStartVoiceOver(const std::string& clipName)
{
    if (auto* voiceOver = Overlay(&ITimelineNodeReferencesHandler::VoiceOverHandler, "voice-over handler",
                                  "SignalStartVoiceOver"))
        voiceOver->SetVoiceOverClipAndDelay(clipName, 0.0f);
}

void TimelinePlayerController::SignalStartVoiceOverClip(const AssetRef& clip)
{
    auto* resolver = World().FindService<IMediaAssetResolver>();
    std::shared_ptr<Engine::Media::AudioClip> found = resolver ? resolver->FindAudioClip(clip) : nullptr;
    // A missing resolver and an unknown clip end up here alike. Returning keeps a null clip from
    // reaching the voice-over handler.
    if (!found)
    {
        Missing("SignalStartVoiceOver", "the clip " + clip.Reference + " is not loaded");
        return;
    }
    SignalStartVoiceOver(std::move(found));
}

void TimelinePlayerController::SignalStartEmojiContainers()
{
    // The containers are put together from the parallel lists at each cue, so changes made to
    // those lists up to that moment take effect.
    if (auto* emojis = Overlay(&ITimelineNodeReferencesHandler::EmojisHandler, "emoji overlay",
                               "SignalStartEmojiContainers"))
        emojis->StartEmojisPlayback(EmojiPlaybackContainers());
}

void TimelinePlayerController::SignalShowEmojisSequence()
{
    if (auto* emojis = Overlay(&ITimelineNodeReferencesHandler::EmojisHandler, "emoji overlay",
                               "SignalShowEmojisSequence"))
        emojis->ShowEmojiSequence(_emojisSprites);
}

void TimelinePlayerController::ShowEmoji(const AssetRef& sprite)
{
    if (auto* emojis = Overlay(&ITimelineNodeReferencesHandler::EmojisHandler, "emoji overlay", "ShowEmoji"))
        emojis->ShowEmoji(sprite);
}

// Passes on the new total and the change, but leaves _savings as it is. With savings of 1000 and a
// delta of -200 the display gets 800 and -200, and a repeated cue sends the same pair again.
void TimelinePlayerController::SignalChangeSavings()
{
    if (auto* funds = Overlay(&ITimelineNodeReferencesHandler::FundsCanvasHandler, "funds display",
                              "SignalChangeSavings"))
        funds->ChangeSavingsValue(_savings + _savingsDelta, _savingsDelta, 0.0f);
}

// Adds the mortgage to the stored savings and does not include the savings delta. With savings of
// 1000 and a mortgage of 5000, the display gets a total of 6000 and a change of 5000.
void TimelinePlayerController::SignalMortgageAdd()
{
    if (auto* funds = Overlay(&ITimelineNodeReferencesHandler::FundsCanvasHandler, "funds display",
                              "SignalMortgageAdd"))
        funds->ChangeSavingsValue(_mortgage + _savings, _mortgage, 0.0f);
}

void TimelinePlayerController::SignalShowFloorPlans()
{
    if (auto* plans = Overlay(&ITimelineNodeReferencesHandler::FloorPlanViewHandler, "floor plans",
                              "SignalShowFloorPlans"))
        plans->ShowFloorPlans(FloorPlansShowTime);
}

void TimelinePlayerController::SignalHighlightFirstFloorplan()
{
    if (auto* plans = Overlay(&ITimelineNodeReferencesHandler::FloorPlanViewHandler, "floor plans",
                              "SignalHighlightFirstFloorplan"))
        plans->HighlightFloorPlan(FloorPlansHighlightTime);
}

void TimelinePlayerController::SignalHideFloorPlans()
{
    if (auto* plans = Overlay(&ITimelineNodeReferencesHandler::FloorPlanViewHandler, "floor plans",
                              "SignalHideFloorPlans"))
        plans->HideFloorPlans(FloorPlansHideTime);
}

// The value is stored before the display is looked up. SignalChangeSavings and SignalMortgageAdd
// calculate from it, so it has to be set before those cues fire.
void TimelinePlayerController::SetSavingsValue(int value)
{
    _savings = value;
    if (auto* funds =
            Overlay(&ITimelineNodeReferencesHandler::FundsCanvasHandler, "funds display", "SetSavingsValue"))
        funds->SetSavingsValue(value);
}

void TimelinePlayerController::ShowSavingsPanel(bool show)
{
    if (auto* funds =
            Overlay(&ITimelineNodeReferencesHandler::FundsCanvasHandler, "funds display", "ShowSavingsPanel"))
    {
        if (show)
            funds->ShowSavings();
        else
            funds->HideSavings();
    }
}

void TimelinePlayerController::StartPlayback(float delay)
{
    // This delayed call is not among the recorded scene steps, so CancelSceneSteps leaves it
    // alone.
    Invoke("StartPlaying", delay, [this] { StartPlaying(); });
}

void TimelinePlayerController::StartPlaying()
{
    // Director and video are started independently: if one is missing, it is logged and the other
    // still plays.
    if (auto* director = _playableDirector.Get())
        director->Play();
    else
        Missing("StartPlaying", "no timeline director is assigned");
    if (auto* player = _videoPlayer.Get())
        player->Play();
    else
        Missing("StartPlaying", "no video player is assigned");
}

// Drops only the handles and does not stop the player. Until SetVideoPlayer is called again,
// volume fades and the video half of StartPlaying are logged and skipped.
void TimelinePlayerController::ReleasePlayer()
{
    _videoPlayer = {};
    _videoPlayerAudioSource = {};
}

void TimelinePlayerController::ShowLifeCounterHud()
{
    auto* lives =
        Overlay(&ITimelineNodeReferencesHandler::LifeCountHandler, "lives display", "ShowLifeCounterHud");
    if (!lives)
        return;
    // Fading in belongs to a second interface that a lives display need not implement, hence the
    // cast. A display without it is logged at each call, unlike an absent display, which is logged
    // once.
    if (auto* hud = dynamic_cast<Views::ILifeCounterHud*>(lives))
        hud->ShowHUD(1.0f, 1.0f);
    else
        Missing("ShowLifeCounterHud", "the lives display cannot fade in");
}

// ---- editor commands ----------------------------------------------------------------------

void TimelinePlayerController::GetDirector()
{
    // Searches only this object's own components. If none is found, a director assigned earlier
    // stays in place.
    auto* director = GetComponent<Engine::Timeline::TimelineDirector>();
    if (!director)
    {
        Log::Error(Object().Name() + " no director found!");
        return;
    }
    _playableDirector = director->HandleTo(director);
}

void TimelinePlayerController::SetPlayableDirector(Engine::Timeline::TimelineDirector* director)
{
    _playableDirector =
        director ? director->HandleTo(director) : Engine::Core::Handle<Engine::Timeline::TimelineDirector>();
}

void TimelinePlayerController::DecreaseEmojiTimesByOne()
{
    // Runs over the sprites, since they decide how many emojis exist; surplus start times are left
    // unchanged.
    for (std::size_t i = 0; i < _emojiPlaybackSprites.size(); ++i)
    {
        // A sprite without a start time first gets the default, so that the shift applies to it as
        // well. With three sprites and start times {5}, the first becomes 4 and the other two
        // become the default minus 1.
        if (i >= _emojiPlaybackStartTimes.size())
            _emojiPlaybackStartTimes.resize(i + 1, Views::EmojiPlaybackContainer{}.StartTime);
        _emojiPlaybackStartTimes[i] -= 1.0f;
    }
}

// ---- records ------------------------------------------------------------------------------

std::vector<Views::EmojiPlaybackContainer> TimelinePlayerController::EmojiPlaybackContainers() const
{
    // Supplies the values for lists shorter than the sprite list, so the result has one container
    // per sprite, whatever the lengths of the other three.
    const Views::EmojiPlaybackContainer defaults;
    std::vector<Views::EmojiPlaybackContainer> result;
    for (std::size_t i = 0; i < _emojiPlaybackSprites.size(); ++i)
        result.push_back({_emojiPlaybackSprites[i], At(_emojiPlaybackStartTimes, i, defaults.StartTime),
                          At(_emojiPlaybackAnimationTimes, i, defaults.AnimationTime),
                          At(_emojiPlaybackAnimationDelays, i, defaults.AnimationDelay)});
    return result;
}

void TimelinePlayerController::SetEmojiPlaybackContainers(
    const std::vector<Views::EmojiPlaybackContainer>& containers)
{
    // The four lists are joined by index, so all are emptied and refilled together. Clearing only
    // some of them would pair a sprite with another emoji's times.
    _emojiPlaybackSprites.clear();
    _emojiPlaybackStartTimes.clear();
    _emojiPlaybackAnimationTimes.clear();
    _emojiPlaybackAnimationDelays.clear();
    for (const auto& c : containers)
    {
        _emojiPlaybackSprites.push_back(c.EmojiSprite);
        _emojiPlaybackStartTimes.push_back(c.StartTime);
        _emojiPlaybackAnimationTimes.push_back(c.AnimationTime);
        _emojiPlaybackAnimationDelays.push_back(c.AnimationDelay);
    }
}

std::vector<Views::InfoPanelContent> TimelinePlayerController::InfoPanelTexts() const
{
    // The texts set the number of entries. A missing timer takes the default and a missing emoji
    // becomes an empty reference, just as SignalShowInfo treats them.
    const Views::InfoPanelContent defaults;
    std::vector<Views::InfoPanelContent> result;
    for (std::size_t i = 0; i < _infoPanelTexts.size(); ++i)
        result.push_back({_infoPanelTexts[i], At(_infoPanelTimers, i, defaults.Timer),
                          At(_infoPanelEmojis, i, AssetRef{})});
    return result;
}

void TimelinePlayerController::SetInfoPanelTexts(const std::vector<Views::InfoPanelContent>& entries)
{
    // Replaces the three lists together to keep their indexes aligned. _infoPanelIterator is not
    // reset, so the next info cue continues at its current position in the new entries.
    _infoPanelTexts.clear();
    _infoPanelTimers.clear();
    _infoPanelEmojis.clear();
    for (const auto& e : entries)
    {
        _infoPanelTexts.push_back(e.Text);
        _infoPanelTimers.push_back(e.Timer);
        _infoPanelEmojis.push_back(e.Emoji);
    }
}

} // namespace Timeline
