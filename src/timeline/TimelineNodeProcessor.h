#pragma once
// Plays the story's video scenes (TimelineNode): loads the scene's video, prepares it, sets
// up the scene's controller, schedules the ending by the node's kind, starts video and
// timeline together once the video is prepared, and completes when the scene's director
// stops. One processor serves every timeline node of a playthrough.
//
// Times of one scene, with t = 0 at entry, L when the clip has loaded, P when it is prepared
// and D the timeline's duration: the ending is scheduled at L relative to L; video and
// director start at P, and the director then follows the video's clock, so a cue at t fires
// in the frame that shows the picture at t; the node completes at P + D; the video is released at L + D + 0.1
// (plain fade) or L + D + 1 (static photos follow).
//
// A scene that cannot be played does not stop the story: a node with no director, no
// controller or no timeline, and a video that cannot be loaded, complete the node at once
// with one error line; a video that still fails to prepare after MaxPrepareRetries retries
// is given up (one error line) and the scene's timeline plays over a black picture, so the
// ending scheduled at L stays in step with it.
//
// What a scene's controller schedules on the shared picture and sound (the ending's fades,
// blend, sound fade and voice-over) belongs to that scene: when the next timeline node is
// entered, or the scene is skipped, whatever of it is still pending is cancelled. Between the
// two the ending plays out, so a losing ending darkens the picture behind the game-over
// screen. The scheduled video releases are the loader's and keep to their own clip.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "game/IGameManager.h"
#include "game/IGameOverHandler.h"
#include "services/IAddressableLoader.h"
#include "services/IVideoPlayer.h"
#include "story/state_machine/NodeProcessor.h"
#include "story/state_machine/NodeProcessorFactory.h"
#include "timeline/IAudioPlayer.h"
#include "timeline/ITimelineManager.h"
#include "timeline/ITimelineNodeReferencesHandler.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Core
{
class World;
}
namespace Engine::Media
{
class AudioClip;
}

namespace Timeline
{

class IPlayableDirector;
class TimelinePlayerController;

class TimelineNodeProcessor final : public StateMachine::NodeProcessor<StateMachine::TimelineNode>,
                                    public StateMachine::IDisposable
{
public:
    static constexpr int MaxPrepareRetries = 3;

    // The game-over handler, the transition audio player and the references may be null
    // (each use then writes an error line); the others are required.
    TimelineNodeProcessor(IVideoPlayer* videoPlayer,
                          Nardel::Addressables::IAddressableLoader* addressableLoader,
                          std::shared_ptr<GameManagers::IGameManager> gameManager,
                          GameManagers::IGameOverHandler* gameOverHandler, IAudioPlayer* audioPlayer,
                          ITimelineNodeReferencesHandler* timelineNodeReferencesHandler,
                          ITimelineManager* timelineManager);
    ~TimelineNodeProcessor() override;
    TimelineNodeProcessor(const TimelineNodeProcessor&) = delete;
    TimelineNodeProcessor& operator=(const TimelineNodeProcessor&) = delete;

    using NodeProcessor::EnterNode;
    StateMachine::NodePtr GetNextNode() override;
    void ReleaseAssets() override {}
    void SkipNode() override;
    void Dispose() override;

    // Where the node's voice-over is looked up (the world's media asset resolver).
    void SetWorld(Engine::Core::World* world) { _world = world; }

    const std::shared_ptr<StateMachine::TimelineNode>& CurrentNode() const { return Node; }
    IPlayableDirector* CurrentDirector() const { return _playableDirector; }

protected:
    void OnEnter(StateMachine::TimelineNode& node) override;
    void OnExit(StateMachine::TimelineNode& node) override;

private:
    struct Subscription
    {
        std::shared_ptr<const bool> Alive; // null: the source is not a component
        std::function<void()> Cancel;
    };

    void OnVideoLoaded();
    void OnVideoLoadFailed(const std::string& reference, const std::string& error);
    void OnVideoPrepared();
    void OnVideoError(const std::string& message);
    void OnDirectorFinished();

    void SetUpController(StateMachine::TimelineNode& node);
    void ScheduleEnding(StateMachine::TimelineNode& node);
    void StartDirector(bool followVideo);
    void FollowVideo(IPlayableDirector& director);
    void FinishScene();
    void CancelEndingSteps();
    std::shared_ptr<Engine::Media::AudioClip> VoiceOverOf(const StateMachine::TimelineNode& node) const;
    void Unsubscribe(Subscription& subscription);
    void Problem(const std::string& what) const;

    IVideoPlayer* _videoPlayer;
    Nardel::Addressables::IAddressableLoader* _addressableLoader;
    std::shared_ptr<GameManagers::IGameManager> _gameManager;
    GameManagers::IGameOverHandler* _gameOverHandler;
    IAudioPlayer* _transitionAudioPlayer;
    ITimelineNodeReferencesHandler* _timelineNodeReferences;
    ITimelineManager* _timelineManager;
    Engine::Core::World* _world = nullptr;

    IPlayableDirector* _playableDirector = nullptr;
    Engine::Core::Handle<TimelinePlayerController> _timelinePlayerController;
    // The controller whose steps were scheduled last: its scene may still be ending.
    Engine::Core::Handle<TimelinePlayerController> _endingController;
    std::string _videoReference;
    std::string _timelineReference;
    ::StateGraph::StateNodeType _state = ::StateGraph::StateNodeType::MoveNext;

    // Where the current scene is on its way, so late or stray notifications are ignored.
    bool _awaitingLoad = false;
    bool _awaitingPrepare = false;
    bool _directorStarted = false;
    int _prepareErrors = 0;

    Subscription _videoLoaded;
    Subscription _videoLoadFailed;
    Subscription _videoPrepared;
    Subscription _videoError;
    Subscription _directorFinished;
};

// Adds the timeline node processor's builder: it takes the video player, loader, game-over
// handler, transition audio player, references and timeline manager from the factory
// settings and the game manager the factory made.
void RegisterTimelineNodeProcessor(
    StateMachine::NodeProcessorBuilders& builders = StateMachine::NodeProcessorBuilders::Standard());

} // namespace Timeline
