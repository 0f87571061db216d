/*
 * Keeps a named entry for each listed director that can be resolved, and tells listeners when the
 * one started last has stopped. BuildEntries makes the entries from the authored list, callers
 * look one up by name and hand its adapter to PlayDirector, and the adapter's Stopped event comes
 * back through OnDirectorStopped to DirectorFinished. _currentDirector and _listening hold plain
 * pointers to adapters the entries own, so whatever replaces entries or adapters resets both.
 */
#include "timeline/TimelineManager.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/settings/ISettingsStore.h"
#include "engine/tween/TweenManager.h"
#include "services/MediaAssetResolver.h"
#include "timeline/TimelinePlayerController.h"

#include <algorithm>

namespace Timeline
{

using Engine::Core::Log;
using Engine::Timeline::TimelineDirector;

namespace
{
constexpr const char* CheckpointKey = "CHECKPOINT";
}

// ---- PlayableDirectorWrapper --------------------------------------------------------------

PlayableDirectorWrapper::PlayableDirectorWrapper(std::string name, TimelineDirector* engineDirector)
    : _name(std::move(name))
{
    if (engineDirector)
        _engineDirector = engineDirector->HandleTo(engineDirector);
    CreateTimelineDirectors();
}

void PlayableDirectorWrapper::CreateTimelineDirectors()
{
    // The adapter sits on the heap, so pointers handed out stay good when the entry list grows and
    // moves its wrappers; calling this again ends them.
    _timelineDirector = std::make_unique<PlayableDirector>(_engineDirector.Get());
}

TimelinePlayerController* PlayableDirectorWrapper::TimelinePlayerController() const
{
    return _timelinePlayerController.Get();
}

void PlayableDirectorWrapper::SetTimelinePlayerController(Timeline::TimelinePlayerController* controller)
{
    _timelinePlayerController = controller ? controller->HandleTo(controller)
                                           : Engine::Core::Handle<Timeline::TimelinePlayerController>();
}

// ---- TimelineManager ------------------------------------------------------------------------

void TimelineManager::Describe(Engine::Core::TypeSchema<TimelineManager>& s)
{
    s.Field("_timelineDirectors", &TimelineManager::_timelineDirectors)
        .Operation("GetDirectors", &TimelineManager::GetDirectors)
        .Operation("GetTimeLineControllers", &TimelineManager::GetTimeLineControllers)
        .Operation("CreateTimelineDirectors", &TimelineManager::CreateTimelineDirectors)
        .Operation("DestroyDirectorSceneObject", &TimelineManager::DestroyDirectorSceneObject)
        .Operation("ClearTimelines", &TimelineManager::ClearTimelines);
}

void TimelineManager::Awake()
{
    BuildEntries();
}

void TimelineManager::SetTimelineDirectors(const std::vector<TimelineDirector*>& directors)
{
    _timelineDirectors.clear();
    for (TimelineDirector* d : directors)
        _timelineDirectors.push_back(d ? d->HandleTo(d) : Engine::Core::Handle<TimelineDirector>());
    BuildEntries();
}

void TimelineManager::BuildEntries()
{
    // Destroying the entries destroys their adapters, so the pointers in _listening and
    // _currentDirector have to go with them before new entries are made.
    _entries.clear();
    _listening.clear();
    _currentDirector = nullptr;
    _currentFinished = false;
    for (std::size_t i = 0; i < _timelineDirectors.size(); ++i)
    {
        TimelineDirector* director = _timelineDirectors[i].Get();
        // An empty slot is logged and passed over, so positions in _entries can differ from those
        // in the authored list: with slot 1 of 3 empty, slot 2 becomes entry 1.
        if (!director)
        {
            Log::Error("TimelineManager on " + Object().Path() + ": entry " + std::to_string(i) +
                       " of _timelineDirectors names no director; skipping it");
            continue;
        }
        _entries.emplace_back(director->Object().Name(), director);
    }
    // Controllers are found beside their directors: the list holds only the directors.
    GetTimeLineControllers();
}

void TimelineManager::GetDirectors()
{
    // Appends to both lists without clearing them, so a name already present keeps resolving to
    // its earlier entry. The new entries have no controller until GetTimeLineControllers runs.
    for (TimelineDirector* director : GetComponentsInChildren<TimelineDirector>(false))
    {
        _timelineDirectors.push_back(director->HandleTo(director));
        _entries.emplace_back(director->Object().Name(), director);
    }
}

void TimelineManager::GetTimeLineControllers()
{
    for (auto& entry : _entries)
    {
        // A director that is gone or has no controller beside it gets null, which also clears a
        // controller found by an earlier run.
        TimelineDirector* director = entry.EngineDirector();
        entry.SetTimelinePlayerController(
            director ? director->Object().GetComponent<TimelinePlayerController>() : nullptr);
    }
}

void TimelineManager::CreateTimelineDirectors()
{
    // The old adapters go, and with them their finish handlers.
    _listening.clear();
    _currentDirector = nullptr;
    for (auto& entry : _entries)
        entry.CreateTimelineDirectors();
}

const PlayableDirectorWrapper* TimelineManager::Find(const std::string& timelineName) const
{
    for (const auto& entry : _entries)
        if (entry.Name() == timelineName)
            return &entry;
    return nullptr;
}

IPlayableDirector* TimelineManager::GetPlayableDirector(const std::string& timelineName)
{
    const PlayableDirectorWrapper* entry = Find(timelineName);
    return entry ? entry->Director() : nullptr;
}

TimelinePlayerController* TimelineManager::GetTimelinePlayerController(const std::string& timelineName)
{
    const PlayableDirectorWrapper* entry = Find(timelineName);
    return entry ? entry->TimelinePlayerController() : nullptr;
}

void TimelineManager::PlayDirector(IPlayableDirector* director)
{
    if (!director)
    {
        Log::Error("TimelineManager on " + Object().Path() + ": PlayDirector without a director");
        return;
    }
    // Set before Play, because a stop raised within that call must already find this director as
    // the current, unfinished one.
    _currentDirector = director;
    _currentFinished = false;
    // One subscription serves a director's later plays too; a second would call OnDirectorStopped
    // twice for one stop.
    if (std::find(_listening.begin(), _listening.end(), director) == _listening.end())
    {
        _listening.push_back(director);
        // The director may outlive the manager (a scene being unloaded).
        auto self = HandleTo(this);
        director->Stopped().Subscribe(
            [self, director]
            {
                if (TimelineManager* manager = self.Get())
                    manager->OnDirectorStopped(director);
            });
    }
    director->Play();
}

void TimelineManager::OnDirectorStopped(IPlayableDirector* director)
{
    // A director that is no longer the one playing (skipped earlier, or replaced) must not
    // end the scene that plays now; and a scene ends once.
    if (director != _currentDirector || _currentFinished)
    {
        Engine::Core::GameObject* object = director->PlayableDirectorSceneObject();
        Log::Debug("TimelineManager: ignoring the stop of " +
                   (object ? object->Name() : std::string("a director")) +
                   ": it is not the scene playing now");
        return;
    }
    // Set before the raise: a listener may start the next director from within it, and
    // PlayDirector then clears the flag for that scene. Setting it afterwards would mark the new
    // scene as finished, and its stop would be ignored.
    _currentFinished = true;
    if (_directorFinished.HasSubscribers())
        _directorFinished.Raise();
    Engine::Tween::Tweens(World()).ClearCachedTweens();
    CollectGarbage();
}

void TimelineManager::CollectGarbage()
{
    // The collector is an optional service; without one nothing happens.
    if (auto* collector = World().FindService<IGarbageCollector>())
        collector->CollectGarbage();
}

void TimelineManager::DestroyDirectorSceneObject()
{
    // Concerns the director started last, whether or not it has stopped; its adapter stays in the
    // entry.
    if (_currentDirector)
        if (Engine::Core::GameObject* object = _currentDirector->PlayableDirectorSceneObject())
            Engine::Core::Scene::Destroy(*object);
    CollectGarbage();
}

void TimelineManager::ClearTimelines()
{
    auto* store = World().FindService<Engine::Settings::ISettingsStore>();
    if (!store || !store->HasKey(CheckpointKey))
        return;
    const std::string checkpoint = store->GetString(CheckpointKey);
    if (checkpoint.empty())
        return;
    auto at = std::find_if(_entries.begin(), _entries.end(),
                           [&](const PlayableDirectorWrapper& e) { return e.Name() == checkpoint; });
    // When no entry has the checkpoint's name, the search gives the end and the loop destroys
    // nothing, rather than every timeline. With entries A, B, C and checkpoint C, the objects of A
    // and B go; with checkpoint A none does.
    for (auto it = _entries.begin(); it != at && at != _entries.end(); ++it)
        if (TimelineDirector* director = it->EngineDirector())
            Engine::Core::Scene::Destroy(director->Object());
    CollectGarbage();
}

void TimelineScene::Describe(Engine::Core::TypeSchema<TimelineScene>& s)
{
    s.Field("_director", &TimelineScene::_director).Field("_videoClip", &TimelineScene::_videoClip);
}

} // namespace Timeline
