#pragma once
// The adapter over one engine timeline director: turns its played, paused and stopped
// notifications into the adapter's events.
#include "engine/core/Handle.h"
#include "engine/timeline/TimelineDirector.h"
#include "timeline/IPlayableDirector.h"

namespace Timeline
{

class PlayableDirector final : public IPlayableDirector
{
public:
    explicit PlayableDirector(Engine::Timeline::TimelineDirector* director);
    ~PlayableDirector() override;
    PlayableDirector(const PlayableDirector&) = delete;
    PlayableDirector& operator=(const PlayableDirector&) = delete;

    Engine::Core::Event<>& Stopped() override { return _stopped; }
    Engine::Core::Event<IPlayableDirector&>& Played() override { return _played; }
    Engine::Core::Event<IPlayableDirector&>& Paused() override { return _paused; }

    std::shared_ptr<const Engine::Timeline::TimelineAsset> PlayableAsset() const override;
    Engine::Core::GameObject* PlayableDirectorSceneObject() const override;
    // The engine's seconds, rounded to the nearest 32-bit float.
    float Duration() const override;

    void Play() override;
    // Stops the engine director too, so the skipped timeline's cues stop acting on the
    // scenes that follow; Stopped is raised once, by the skip itself.
    void Skip() override;

    Engine::Timeline::TimelineDirector* EngineDirector() const { return _director.Get(); }

private:
    Engine::Core::Handle<Engine::Timeline::TimelineDirector> _director;
    Engine::Core::Event<> _stopped;
    Engine::Core::Event<IPlayableDirector&> _played;
    Engine::Core::Event<IPlayableDirector&> _paused;
    Engine::Core::SubscriptionId _onPlayed = 0;
    Engine::Core::SubscriptionId _onPaused = 0;
    Engine::Core::SubscriptionId _onStopped = 0;
    bool _skipping = false;
};

} // namespace Timeline
