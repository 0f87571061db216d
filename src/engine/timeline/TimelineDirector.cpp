/*
 * Plays timelines by moving each director's time forward and calling component operations as their
 * markers come due. A TimelineSystem, found or created through the world, hooks into the Timelines
 * frame step and advances the directors that registered in Awake. A director's Advance moves the
 * time, announces the video clip, fires due markers and finally ends the timeline. Cues and event
 * handlers run inside that pass and may pause, stop or replace the timeline, so state is updated
 * before they are called and tested again afterwards.
 */
#include "engine/timeline/TimelineDirector.h"

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/timeline/TimelineSource.h"

#include <algorithm>

namespace Engine::Timeline
{

TimelineSystem::TimelineSystem(Core::World& world) : _world(world)
{
    _hook = world.AddFrameHook(Core::FrameStep::Timelines, [this] { Advance(); });
}

// The hook captures this, so it must be gone before the system is.
TimelineSystem::~TimelineSystem()
{
    _world.RemoveFrameHook(_hook);
}

TimelineSystem& TimelineSystem::Of(Core::World& world)
{
    if (auto* system = world.FindService<TimelineSystem>())
        return *system;
    return world.OwnService<TimelineSystem>(world);
}

void TimelineSystem::Add(TimelineDirector& director)
{
    _directors.push_back(director.HandleTo(&director));
}

// Empties the slot instead of erasing it: a cue may destroy a director while Advance loops by
// index, and an erase would shift later directors into places already passed.
void TimelineSystem::Remove(TimelineDirector& director)
{
    for (auto& h : _directors)
        if (h.Get() == &director)
            h = {};
}

void TimelineSystem::Advance()
{
    const double dt = _world.Clock().DeltaTime();
    // By index: a cue may create directors (they advance from the next frame) or destroy them.
    const std::size_t count = _directors.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        TimelineDirector* d = _directors[i].Get();
        if (d && d->IsPlaying() && d->Object().ActiveInHierarchy())
            d->Advance(dt);
    }
    std::erase_if(_directors, [](const Core::Handle<TimelineDirector>& h) { return !h.Exists(); });
}

void TimelineDirector::Describe(Core::TypeSchema<TimelineDirector>& s)
{
    s.Field("_timeline", &TimelineDirector::_timeline)
        .Field("_playOnAwake", &TimelineDirector::_playOnAwake)
        .Operation("Play", &TimelineDirector::Play)
        .Operation("Pause", &TimelineDirector::Pause)
        .Operation("Stop", &TimelineDirector::Stop);
}

void TimelineDirector::Awake()
{
    TimelineSystem::Of(World()).Add(*this);
    // A timeline named by reference comes from the world's source, if one is installed.
    if (!_asset && !_timeline.Reference.empty())
        if (auto* source = World().FindService<ITimelineSource>())
        {
            if (auto timeline = source->FindTimeline(_timeline))
                SetAsset(std::move(timeline));
            else
                Core::Log::Error("TimelineDirector " + Object().Path() + " has no timeline " +
                                 _timeline.Reference);
        }
    if (_playOnAwake && _asset)
        Play();
}

void TimelineDirector::OnDestroy()
{
    if (auto* system = World().FindService<TimelineSystem>())
        system->Remove(*this);
}

// Goes back to Stopped at time 0 without raising Stopped, even in mid-play; an Advance in progress
// sees the change and leaves its marker loop.
void TimelineDirector::SetAsset(std::shared_ptr<const TimelineAsset> asset)
{
    _asset = std::move(asset);
    _state = PlayState::Stopped;
    _time = 0.0;
    _nextMarker = 0;
    _videoStarted = false;
}

// From Stopped it starts over at 0; from Paused it goes on from the current time and marker.
void TimelineDirector::Play()
{
    if (!_asset)
    {
        Core::Log::Error("Timeline director on " + Object().Path() + " has no timeline to play");
        return;
    }
    if (_state == PlayState::Playing)
        return;
    if (_state == PlayState::Stopped)
    {
        _time = 0.0;
        _nextMarker = 0;
        _videoStarted = false;
    }
    _state = PlayState::Playing;
    _playedAt = World().Clock().Time();
    if (Played.HasSubscribers())
        Played.Raise(*this);
}

void TimelineDirector::Pause()
{
    if (_state != PlayState::Playing)
        return;
    _state = PlayState::Paused;
    if (Paused.HasSubscribers())
        Paused.Raise(*this);
}

void TimelineDirector::Stop()
{
    if (_state == PlayState::Stopped)
        return;
    _state = PlayState::Stopped;
    _time = 0.0;
    _nextMarker = 0;
    _videoStarted = false;
    _followed = nullptr;
    if (Stopped.HasSubscribers())
        Stopped.Raise(*this);
}

// Moves without firing what it passes: with markers at 1, 2 and 3, SetTime(2) leaves _nextMarker
// at 1, so the marker at 2 is still to fire. Moving back makes later markers due again.
void TimelineDirector::SetTime(double seconds)
{
    _time = std::clamp(seconds, 0.0, Duration());
    _nextMarker = 0;
    if (_asset)
        while (_nextMarker < _asset->Markers.size() && _asset->Markers[_nextMarker].Time < _time)
            ++_nextMarker;
}

void TimelineDirector::Advance(double deltaSeconds)
{
    if (_state != PlayState::Playing || !_asset)
        return;
    // Hold the asset: a cue may replace it.
    std::shared_ptr<const TimelineAsset> asset = _asset;
    // Played during this frame: only the time since the play counts.
    const double now = World().Clock().Time();
    // With a clock time of 5.00 both at Play and now, the step is 0 whatever the frame delta, yet
    // a marker at 0 still fires below.
    deltaSeconds = std::max(0.0, std::min(deltaSeconds, now - _playedAt));
    double next = _time + deltaSeconds;
    // A followed time replaces the frame step but cannot pull the timeline backwards; when none is
    // returned, the frame step stands.
    if (_followed)
        if (std::optional<double> followed = _followed())
            next = std::max(_time, *followed);
    _time = std::min(next, asset->Duration);
    if (asset->Video && !_videoStarted && _time + Core::TimeEpsilon >= asset->Video->Start)
    {
        _videoStarted = true;
        if (VideoClipStarted.HasSubscribers())
            VideoClipStarted.Raise(*this, *asset->Video);
    }
    // The conditions are tested again before each cue, since the last one may have paused, stopped
    // or replaced the timeline. Going from 0.4 to 1.0 with markers at 0.5, 0.5 and 0.9 fires all
    // three, in order, in one frame.
    while (_state == PlayState::Playing && _asset == asset && _nextMarker < asset->Markers.size() &&
           asset->Markers[_nextMarker].Time <= _time + Core::TimeEpsilon)
    {
        // The index moves on before the call, so a cue that pauses is not fired again on resume,
        // and one that seeks or stops keeps the index it set.
        const CueMarker& marker = asset->Markers[_nextMarker++];
        FireMarker(marker);
    }
    if (_state == PlayState::Playing && _asset == asset && _time + Core::TimeEpsilon >= asset->Duration)
        ReachEnd();
}

// Unlike Stop, this leaves the time at the end; the next Play rewinds because the state is
// Stopped.
void TimelineDirector::ReachEnd()
{
    _state = PlayState::Stopped;
    _time = Duration();
    _followed = nullptr;
    if (Stopped.HasSubscribers())
        Stopped.Raise(*this);
}

// A path is looked up in the scene first, then below the director's own object. The first live
// component that has the operation, and the type if one is given, wins; nullptr means there is
// none.
Core::Component* TimelineDirector::ResolveTarget(const CueTarget& target, const std::string& operation) const
{
    Core::GameObject* go = &Object();
    if (!target.ObjectPath.empty())
    {
        go = Scene().Find(target.ObjectPath);
        if (!go)
            if (Core::Transform* t = Object().Transform().Find(target.ObjectPath))
                go = &t->Owner();
    }
    if (!go)
        return nullptr;
    for (auto& c : go->Components())
    {
        if (c->IsDestroyed())
            continue;
        const Core::TypeInfo* type = c->Type();
        if (!type)
            continue;
        if (!target.ComponentType.empty() && type->Name != target.ComponentType)
            continue;
        if (type->FindOperation(operation))
            return c.get();
    }
    return nullptr;
}

// A missing target or a std::exception from the operation is logged and goes no further, so one
// bad cue does not hold up the markers after it.
void TimelineDirector::FireMarker(const CueMarker& marker)
{
    Core::Component* target = ResolveTarget(marker.Target, marker.Operation);
    if (!target)
    {
        std::string where = marker.Target.ObjectPath.empty() ? Object().Path() : marker.Target.ObjectPath;
        Core::Log::Error(
            "Cue " + marker.Operation + " at " + std::to_string(marker.Time) + " s of " + Object().Path() +
            ": no component on " + where +
            (marker.Target.ComponentType.empty() ? "" : " of type " + marker.Target.ComponentType) +
            " has that operation");
        return;
    }
    try
    {
        target->CallOperation(marker.Operation, marker.Argument);
    }
    catch (const std::exception& e)
    {
        Core::Log::Error("Exception in cue " + marker.Operation + " on " + target->TypeName() + ": " +
                         e.what());
    }
}

void RegisterTimelineDirectorComponents(Core::ComponentRegistry& registry)
{
    registry.Register<TimelineDirector>("TimelineDirector");
}

} // namespace Engine::Timeline
