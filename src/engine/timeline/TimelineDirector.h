#pragma once
// The engine's timeline director: a scene component that plays a timeline asset on game time.
// Play, pause, stop, time and duration; played, paused and stopped notifications (stopped also
// when it reaches its end). Each cue marker fires once per play, in time order, when the
// director's time passes it, also when one frame passes several. A cue whose operation throws
// ends that cue only, written to the log at error level.
//
// A director counts game time from the moment it is played: played during a frame, it does
// not also take the part of that frame's time that went before, so it starts in step with
// whatever started beside it (a tween, a video). Given a clock to follow, it takes its time
// from that clock while the clock runs (never going back), so its cues fire in the frame
// whose picture is at their time; without one, or while it gives nothing, game time moves it.
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/timeline/TimelineAsset.h"

#include <functional>
#include <memory>
#include <optional>

namespace Engine::Timeline
{

class TimelineDirector;

// Advances every playing director in the frame's timeline step. Installed once per World.
class TimelineSystem
{
public:
    explicit TimelineSystem(Core::World& world);
    ~TimelineSystem();
    TimelineSystem(const TimelineSystem&) = delete;
    TimelineSystem& operator=(const TimelineSystem&) = delete;

    static TimelineSystem& Of(Core::World& world);

    void Add(TimelineDirector& director);
    void Remove(TimelineDirector& director);

private:
    void Advance();

    Core::World& _world;
    Core::HookId _hook;
    std::vector<Core::Handle<TimelineDirector>> _directors;
};

enum class PlayState
{
    Stopped,
    Playing,
    Paused,
};

class TimelineDirector : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<TimelineDirector>& s);

    void SetAsset(std::shared_ptr<const TimelineAsset> asset);
    const std::shared_ptr<const TimelineAsset>& Asset() const { return _asset; }
    const Core::AssetRef& AssetReference() const { return _timeline; }

    void Play();
    void Pause();
    // Back to the start; raises Stopped when it was playing or paused.
    void Stop();
    // Moves the playhead without firing the markers it jumps over.
    void SetTime(double seconds);

    // The clock this play follows, in seconds from the play's start; nothing while the clock
    // is not running (game time moves the director then). Dropped when the director stops.
    using FollowedClock = std::function<std::optional<double>()>;
    void Follow(FollowedClock clock) { _followed = std::move(clock); }
    bool IsFollowing() const { return static_cast<bool>(_followed); }

    double Time() const { return _time; }
    double Duration() const { return _asset ? _asset->Duration : 0.0; }
    PlayState State() const { return _state; }
    bool IsPlaying() const { return _state == PlayState::Playing; }

    Core::Event<TimelineDirector&> Played;
    Core::Event<TimelineDirector&> Paused;
    Core::Event<TimelineDirector&> Stopped;
    // The video track's clip reached its start: who binds clips to players listens here.
    Core::Event<TimelineDirector&, const VideoTrack&> VideoClipStarted;

    // The frame's timeline step; public for the system, not for callers.
    void Advance(double deltaSeconds);

    void Awake() override;
    void OnDestroy() override;

private:
    void FireMarker(const CueMarker& marker);
    Core::Component* ResolveTarget(const CueTarget& target, const std::string& operation) const;
    void ReachEnd();

    Core::AssetRef _timeline; // the authored reference; the content system sets the asset
    bool _playOnAwake = false;

    std::shared_ptr<const TimelineAsset> _asset;
    PlayState _state = PlayState::Stopped;
    double _time = 0.0;
    std::size_t _nextMarker = 0;
    bool _videoStarted = false;
    double _playedAt = 0.0; // game time of the last Play, uncounted before it
    FollowedClock _followed;
};

// Registers "TimelineDirector" (the game's timeline library registers its own with
// ::Timeline::RegisterTimelineComponents).
void RegisterTimelineDirectorComponents(Core::ComponentRegistry& registry);

} // namespace Engine::Timeline
