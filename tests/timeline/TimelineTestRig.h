/*
 * Builds a small running scene around the controllers under test and keeps a time-stamped record
 * of what they call. The recording doubles write each call as text, such as "hud.ShowHUD(0)", into
 * a Recorder; sharing one lets a test check the order across different doubles. SceneRig wires
 * services, video, overlays and timelines in its constructor, and Prepared then gives a controller
 * its video player and references. The doubles for the player, loader, game manager, game-over
 * screen and transition sound are not created by the rig, so a test that needs them makes its own.
 * Time moves only through world.Step, which StepTo and FirstTime call.
 */
#pragma once
// A main scene for the timeline tests: real directors, controllers, video fade and
// voice-over on a shared material, and recording doubles for the video player, content
// loader, game manager, game-over screen, transition sound and overlays. Time is driven by
// stepping the world's fixed-step frame loop.
#include "engine/core/Log.h"
#include "engine/core/Material.h"
#include "engine/core/World.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/media/VideoPlayer.h"
#include "engine/timeline/TimelineDirector.h"
#include "game/IGameManager.h"
#include "game/IGameOverHandler.h"
#include "game/ILifeCountHandler.h"
#include "services/IAddressableLoader.h"
#include "services/IVideoPlayer.h"
#include "services/MediaAssetResolver.h"
#include "services/OverlayInterfaces.h"
#include "story/graph/RuntimeNodes.h"
#include "timeline/IAudioPlayer.h"
#include "timeline/TimelineComponents.h"
#include "timeline/TimelineManager.h"
#include "timeline/TimelineNodeReferencesHandler.h"
#include "timeline/TimelinePlayerController.h"
#include "timeline/VideoFadeHandler.h"
#include "timeline/VoiceOverHandler.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TimelineTests
{

using Engine::Core::AssetRef;
using Engine::Core::World;

// One call as a double saw it: what and when (game time).
struct Call
{
    // Source, function and arguments in one string. Tests match it exactly, so changing a format
    // here breaks their expectations.
    std::string What;
    double Time = 0.0;
};

// Holds a reference to the world for its clock, so the world must outlive it.
class Recorder
{
public:
    explicit Recorder(World& world) : _world(world) {}
    // Stamps the call with the current game time. Calls within one frame share a time, and only
    // their position in Calls tells their order.
    void Add(std::string what) { Calls.push_back({std::move(what), _world.Clock().Time()}); }
    // Compares the whole text including arguments: "info.ShowPanel(true)" matches,
    // "info.ShowPanel" does not.
    int Count(const std::string& what) const
    {
        int n = 0;
        for (auto& c : Calls)
            n += c.What == what;
        return n;
    }
    // Gives the time of the first match only; later repeats are not seen. An empty result keeps
    // "not called" apart from a call at time 0.
    std::optional<double> TimeOf(const std::string& what) const
    {
        for (auto& c : Calls)
            if (c.What == what)
                return c.Time;
        return std::nullopt;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (auto& c : Calls)
            names.push_back(c.What);
        return names;
    }
    std::vector<Call> Calls;

private:
    World& _world;
};

// Makes numbers short and stable for text comparison. to_string writes six decimals, which also
// rounds away float noise, so 0.33f becomes "0.33".
inline std::string Num(double v)
{
    std::string s = std::to_string(v);
    // Strips trailing zeros as far as the decimal point, then drops a bare point: "1.500000"
    // becomes "1.5", and "10.000000" becomes "10." and then "10". The point protects the zero of
    // 10.
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// Plays nothing itself: it keeps a playing flag and hands out the engine player it was given. That
// player is not owned and must be non-null for RaiseError.
class FakeVideoPlayer : public Timeline::IVideoPlayer
{
public:
    FakeVideoPlayer(Recorder& log, Engine::Media::VideoPlayer* engine) : _log(log), _engine(engine) {}
    Engine::Media::VideoPlayer* EngineVideoPlayer() const override { return _engine; }
    Engine::Core::Event<>& OnPlay() override { return _onPlay; }
    bool IsPlaying() const override { return _playing; }
    Engine::Core::Event<>& OnPrepared() override { return _onPrepared; }
    // Ignores the clip and forwards, so both overloads leave the same "video.Play" entry.
    void Play(const std::shared_ptr<Engine::Media::VideoClip>&) override { Play(); }
    // Sets the flag and logs, but does not raise OnPlay.
    void Play() override
    {
        _playing = true;
        _log.Add("video.Play");
    }
    void SetVideoClip(const std::shared_ptr<Engine::Media::VideoClip>&) override {}
    // Only logs the request. The test decides when preparation is done by calling RaisePrepared,
    // and can look at the state in between.
    void Prepare() override { _log.Add("video.Prepare"); }
    // Pause and Resume change the flag without a log entry, so check them through IsPlaying.
    void Pause() override { _playing = false; }
    void Resume() override { _playing = true; }
    void CreateNewVideoPlayer() override {}

    void RaisePrepared() { _onPrepared.Raise(); }
    // Raises the error on the engine player, so it reaches handlers subscribed there and not on
    // this double.
    void RaiseError(const std::string& message) { _engine->ErrorReceived.Raise(*_engine, message); }

private:
    Recorder& _log;
    Engine::Media::VideoPlayer* _engine;
    Engine::Core::Event<> _onPlay;
    Engine::Core::Event<> _onPrepared;
    bool _playing = false;
};

// Stands in for asynchronous loading. A request stays open until the test calls RaiseLoaded or
// RaiseFailed, unless LoadAtOnce is set.
class FakeLoader : public Nardel::Addressables::IAddressableLoader
{
public:
    explicit FakeLoader(Recorder& log) : _log(log) {}
    void LoadReference(const std::string& reference, bool isVideo) override
    {
        _log.Add("loader.LoadReference(" + reference + "," + (isVideo ? "true" : "false") + ")");
        // Stored before the event below, so a handler that runs during this call already sees the
        // new reference.
        Requested = reference;
        // Raises VideoLoaded before LoadReference returns, so the caller must have subscribed
        // before asking for the load.
        if (LoadAtOnce)
            RaiseLoaded();
    }
    Engine::Core::Event<>& Released() override { return _released; }
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*>&
    LoadedTimelineNode() override
    {
        return _loadedTimelineNode;
    }
    Engine::Core::Event<>& VideoLoaded() override { return _videoLoaded; }
    Engine::Core::Event<const std::string&, const std::string&>& VideoLoadFailed() override
    {
        return _failed;
    }
    void ReleaseAsset(const std::string& reference, bool isVideo) override
    {
        _log.Add("loader.ReleaseAsset(" + reference + "," + (isVideo ? "true" : "false") + ")");
    }
    void UnloadTimelineNode(float delay) override
    {
        _log.Add("loader.UnloadTimelineNode(" + Num(delay) + ")");
    }
    // The chapter calls leave no trace in the log.
    void LoadChapterReference(StateGraph::Chapter) override {}
    void UnLoadChapterReference() override {}
    void ReleaseAll() override { _log.Add("loader.ReleaseAll"); }

    void RaiseLoaded() { _videoLoaded.Raise(); }
    // Reports the most recently requested reference as the one that failed.
    void RaiseFailed(const std::string& error) { _failed.Raise(Requested, error); }

    std::string Requested;
    bool LoadAtOnce = false;

private:
    Recorder& _log;
    Engine::Core::Event<> _released;
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*>
        _loadedTimelineNode;
    Engine::Core::Event<> _videoLoaded;
    Engine::Core::Event<const std::string&, const std::string&> _failed;
};

// Remembers only the checkpoint and the audio delay; the other answers are fixed.
class FakeGameManager : public GameManagers::IGameManager
{
public:
    explicit FakeGameManager(Recorder& log) : _log(log) {}
    Engine::Core::Event<>& Restart() override { return _restart; }
    Engine::Core::Event<const std::string&>& Retry() override { return _retry; }
    Engine::Core::Event<std::int32_t>& UpdateLifePoints() override { return _update; }
    float AudioDelay() const override { return _audioDelay; }
    std::string GetLatestCheckpoint() const override { return _checkpoint; }
    void SaveCheckpoint(const std::string& nodeName) override
    {
        // Kept so that GetLatestCheckpoint returns it afterwards.
        _checkpoint = nodeName;
        _log.Add("game.SaveCheckpoint(" + nodeName + ")");
    }
    // Stays at 3 even after DecreaseLifePoints, which only logs.
    std::int32_t GetCurrentLifePoints() const override { return 3; }
    void DecreaseLifePoints() override { _log.Add("game.DecreaseLifePoints"); }
    void ResetPlaythrough() override {}
    bool CanRetry() const override { return true; }
    void GameFinished() override { _log.Add("game.GameFinished"); }
    void SetAudioDelay(float delay) override
    {
        _audioDelay = delay;
        _log.Add("game.SetAudioDelay(" + Num(delay) + ")");
    }

private:
    Recorder& _log;
    Engine::Core::Event<> _restart;
    Engine::Core::Event<const std::string&> _retry;
    Engine::Core::Event<std::int32_t> _update;
    float _audioDelay = 0.0f;
    std::string _checkpoint;
};

class FakeGameOverHandler : public GameManagers::IGameOverHandler
{
public:
    float GameOverTimer() const override { return GameOver; }
    void SetGameOverTimer(float seconds) override { GameOver = seconds; }
    float LifeCountTimer() const override { return LifeCount; }
    void SetLifeCountTimer(float seconds) override { LifeCount = seconds; }
    // Starts at -1 so that a timer nobody set can be told from one set to 0.
    float GameOver = -1.0f;
    float LifeCount = -1.0f;
};

class FakeAudioPlayer : public Timeline::IAudioPlayer
{
public:
    explicit FakeAudioPlayer(Recorder& log) : _log(log) {}
    void PlayAudio() override { _log.Add("transition.PlayAudio"); }
    void SetLooping(bool val) override
    {
        _log.Add(std::string("transition.SetLooping(") + (val ? "true" : "false") + ")");
    }
    void StopAudio() override { _log.Add("transition.StopAudio"); }

private:
    Recorder& _log;
};

// Every overlay the controller calls, in one component that records its calls.
class FakeOverlays : public Engine::Core::Component,
                     public Views::IHudView,
                     public Views::IFundsCanvasHandler,
                     public Views::IEmojisHandler,
                     public Views::IInfoPanelHandler,
                     public Views::IFloorPlanViewHandler,
                     public GameManagers::ILifeCountHandler,
                     public Views::ILifeCounterHud
{
public:
    // Assigned after creation, because AddComponent builds the component without arguments. Until
    // then Add drops calls silently.
    Recorder* Log = nullptr;
    void Add(const std::string& what)
    {
        if (Log)
            Log->Add(what);
    }
    // Two of the interfaces have a ShowHUD. The parameter count separates them, and the prefixes
    // "hud." and "lives." keep them apart in the log.
    void ShowHUD(float delay) override { Add("hud.ShowHUD(" + Num(delay) + ")"); }
    void FadeAllElements(float val, bool animated) override
    {
        Add("hud.FadeAllElements(" + Num(val) + "," + (animated ? "true" : "false") + ")");
    }
    void SetSavingsValue(int val) override { Add("funds.SetSavingsValue(" + std::to_string(val) + ")"); }
    void ChangeSavingsValue(int current, int delta, float delay) override
    {
        Add("funds.ChangeSavingsValue(" + std::to_string(current) + "," + std::to_string(delta) + "," +
            Num(delay) + ")");
    }
    void ShowSavings() override { Add("funds.ShowSavings"); }
    void HideSavings() override { Add("funds.HideSavings"); }
    void SetEmojiSequenceDelay(float d) override { Add("emojis.SetEmojiSequenceDelay(" + Num(d) + ")"); }
    void ShowEmoji(const AssetRef& sprite) override { Add("emojis.ShowEmoji(" + sprite.Reference + ")"); }
    // Records just the number of sprites, so a test cannot tell from this entry which ones were
    // sent.
    void ShowEmojiSequence(const std::vector<AssetRef>& sprites) override
    {
        Add("emojis.ShowEmojiSequence(" + std::to_string(sprites.size()) + ")");
    }
    void StartEmojisPlayback(const std::vector<Views::EmojiPlaybackContainer>& containers) override
    {
        // Joins the containers as reference@start, with a separator only once the string has
        // content. The other container fields are not recorded.
        std::string s;
        for (auto& c : containers)
            s += (s.empty() ? "" : ";") + c.EmojiSprite.Reference + "@" + Num(c.StartTime);
        Add("emojis.StartEmojisPlayback(" + s + ")");
    }
    void SetText(const std::string& text) override { Add("info.SetText(" + text + ")"); }
    void SetEmoji(const AssetRef& sprite) override { Add("info.SetEmoji(" + sprite.Reference + ")"); }
    void ShowPanel(bool val) override
    {
        Add(std::string("info.ShowPanel(") + (val ? "true" : "false") + ")");
    }
    void HidePanel(float delay) override { Add("info.HidePanel(" + Num(delay) + ")"); }
    void ShowFloorPlans(float t) override { Add("plans.ShowFloorPlans(" + Num(t) + ")"); }
    void HideFloorPlans(float t) override { Add("plans.HideFloorPlans(" + Num(t) + ")"); }
    void HighlightFloorPlan(float t) override { Add("plans.HighlightFloorPlan(" + Num(t) + ")"); }
    void UpdateLifePoints(bool sound, float delay) override
    {
        Add(std::string("lives.UpdateLifePoints(") + (sound ? "true" : "false") + "," + Num(delay) + ")");
    }
    void ShowHUD(float value, float delay) override
    {
        Add("lives.ShowHUD(" + Num(value) + "," + Num(delay) + ")");
    }
};

// Looks assets up by reference in maps the tests fill. An unknown reference gives null, and using
// find keeps a failed lookup from adding an entry.
class FakeResolver : public Timeline::IMediaAssetResolver
{
public:
    std::shared_ptr<Engine::Media::AudioClip> FindAudioClip(const AssetRef& r) override
    {
        auto it = Clips.find(r.Reference);
        return it == Clips.end() ? nullptr : it->second;
    }
    std::shared_ptr<Engine::Core::Texture> FindTexture(const AssetRef& r) override
    {
        auto it = Textures.find(r.Reference);
        return it == Textures.end() ? nullptr : it->second;
    }
    std::shared_ptr<Engine::Media::VideoClip> FindVideoClip(const AssetRef& r) override
    {
        auto it = Videos.find(r.Reference);
        return it == Videos.end() ? nullptr : it->second;
    }
    std::map<std::string, std::shared_ptr<Engine::Media::AudioClip>> Clips;
    std::map<std::string, std::shared_ptr<Engine::Core::Texture>> Textures;
    std::map<std::string, std::shared_ptr<Engine::Media::VideoClip>> Videos;
};

// Steps keeps the order of collecting and unloading, while Collections counts only the former.
class CountingCollector : public Timeline::IGarbageCollector
{
public:
    void CollectGarbage() override
    {
        Steps.push_back("collect");
        ++Collections;
    }
    void UnloadUnusedAssets() override { Steps.push_back("unload"); }
    int Collections = 0;
    std::vector<std::string> Steps;
};

// The rig passes no markers, so its directors raise no cues of their own and the tests call the
// operations themselves.
inline std::shared_ptr<Engine::Timeline::TimelineAsset>
MakeTimeline(double duration, std::vector<Engine::Timeline::CueMarker> markers = {})
{
    auto asset = std::make_shared<Engine::Timeline::TimelineAsset>();
    asset->Duration = duration;
    asset->Markers = std::move(markers);
    return asset;
}

// The main scene: a video object, the overlays, and a TimelineManager with one child per
// scene timeline (director + controller).
struct SceneRig
{
    // A power of two, so frame times add up without rounding error: 32 steps are exactly one
    // second.
    static constexpr float Step = 1.0f / 32.0f;

    // Each pair is a timeline's name and its duration in seconds; the name is also what Director,
    // Controller and Prepared look up.
    explicit SceneRig(std::vector<std::pair<std::string, double>> scenes = {{"Scene", 4.0}},
                      float step = Step)
        : world(Engine::Core::ClockMode::FixedStep, step), Main(world.CreateScene("Main"))
    {
        // Runs again for each rig, eight times in the offset-delay test alone, so registering the
        // same components repeatedly has to work.
        Timeline::RegisterTimelineComponents(Engine::Core::ComponentRegistry::Instance());
        Engine::Timeline::RegisterTimelineDirectorComponents(Engine::Core::ComponentRegistry::Instance());
        // The world receives the addresses of rig members, as the overlays later receive that of
        // Calls, so a rig must stay where it was built.
        world.SetService<Timeline::IMediaAssetResolver>(&Resolver);
        world.SetService<Timeline::IGarbageCollector>(&Collector);

        auto& video = Main.CreateObject("Video");
        VideoSound = &video.AddComponent<Engine::Media::AudioSource>();
        EngineVideo = &video.AddComponent<Engine::Media::VideoPlayer>();
        // Ties the player's sound to VideoSound, the source whose volume the tests read.
        EngineVideo->SetTargetAudioSource(0, VideoSound);
        // The fade handler gets this same material below, so FadeValue and BlendValue see what is
        // written through either of them.
        EngineVideo->SetTargetMaterial(VideoMaterial);
        VideoSound->SetVolume(1.0f);

        auto& overlays = Main.CreateObject("Overlays");
        Fade = &overlays.AddComponent<Timeline::VideoFadeHandler>();
        Fade->SetVideoMaterial(VideoMaterial);
        VoiceSound = &overlays.AddComponent<Engine::Media::AudioSource>();
        VoiceOver = &overlays.AddComponent<Timeline::VoiceOverHandler>();
        VoiceOver->SetAudioSource(VoiceSound);
        // The only clip that can be found by name; other clips have to come from the resolver.
        VoiceOver->SetVoiceOvers({Engine::Media::AudioClip::Sine("vo_named", 440.0f, 1.0f)});
        Overlays = &overlays.AddComponent<FakeOverlays>();
        Overlays->Log = &Calls;
        References = &overlays.AddComponent<Timeline::TimelineNodeReferencesHandler>();
        References->SetVideoFadeHandler(Fade);
        References->SetVoiceOverHandler(VoiceOver);
        // One FakeOverlays serves all six roles. The braced list needs a single type, so these
        // setters must share a signature; one that takes another parameter type needs a line of
        // its own.
        for (auto set : {&Timeline::TimelineNodeReferencesHandler::SetFundsCanvasHandler,
                         &Timeline::TimelineNodeReferencesHandler::SetLifeCountHandler,
                         &Timeline::TimelineNodeReferencesHandler::SetEmojisHandler,
                         &Timeline::TimelineNodeReferencesHandler::SetInfoPanelHandler,
                         &Timeline::TimelineNodeReferencesHandler::SetFloorPlanViewHandler,
                         &Timeline::TimelineNodeReferencesHandler::SetHudView})
            (References->*set)(Overlays);

        auto& timelines = Main.CreateObject("Timelines");
        std::vector<Engine::Timeline::TimelineDirector*> directors;
        for (auto& [name, duration] : scenes)
        {
            auto& object = Main.CreateObject(name, &timelines);
            auto& director = object.AddComponent<Engine::Timeline::TimelineDirector>();
            director.SetAsset(MakeTimeline(duration));
            auto& controller = object.AddComponent<Timeline::TimelinePlayerController>();
            // The controller looks for its director here, so the director has to be on the object
            // already.
            controller.GetDirector();
            directors.push_back(&director);
        }
        // Added once the children exist; it receives the directors in the order of the scenes
        // argument.
        Manager = &timelines.AddComponent<Timeline::TimelineManager>();
        Manager->SetTimelineDirectors(directors);
    }

    // Searches by path under "Timelines" and returns null for a name that was not passed to the
    // constructor.
    Engine::Timeline::TimelineDirector* Director(const std::string& name)
    {
        auto* object = Main.Find("Timelines/" + name);
        return object ? object->GetComponent<Engine::Timeline::TimelineDirector>() : nullptr;
    }
    Timeline::TimelinePlayerController* Controller(const std::string& name)
    {
        auto* object = Main.Find("Timelines/" + name);
        return object ? object->GetComponent<Timeline::TimelinePlayerController>() : nullptr;
    }
    // Prepares a controller the way the processor does, without one.
    Timeline::TimelinePlayerController& Prepared(const std::string& name)
    {
        // The name must be one of the constructor's scenes.
        auto* controller = Controller(name);
        controller->SetVideoPlayer(EngineVideo);
        // Comes last because the controller checks for missing overlays at this point and logs
        // what it lacks.
        controller->SetTimelineNodeReferences(References);
        return *controller;
    }

    double Now() const { return world.Clock().Time(); }
    // Stops at the first frame at or after the time, so StepTo(0.4) ends at 0.40625 after 13
    // steps. The small tolerance avoids an extra step when the clock is a hair short, and a time
    // already passed does nothing.
    void StepTo(double time)
    {
        while (Now() + 1e-6 < time)
            world.Step();
    }
    // Steps until `changed` holds and returns the game time of that frame, or nothing by `limit`.
    std::optional<double> FirstTime(const std::function<bool()>& changed, double limit)
    {
        // Tests before stepping, so a condition that already holds returns the current time. When
        // nothing happens, the clock is left one frame past the limit.
        while (Now() <= limit)
        {
            if (changed())
                return Now();
            world.Step();
        }
        return std::nullopt;
    }
    float FadeValue() const { return VideoMaterial->GetFloat("_Fade"); }
    float BlendValue() const { return VideoMaterial->GetFloat("_Blend"); }

    // Must stay the first member: Main is created from it and Calls refers to it, and members are
    // initialised in the order of declaration.
    World world;
    Engine::Core::Scene& Main;
    Recorder Calls{world};
    FakeResolver Resolver;
    CountingCollector Collector;
    std::shared_ptr<Engine::Core::Material> VideoMaterial = std::make_shared<Engine::Core::Material>("Video");
    // These pointers are filled in the constructor body; the scene's objects own the components.
    Engine::Media::AudioSource* VideoSound = nullptr;
    Engine::Media::VideoPlayer* EngineVideo = nullptr;
    Engine::Media::AudioSource* VoiceSound = nullptr;
    Timeline::VideoFadeHandler* Fade = nullptr;
    Timeline::VoiceOverHandler* VoiceOver = nullptr;
    FakeOverlays* Overlays = nullptr;
    Timeline::TimelineNodeReferencesHandler* References = nullptr;
    Timeline::TimelineManager* Manager = nullptr;
};

} // namespace TimelineTests
