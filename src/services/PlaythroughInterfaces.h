#pragma once
// Small interfaces the playthrough driver meets its scene through, so each side can be
// swapped (a scripted fake in tests, the platform input in the app).
#include "engine/core/Value.h"
#include "engine/input/Key.h"
#include "story/graph/StateGraph.h"

#include <memory>
#include <string>

namespace StateMachine
{

// Key releases of this frame (the debug keys X, P and O).
class IKeyInput
{
public:
    virtual ~IKeyInput() = default;
    virtual bool GetKeyUp(Engine::Input::Key key) const = 0;
};

// The in-game menu, as far as the driver uses it.
class IMenuView
{
public:
    virtual ~IMenuView() = default;
    virtual void ReturnToMainMenu() = 0;
};

// Turns the driver's authored graph reference into a loaded graph (the content catalog).
class IStoryGraphSource
{
public:
    virtual ~IStoryGraphSource() = default;
    // Null when the reference cannot be loaded (the source reports why). An empty reference
    // names the source's own story.
    virtual std::shared_ptr<::StateGraph::StateGraph> LoadGraph(const Engine::Core::AssetRef& reference) = 0;
};

// Told once when the story cannot start: its graph could not be loaded, or it has no start
// node. The program decides what the player gets instead of a black scene (a headless run
// ends with an error, a window shows the reason).
class IStoryStartFailureListener
{
public:
    virtual ~IStoryStartFailureListener() = default;
    virtual void StoryCannotStart(const std::string& reason) = 0;
};

} // namespace StateMachine
