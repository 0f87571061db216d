#pragma once
// All scene timelines of the story live beneath one TimelineManager, each on its own scene
// object named after the story node that plays it, beside that scene's controller.
//
// Authored: `_timelineDirectors`, the engine directors in lookup order (the editor command
// GetDirectors collects them from the manager's object and its active descendants). When the
// manager is created each gets an entry with its name, a fresh adapter and the controller
// on the same object.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/timeline/TimelineDirector.h"
#include "timeline/ITimelineManager.h"
#include "timeline/PlayableDirector.h"

#include <memory>
#include <string>
#include <vector>

namespace Timeline
{

class TimelinePlayerController;

// One scene timeline of the manager's list.
class PlayableDirectorWrapper
{
public:
    PlayableDirectorWrapper(std::string name, Engine::Timeline::TimelineDirector* engineDirector);

    const std::string& Name() const { return _name; }
    Engine::Timeline::TimelineDirector* EngineDirector() const { return _engineDirector.Get(); }
    IPlayableDirector* Director() const { return _timelineDirector.get(); }
    IPlayableDirector* GetDirector() const { return Director(); }
    Timeline::TimelinePlayerController* TimelinePlayerController() const;
    void SetTimelinePlayerController(Timeline::TimelinePlayerController* controller);
    // A new adapter over the engine director; the previous one (and who listened to it) goes.
    void CreateTimelineDirectors();

private:
    std::string _name;
    Engine::Core::Handle<Engine::Timeline::TimelineDirector> _engineDirector;
    Engine::Core::Handle<Timeline::TimelinePlayerController> _timelinePlayerController;
    std::unique_ptr<PlayableDirector> _timelineDirector;
};

class TimelineManager : public Engine::Core::Component, public ITimelineManager
{
public:
    static void Describe(Engine::Core::TypeSchema<TimelineManager>& s);

    Engine::Core::Event<>& DirectorFinished() override { return _directorFinished; }
    IPlayableDirector* GetPlayableDirector(const std::string& timelineName) override;
    TimelinePlayerController* GetTimelinePlayerController(const std::string& timelineName) override;
    void PlayDirector(IPlayableDirector* director) override;
    void DestroyDirectorSceneObject() override;

    // Editor commands, also callable by name.
    void GetDirectors();
    void GetTimeLineControllers();
    void CreateTimelineDirectors();
    // Maintenance: destroys the timelines before the stored checkpoint's.
    void ClearTimelines();

    // Scene set-up from code: replaces the authored list and builds the entries.
    void SetTimelineDirectors(const std::vector<Engine::Timeline::TimelineDirector*>& directors);
    const std::vector<PlayableDirectorWrapper>& Entries() const { return _entries; }
    IPlayableDirector* CurrentDirector() const { return _currentDirector; }

    void Awake() override;

private:
    void BuildEntries();
    void OnDirectorStopped(IPlayableDirector* director);
    void CollectGarbage();
    const PlayableDirectorWrapper* Find(const std::string& timelineName) const;

    // Authored
    std::vector<Engine::Core::Handle<Engine::Timeline::TimelineDirector>> _timelineDirectors;

    // Run time
    std::vector<PlayableDirectorWrapper> _entries;
    Engine::Core::Event<> _directorFinished;
    IPlayableDirector* _currentDirector = nullptr;
    bool _currentFinished = false;
    // Directors that already have the finish handler: one per director, whatever the plays.
    std::vector<IPlayableDirector*> _listening;
};

// A scene object's pairing of a director with its video clip.
class TimelineScene : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<TimelineScene>& s);

    Engine::Timeline::TimelineDirector* Director() const { return _director.Get(); }
    const Engine::Core::AssetRef& VideoClip() const { return _videoClip; }

private:
    Engine::Core::Handle<Engine::Timeline::TimelineDirector> _director;
    Engine::Core::AssetRef _videoClip;
};

} // namespace Timeline
