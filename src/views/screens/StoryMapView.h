#pragma once
// The story map: the whole story drawn as a graph, every node the player has reached in any
// playthrough coloured and titled, the rest grey silhouettes, endings framed (gold the final
// one, red the losing ones) and marked found or not. Opened by any of its open buttons (the
// start screen's, the victory screen's), closed by its back button; with gazeable buttons it
// works by gaze, touch and mouse alike, on a world-space canvas in 360 in both viewing modes.
//
// The layout is the story's (StateGraph::LayOutStoryMap); what was reached comes from the
// stored settings (GameManagers::StoryMapProgress), read afresh at each opening. A map area
// taller than wide lays the story out downwards instead of across.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/ui/Button.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "interaction/GazeableButtons.h"
#include "story/graph/StoryMapLayout.h"

#include <memory>
#include <string>
#include <vector>

namespace Views
{

class StoryMapView : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<StoryMapView>& s);

    // Scene set-up: the story to draw; without one the world's story graph source gives it.
    void SetStateGraph(std::shared_ptr<::StateGraph::StateGraph> graph) { _graph = std::move(graph); }

    void Awake() override;
    void Start() override;
    // Escape closes the open map (and is then no one else's this frame).
    void Update() override;

    void Open();
    void Close();
    bool IsOpen() const { return _isOpen; }

    // What the last opening drew, for tests and the trace.
    struct Shown
    {
        std::string Name;
        bool Reached = false;
        ::StateGraph::StoryMapEnding Ending = ::StateGraph::StoryMapEnding::None;
        std::string Text; // the box's text: its title when reached, "?" for an ending not found
        Engine::Core::Handle<Engine::Ui::Image> Box;
    };
    const std::vector<Shown>& ShownNodes() const { return _shown; }
    const std::string& Summary() const { return _summary; }

private:
    void Build();
    void ClearMap();
    void SetHiddenWhileOpen(bool hidden);

    Engine::Core::Handle<Engine::Ui::RectTransform> _panel;
    Engine::Core::Handle<Engine::Ui::RectTransform> _mapArea;
    Engine::Core::Handle<Engine::Ui::Text> _summaryText;
    std::vector<Engine::Core::Handle<Engine::Ui::Button>> _openButtons;
    Engine::Core::Handle<Engine::Ui::Button> _backButton;
    // Gaze controls of the buttons above, where the scene has them: the back button's is
    // shown with the map, the open buttons' are made usable again when it closes.
    Engine::Core::Handle<Interaction::GazeableUiButton> _backGazeable;
    std::vector<Engine::Core::Handle<Interaction::GazeableUiButton>> _openGazeables;
    // Switched off while the map is open (the screen it was opened from, whose buttons would
    // otherwise still take the gaze behind it).
    std::vector<Engine::Core::Handle<Engine::Core::Component>> _hideWhileOpen;
    float _fontSize = 18.0f;
    std::string _reachedText = "Navštívené miesta";
    std::string _endingsText = "Nájdené konce";

    std::shared_ptr<::StateGraph::StateGraph> _graph;
    ::StateGraph::StoryMapLayout _layout;
    std::vector<Engine::Core::Handle<Engine::Core::GameObject>> _built;
    std::vector<std::pair<Engine::Core::Handle<Engine::Core::GameObject>, bool>> _hidden;
    std::vector<Shown> _shown;
    std::string _summary;
    bool _isOpen = false;
};

} // namespace Views
