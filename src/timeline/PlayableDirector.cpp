/*
 * Passes the engine director's played, paused and stopped notifications on as the adapter's own
 * events, and the adapter's calls back to the engine director. The director is reached through a
 * handle on each call: when the handle yields none, the queries return null or 0 and Play does
 * nothing, while Skip still raises Stopped.
 */
#include "timeline/PlayableDirector.h"

namespace Timeline
{

using Engine::Timeline::TimelineDirector;

PlayableDirector::PlayableDirector(TimelineDirector* director)
{
    if (!director)
        return;
    _director = director->HandleTo(director);
    _onPlayed = director->Played.Subscribe(
        [this](TimelineDirector&)
        {
            if (_played.HasSubscribers())
                _played.Raise(*this);
        });
    _onPaused = director->Paused.Subscribe(
        [this](TimelineDirector&)
        {
            if (_paused.HasSubscribers())
                _paused.Raise(*this);
        });
    _onStopped = director->Stopped.Subscribe(
        [this](TimelineDirector&)
        {
            // Skip raises Stopped itself, so the stop it causes in the engine director is held
            // back here; otherwise listeners would hear one skip twice.
            if (!_skipping && _stopped.HasSubscribers())
                _stopped.Raise();
        });
}

PlayableDirector::~PlayableDirector()
{
    if (TimelineDirector* director = _director.Get())
    {
        director->Played.Unsubscribe(_onPlayed);
        director->Paused.Unsubscribe(_onPaused);
        director->Stopped.Unsubscribe(_onStopped);
    }
}

std::shared_ptr<const Engine::Timeline::TimelineAsset> PlayableDirector::PlayableAsset() const
{
    TimelineDirector* director = _director.Get();
    return director ? director->Asset() : nullptr;
}

Engine::Core::GameObject* PlayableDirector::PlayableDirectorSceneObject() const
{
    TimelineDirector* director = _director.Get();
    return director ? &director->Object() : nullptr;
}

float PlayableDirector::Duration() const
{
    TimelineDirector* director = _director.Get();
    return director ? static_cast<float>(director->Duration()) : 0.0f;
}

void PlayableDirector::Play()
{
    if (TimelineDirector* director = _director.Get())
        director->Play();
}

void PlayableDirector::Skip()
{
    if (TimelineDirector* director = _director.Get())
    {
        // Raises the flag for the span of Stop and lowers it on leaving the block, also when Stop
        // throws, so that later stops are heard again.
        struct Quiet
        {
            bool& Flag;
            ~Quiet() { Flag = false; }
        } quiet{_skipping = true};
        director->Stop();
    }
    if (_stopped.HasSubscribers())
        _stopped.Raise();
}

} // namespace Timeline
