/*
 * Takes one video scene at a time from entry to completion. OnEnter finds the scene's director and
 * controller and asks for the video; the loaded video is prepared and its ending scheduled, the
 * prepared one starts together with the director, and the manager's finish event completes the
 * node. The awaiting flags and _directorStarted say which event is due, so an event from another
 * stage does not move the scene on. A video that cannot be loaded ends the scene at once, while
 * one that cannot be prepared leaves the timeline to play alone.
 */
#include "timeline/TimelineNodeProcessor.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioClip.h"
#include "engine/media/VideoPlayer.h"
#include "services/MediaAssetResolver.h"
#include "timeline/IPlayableDirector.h"
#include "timeline/PlayableDirector.h"
#include "timeline/TimelinePlayerController.h"

namespace Timeline
{

using Engine::Core::Log;
using StateGraph::StateNodeType;
using StateMachine::NodeProcessorState;
using StateMachine::TimelineNode;

namespace
{
constexpr float PlainFadeReleaseDelay = 0.1f;
constexpr float StaticPhotosReleaseDelay = 1.0f;
constexpr float DecisionDimValue = -1.0f; // the fade's middle value
constexpr float EndSoundFade = 0.33f;
constexpr float GameOverFadeTime = 2.0f;
constexpr float GameOverSoundFade = 0.5f;
constexpr float VoiceOverLead = 0.5f;
constexpr float NoVoiceOverTimer = 3.0f;
constexpr float NoVoiceOverSoundDelay = 1.0f;
constexpr float VoiceOverScreenExtra = 5.0f;

// The collaborators arrive as interfaces, so only a cast shows whether one is a component with a
// life token. Null means the lifetime is unknown; Unsubscribe then takes the source as alive, so
// such a collaborator has to outlive the subscription.
template <class T> std::shared_ptr<const bool> LivenessOf(T* source)
{
    if (auto* component = dynamic_cast<Engine::Core::Component*>(source))
        return component->Life().Token();
    return nullptr;
}
} // namespace

TimelineNodeProcessor::TimelineNodeProcessor(IVideoPlayer* videoPlayer,
                                             Nardel::Addressables::IAddressableLoader* addressableLoader,
                                             std::shared_ptr<GameManagers::IGameManager> gameManager,
                                             GameManagers::IGameOverHandler* gameOverHandler,
                                             IAudioPlayer* audioPlayer,
                                             ITimelineNodeReferencesHandler* timelineNodeReferencesHandler,
                                             ITimelineManager* timelineManager)
    : _videoPlayer(videoPlayer), _addressableLoader(addressableLoader), _gameManager(std::move(gameManager)),
      _gameOverHandler(gameOverHandler), _transitionAudioPlayer(audioPlayer),
      _timelineNodeReferences(timelineNodeReferencesHandler), _timelineManager(timelineManager)
{
    // The required collaborators are checked before the first subscription, since a constructor
    // that throws runs no destructor to take handlers back. The game-over handler and the
    // transition sound may be null and are tested before use.
    if (!_videoPlayer)
        throw Engine::Core::ArgumentNullException("videoPlayer");
    if (!_addressableLoader)
        throw Engine::Core::ArgumentNullException("addressableLoader");
    if (!_gameManager)
        throw Engine::Core::ArgumentNullException("gameManager");
    if (!_timelineManager)
        throw Engine::Core::ArgumentNullException("timelineManager");

    // Each subscription is stored with its source's life token and a way to cancel it, so it can
    // be taken back without touching a source that is already destroyed.
    auto loaded = _addressableLoader->VideoLoaded().Subscribe([this] { OnVideoLoaded(); });
    _videoLoaded = {LivenessOf(_addressableLoader),
                    [this, loaded] { _addressableLoader->VideoLoaded().Unsubscribe(loaded); }};
    auto failed = _addressableLoader->VideoLoadFailed().Subscribe(
        [this](const std::string& reference, const std::string& error)
        { OnVideoLoadFailed(reference, error); });
    _videoLoadFailed = {LivenessOf(_addressableLoader),
                        [this, failed] { _addressableLoader->VideoLoadFailed().Unsubscribe(failed); }};

    auto prepared = _videoPlayer->OnPrepared().Subscribe([this] { OnVideoPrepared(); });
    _videoPrepared = {LivenessOf(_videoPlayer),
                      [this, prepared] { _videoPlayer->OnPrepared().Unsubscribe(prepared); }};

    // The error handler stays with the engine player of this moment, also if the wrapper
    // replaces it later.
    if (Engine::Media::VideoPlayer* engine = _videoPlayer->EngineVideoPlayer())
    {
        auto error = engine->ErrorReceived.Subscribe(
            [this](Engine::Media::VideoPlayer&, const std::string& message) { OnVideoError(message); });
        _videoError = {engine->Life().Token(), [engine, error] { engine->ErrorReceived.Unsubscribe(error); }};
    }
    else
        Problem("the video player has no engine video player; its errors are not heard");

    auto finished = _timelineManager->DirectorFinished().Subscribe([this] { OnDirectorFinished(); });
    _directorFinished = {LivenessOf(_timelineManager),
                         [this, finished] { _timelineManager->DirectorFinished().Unsubscribe(finished); }};
}

TimelineNodeProcessor::~TimelineNodeProcessor()
{
    // Every handler captures this processor: none may outlive it.
    Unsubscribe(_videoLoaded);
    Unsubscribe(_videoLoadFailed);
    Unsubscribe(_videoPrepared);
    Unsubscribe(_videoError);
    Unsubscribe(_directorFinished);
}

void TimelineNodeProcessor::Unsubscribe(Subscription& subscription)
{
    if (subscription.Cancel && (!subscription.Alive || *subscription.Alive))
        subscription.Cancel();
    // Clearing the record makes a second call do nothing, as happens when the destructor follows
    // Dispose.
    subscription = {};
}

void TimelineNodeProcessor::Problem(const std::string& what) const
{
    Log::Error("TimelineNodeProcessor: " + what);
}

// ---- entering ---------------------------------------------------------------------------

void TimelineNodeProcessor::OnEnter(TimelineNode& node)
{
    _videoReference = node.VideoAssetReference.Reference;
    _timelineReference = node.TimelineAssetReference.Reference;
    _state = node.StateNodeType;
    _awaitingLoad = false;
    _awaitingPrepare = false;
    _directorStarted = false;
    _prepareErrors = 0;
    // Steps still scheduled on the previous scene's controller must not act on this scene.
    CancelEndingSteps();

    if (_transitionAudioPlayer)
    {
        _transitionAudioPlayer->SetLooping(false);
        _transitionAudioPlayer->StopAudio();
    }

    _playableDirector = _timelineManager->GetPlayableDirector(node.Name());
    TimelinePlayerController* controller = _timelineManager->GetTimelinePlayerController(node.Name());
    _timelinePlayerController =
        controller ? controller->HandleTo(controller) : Engine::Core::Handle<TimelinePlayerController>();

    // Only the first reason found is kept. The scene is ended further down, after Processing is
    // set and a checkpoint saved, so that for an unplayable scene Completed comes last.
    std::string unplayable;
    if (!_playableDirector)
        unplayable = "no timeline director of that name";
    else if (!controller)
        unplayable = "no TimelinePlayerController beside its director";
    else if (!_playableDirector->PlayableAsset())
        unplayable = "its director has no timeline to play";

    if (unplayable.empty())
    {
        _awaitingLoad = true; // the clip may load before LoadReference returns
        _addressableLoader->LoadReference(_videoReference, true);
    }
    SetState(NodeProcessorState::Processing);

    if (node.Checkpoint)
        _gameManager->SaveCheckpoint(node.Name());

    if (!unplayable.empty())
    {
        Problem("scene " + node.Name() + " cannot be played (" + unplayable + "); skipping it");
        FinishScene();
    }
}

// ---- the video's way --------------------------------------------------------------------

void TimelineNodeProcessor::OnVideoLoaded()
{
    // The flag is cleared at the first load, so another VideoLoaded during the scene does not
    // prepare the video again.
    if (!Node || !_awaitingLoad)
        return;
    _awaitingLoad = false;
    // Goes up before Prepare, since OnVideoPrepared or OnVideoError may run within that call and
    // would otherwise turn the event away.
    _awaitingPrepare = true;
    _prepareErrors = 0;
    _videoPlayer->Prepare();
    // The prepare may have been answered, or the node left, within that call.
    if (!Node)
        return;
    SetUpController(*Node);
    ScheduleEnding(*Node);
}

void TimelineNodeProcessor::OnVideoLoadFailed(const std::string& reference, const std::string& error)
{
    if (!Node || !_awaitingLoad)
        return;
    _awaitingLoad = false;
    Problem("the video " + reference + " of scene " + Node->Name() + " could not be loaded (" + error +
            "); skipping the scene");
    FinishScene();
}

void TimelineNodeProcessor::SetUpController(TimelineNode& node)
{
    TimelinePlayerController* controller = _timelinePlayerController.Get();
    if (!controller)
    {
        Problem("the controller of scene " + node.Name() + " is gone; the scene plays without it");
        return;
    }
    // Only a controller that has been set up is remembered here, so CancelEndingSteps has nothing
    // to do for a scene whose video never loaded.
    _endingController = _timelinePlayerController;
    controller->SetVideoPlayer(_videoPlayer->EngineVideoPlayer());
    controller->SetTimelineNodeReferences(_timelineNodeReferences);
    controller->Init();
    controller->InitPlayer();
    controller->SetSavingsValue(node.SavingsValue);
    controller->SetSavingsDelta(node.SavingsDelta);
    controller->SetMortgageValue(node.MortgageValue);
    controller->ShowSavingsPanel(true);
}

std::shared_ptr<Engine::Media::AudioClip> TimelineNodeProcessor::VoiceOverOf(const TimelineNode& node) const
{
    // A scene without a voice-over reference is normal and gives null silently; a reference that
    // finds no clip gives null with an error. ScheduleEnding treats both alike, using the fixed
    // times.
    if (node.VoiceOver.Reference.empty())
        return nullptr;
    auto* resolver = _world ? _world->FindService<IMediaAssetResolver>() : nullptr;
    std::shared_ptr<Engine::Media::AudioClip> clip =
        resolver ? resolver->FindAudioClip(node.VoiceOver) : nullptr;
    if (!clip)
        Problem("the voice-over " + node.VoiceOver.Reference + " of scene " + node.Name() +
                " is not loaded; the scene ends without it");
    return clip;
}

void TimelineNodeProcessor::ScheduleEnding(TimelineNode& node)
{
    TimelinePlayerController* controller = _timelinePlayerController.Get();
    if (!controller || !_playableDirector)
        return;
    const float duration = _playableDirector->Duration();

    switch (_state)
    {
    case StateNodeType::MoveNext:
    case StateNodeType::Start:
        // Static photos win when a decision is marked too. For a 20-second timeline the release is
        // then given 21 seconds.
        if (node.EndsWithStaticPhotos)
        {
            Log::Info("fade to static photos");
            _addressableLoader->UnloadTimelineNode(duration + StaticPhotosReleaseDelay);
        }
        else if (node.EndsWithDecision)
            // The decision releases the video when it is answered.
            controller->FadeCustomValue(DecisionDimValue, duration);
        else
        {
            // For a 20-second timeline both fades are given 20 seconds and the release 20.1, so
            // the video is let go only after the black is due.
            controller->FadeToBlack(0.0f, duration);
            controller->FadeDownVideoPlayerSound(EndSoundFade, duration);
            _addressableLoader->UnloadTimelineNode(duration + PlainFadeReleaseDelay);
        }
        break;
    case StateNodeType::End:
    {
        // With a 20-second timeline and a 6-second voice-over, the game-over timer is 11, the
        // life-count timer and audio delay are 6, both fades are given 26 and the voice-over 19.5.
        // Without a voice-over the timers and the audio delay are 3, the fade to black is given 23
        // and the sound fade 21.
        auto voiceOver = VoiceOverOf(node);
        const float voLength = voiceOver ? voiceOver->Length() : 0.0f;
        if (_gameOverHandler)
        {
            _gameOverHandler->SetGameOverTimer(voiceOver ? voLength + VoiceOverScreenExtra
                                                         : NoVoiceOverTimer);
            _gameOverHandler->SetLifeCountTimer(voiceOver ? voLength : NoVoiceOverTimer);
        }
        else
            Problem("no game-over screen: the timers of scene " + node.Name() + " are not set");
        _gameManager->SetAudioDelay(voiceOver ? voLength : NoVoiceOverTimer);
        controller->SetVideMaterialBlurTexture(node.EndTexture);
        controller->EnableBlurEffect(duration);
        controller->FadeToBlack(GameOverFadeTime, duration + (voiceOver ? voLength : NoVoiceOverTimer));
        controller->FadeDownVideoPlayerSound(GameOverSoundFade,
                                             duration + (voiceOver ? voLength : NoVoiceOverSoundDelay));
        controller->PlayVoiceOver(voiceOver, duration - VoiceOverLead);
        break;
    }
    case StateNodeType::Finish:
    {
        // Sets no fades, life-count timer or audio delay. The game-over timer is the bare
        // voice-over length, 6 for a 6-second clip, without the 5 added for an End scene; without
        // a clip it is 3.
        auto voiceOver = VoiceOverOf(node);
        if (_gameOverHandler)
            _gameOverHandler->SetGameOverTimer(voiceOver ? voiceOver->Length() : NoVoiceOverTimer);
        else
            Problem("no game-over screen: the timer of scene " + node.Name() + " is not set");
        controller->SetVideMaterialBlurTexture(node.EndTexture);
        controller->EnableBlurEffect(duration);
        controller->PlayVoiceOver(voiceOver, duration - VoiceOverLead);
        break;
    }
    default:
        // A node type that is to play as a video scene needs its own case: any other value throws
        // once its video has loaded.
        throw Engine::Core::ArgumentOutOfRangeException("_state");
    }
}

void TimelineNodeProcessor::OnVideoPrepared()
{
    // A prepared event counts once per scene; after the video has been given up, or the scene
    // finished, it starts nothing.
    if (!Node || !_awaitingPrepare)
        return;
    _awaitingPrepare = false;
    Log::Info("Video prepared");
    _videoPlayer->Play();
    StartDirector(true);
}

void TimelineNodeProcessor::OnVideoError(const std::string& message)
{
    if (!Node || !_awaitingPrepare)
    {
        Problem("video error outside a scene's preparation: " + message);
        return;
    }
    if (_prepareErrors < MaxPrepareRetries)
    {
        // Counted before Prepare is called again, because an error raised within that call
        // re-enters here and must see the new count for the retries to end. With the first
        // attempt, Prepare runs at most MaxPrepareRetries + 1 times for a scene.
        ++_prepareErrors;
        Problem("the video " + _videoReference + " failed to prepare (" + message + "); retry " +
                std::to_string(_prepareErrors) + " of " + std::to_string(MaxPrepareRetries));
        _videoPlayer->Prepare();
        return;
    }
    // From here a late prepared event is ignored, so the video cannot start in the middle of a
    // timeline that plays without it.
    _awaitingPrepare = false;
    Problem("the video " + _videoReference + " of scene " + Node->Name() + " could not be prepared after " +
            std::to_string(MaxPrepareRetries) + " retries (" + message +
            "); its timeline plays without the video");
    if (TimelinePlayerController* controller = _timelinePlayerController.Get())
        controller->SignalFadeToBlack();
    StartDirector(false);
}

void TimelineNodeProcessor::StartDirector(bool followVideo)
{
    if (_directorStarted || !_playableDirector)
        return;
    // The flag and the local copy come before PlayDirector: the director may stop within that
    // call, and FinishScene then sets _playableDirector to null while FollowVideo still needs the
    // pointer.
    _directorStarted = true;
    IPlayableDirector* director = _playableDirector;
    _timelineManager->PlayDirector(director);
    if (followVideo)
        FollowVideo(*director);
}

void TimelineNodeProcessor::FollowVideo(IPlayableDirector& director)
{
    // The timeline keeps to the picture: the video's clock runs from zero in this frame, and
    // in real time it is the sound's position, which game time does not match exactly.
    auto* adapter = dynamic_cast<PlayableDirector*>(&director);
    Engine::Timeline::TimelineDirector* engineDirector = adapter ? adapter->EngineDirector() : nullptr;
    Engine::Media::VideoPlayer* engine = _videoPlayer->EngineVideoPlayer();
    if (!engineDirector || !engine || !engineDirector->IsPlaying())
        return;
    // The clock holds the player by handle, together with the clip it started with. When the
    // player is gone, not playing, looping or showing another clip, as when the next scene has
    // loaded its own, it gives no time, so this timeline does not take on a foreign video's
    // position.
    engineDirector->Follow(
        [player = engine->HandleTo(engine), clip = engine->Clip()]() -> std::optional<double>
        {
            const Engine::Media::VideoPlayer* video = player.Get();
            if (!video || !clip || video->Clip() != clip || !video->IsPlaying() || video->IsLooping())
                return std::nullopt;
            return video->Time();
        });
}

// ---- the end of a scene -----------------------------------------------------------------

void TimelineNodeProcessor::OnDirectorFinished()
{
    // Reached for a timeline that ran to its end and for a skipped one alike; the manager has
    // already left out the stops of other directors.
    if (!Node)
        return;
    FinishScene();
}

void TimelineNodeProcessor::FinishScene()
{
    // Clearing the director makes a later SkipNode do nothing, and lowering the flags keeps a late
    // load or prepare event from acting on the finished scene.
    _playableDirector = nullptr;
    _awaitingLoad = false;
    _awaitingPrepare = false;
    // Loops until the next OnEnter fades it out, so the sound bridges the gap between the two
    // scenes.
    if (Node && Node->ContinuesToTimelineNode && _transitionAudioPlayer)
    {
        _transitionAudioPlayer->SetLooping(true);
        _transitionAudioPlayer->PlayAudio();
    }
    SetState(NodeProcessorState::Completed);
}

StateMachine::NodePtr TimelineNodeProcessor::GetNextNode()
{
    return Node ? Node->Outputs().First() : nullptr;
}

void TimelineNodeProcessor::OnExit(TimelineNode&)
{
    _awaitingLoad = false;
    _awaitingPrepare = false;
    // _state was copied in OnEnter before anything could fail, so leaving a skipped or unplayable
    // End or Finish scene has the same effect as leaving one that was watched.
    if (_state == StateNodeType::End)
        _gameManager->DecreaseLifePoints();
    if (_state == StateNodeType::Finish)
        _gameManager->GameFinished();
}

void TimelineNodeProcessor::SkipNode()
{
    if (!_playableDirector)
        return;
    // The manager first subscribes to a director in PlayDirector, so skipping one that has never
    // been played ends nothing: the scene goes on to play and still needs its fades. The steps are
    // therefore cancelled only once the director has started and the skip leads through the
    // manager to FinishScene.
    if (_directorStarted)
        CancelEndingSteps();
    _playableDirector->Skip();
}

void TimelineNodeProcessor::CancelEndingSteps()
{
    if (TimelinePlayerController* controller = _endingController.Get())
        controller->CancelSceneSteps();
    _endingController = {};
}

void TimelineNodeProcessor::Dispose()
{
    // The playthrough is going: a load given up by the release below is nobody's scene.
    _awaitingLoad = false;
    _awaitingPrepare = false;
    _addressableLoader->ReleaseAsset(_videoReference, true);
    _addressableLoader->ReleaseAsset(_timelineReference, false);
    // The loader and the timeline manager may raise again after the playthrough is gone:
    // every subscription goes with the processor's disposal.
    Unsubscribe(_videoPrepared);
    Unsubscribe(_videoError);
    Unsubscribe(_videoLoaded);
    Unsubscribe(_videoLoadFailed);
    Unsubscribe(_directorFinished);
}

// ---- the factory's builder --------------------------------------------------------------

namespace
{
template <class T>
T* Collaborator(const StateMachine::ComponentRef& ref, const char* field, std::vector<std::string>& missing)
{
    // An empty reference and one of the wrong type both give null; the recorded text tells them
    // apart, for example "VideoPlayer" against "VideoPlayer (AudioPlayer does not offer it)". The
    // caller decides whether a missing entry is fatal.
    T* typed = ref ? dynamic_cast<T*>(ref.Get()) : nullptr;
    if (!typed)
        missing.push_back(ref ? std::string(field) + " (" + ref->TypeName() + " does not offer it)" : field);
    return typed;
}

Engine::Core::World* WorldOf(const StateMachine::NodeProcessorFactorySettings& s)
{
    // The first of the three that holds a component gives the world; the builder calls this after
    // all three have been found, so it gets one.
    for (const auto* ref : {&s.VideoPlayer, &s.AddressablesManager, &s.TimelineManager})
        if (Engine::Core::Component* c = ref->Get())
            return &c->World();
    return nullptr;
}
} // namespace

void RegisterTimelineNodeProcessor(StateMachine::NodeProcessorBuilders& builders)
{
    builders.Add<TimelineNode>(
        [](StateMachine::NodeProcessorFactorySettings& s) -> std::shared_ptr<StateMachine::INodeProcessor>
        {
            std::vector<std::string> missing;
            auto* video = Collaborator<IVideoPlayer>(s.VideoPlayer, "VideoPlayer", missing);
            auto* loader = Collaborator<Nardel::Addressables::IAddressableLoader>(
                s.AddressablesManager, "AddressablesManager", missing);
            auto* manager = Collaborator<ITimelineManager>(s.TimelineManager, "TimelineManager", missing);
            // These four are the ones whose absence makes the constructor throw; here the lack is
            // logged and the builder returns a null processor instead.
            if (!missing.empty() || !s.GameManager)
            {
                std::string list;
                for (const auto& m : missing)
                    list += (list.empty() ? "" : ", ") + m;
                Log::Error("TimelineNodeProcessor: the scene references lack " +
                           (list.empty() ? std::string("the game manager") : list) +
                           "; video scenes cannot play");
                return nullptr;
            }
            std::vector<std::string> optional;
            auto* gameOver =
                Collaborator<GameManagers::IGameOverHandler>(s.GameOverHandler, "GameOverHandler", optional);
            auto* audio =
                Collaborator<IAudioPlayer>(s.TransitionAudioPlayer, "TransitionAudioPlayer", optional);
            auto* references = Collaborator<ITimelineNodeReferencesHandler>(
                s.TimelineNodeReferencesHandler, "TimelineNodeReferencesHandler", optional);
            for (const auto& m : optional)
                Log::Error("TimelineNodeProcessor: no " + m +
                           " in the scene references; scenes play without it");
            auto processor = std::make_shared<TimelineNodeProcessor>(video, loader, s.GameManager, gameOver,
                                                                     audio, references, manager);
            // VoiceOverOf looks up the media resolver in this world; without it a named voice-over
            // would count as not loaded.
            processor->SetWorld(WorldOf(s));
            return processor;
        });
}

} // namespace Timeline
