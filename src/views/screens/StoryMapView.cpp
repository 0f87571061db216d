/*
 * Draws the story graph as boxes and connecting lines, coloured by the progress in the stored
 * settings. Awake loads the graph and lays it out once in fractions of the area; each Open then
 * destroys the old elements and builds new ones, so the map shows the progress and area size of
 * that moment. Open also switches off the listed screens and remembers their state, and Close puts
 * them back. _isOpen keeps the two in strict alternation, which that remembered state relies on.
 */
#include "views/screens/StoryMapView.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/input/InputState.h"
#include "engine/lang/TextTable.h"
#include "engine/settings/ISettingsStore.h"
#include "engine/ui/Image.h"
#include "game/StoryMapProgress.h"
#include "services/PlaythroughInterfaces.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace Views
{

using Engine::Core::Color;
using Engine::Core::Log;
using ::StateGraph::StoryMapEnding;

namespace
{
// Opaque, so the edges end under the boxes.
const Color Silhouette{0.26f, 0.27f, 0.31f, 1.0f};
// An edge counts as taken when both its ends have been reached; the unknown colour is mostly
// transparent, so those edges stay in the background.
const Color EdgeTaken{0.8f, 0.85f, 0.95f, 0.9f};
const Color EdgeUnknown{0.45f, 0.46f, 0.5f, 0.35f};
const Color FinalFrame{1.0f, 0.8f, 0.25f, 1.0f};
const Color LosingFrame{0.9f, 0.32f, 0.3f, 1.0f};
// Added on each side of an ending's box, so the frame is 10 units wider and higher than the box.
constexpr float FrameWidth = 5.0f;
constexpr float EdgeWidth = 3.0f;

// Used for reached nodes only. Any kind not named here gets the blue at the end, so a new kind
// still draws.
Color KindColor(const std::string& kind)
{
    if (kind == "DecisionNode")
        return {0.82f, 0.6f, 0.18f, 1.0f};
    if (kind == "CutNode")
        return {0.2f, 0.55f, 0.62f, 1.0f};
    if (kind == "StaticPhotoNode")
        return {0.5f, 0.36f, 0.72f, 1.0f};
    if (kind == "MemoryReleaseNode")
        return {0.36f, 0.42f, 0.5f, 1.0f};
    return {0.22f, 0.42f, 0.78f, 1.0f};
}

// An ending not found yet: its frame in the ending's colour, darkened.
Color Dimmed(Color c)
{
    // Only the colour channels are scaled and alpha is set to 1, so a dimmed frame still hides the
    // edges beneath it: the final ending's 1, 0.8, 0.25 becomes 0.45, 0.36, 0.1125.
    return {c.R * 0.45f, c.G * 0.45f, c.B * 0.45f, 1.0f};
}
} // namespace

void StoryMapView::Describe(Engine::Core::TypeSchema<StoryMapView>& s)
{
    s.Field("_panel", &StoryMapView::_panel)
        .Field("_mapArea", &StoryMapView::_mapArea)
        .Field("_summaryText", &StoryMapView::_summaryText)
        .Field("_openButtons", &StoryMapView::_openButtons)
        .Field("_backButton", &StoryMapView::_backButton)
        .Field("_backGazeable", &StoryMapView::_backGazeable)
        .Field("_openGazeables", &StoryMapView::_openGazeables)
        .Field("_hideWhileOpen", &StoryMapView::_hideWhileOpen)
        .Field("_fontSize", &StoryMapView::_fontSize)
        .Field("_reachedText", &StoryMapView::_reachedText)
        .Field("_endingsText", &StoryMapView::_endingsText)
        .Operation("Open", &StoryMapView::Open)
        .Operation("Close", &StoryMapView::Close);
}

// A graph that is already set is kept, otherwise the world's graph source is asked for one. The
// panel is hidden either way, so without a graph the map can still open, with no nodes in it.
void StoryMapView::Awake()
{
    if (!_graph)
        if (auto* source = World().FindService<StateMachine::IStoryGraphSource>())
            _graph = source->LoadGraph({});
    if (_graph)
        _layout = ::StateGraph::LayOutStoryMap(*_graph);
    else
        Log::Error("StoryMapView: no story graph to draw; the story map stays empty");
    if (Engine::Ui::RectTransform* panel = _panel.Get())
        panel->Object().SetActive(false);
}

void StoryMapView::Start()
{
    auto self = HandleTo(this);
    // The buttons are other components and may outlive this one.
    for (auto& button : _openButtons)
        if (Engine::Ui::Button* b = button.Get())
            b->OnClick.Subscribe(
                [self]
                {
                    if (StoryMapView* view = self.Get())
                        view->Open();
                });
    if (Engine::Ui::Button* back = _backButton.Get())
        back->OnClick.Subscribe(
            [self]
            {
                if (StoryMapView* view = self.Get())
                    view->Close();
            });
    // The map starts closed, so its back button must not react until Open enables it.
    if (Interaction::GazeableUiButton* gaze = _backGazeable.Get())
        gaze->DisableButton();
}

void StoryMapView::Update()
{
    // Escape is asked for only while the map is open; at other times the key press is left to
    // others.
    if (!_isOpen)
        return;
    if (auto* input = World().FindService<Engine::Input::InputState>();
        input && input->TakeKeyDown(Engine::Input::Key::Escape))
        Close();
}

void StoryMapView::Open()
{
    // A second Open would make SetHiddenWhileOpen record the screens as already off, and Close
    // would then leave them off.
    if (_isOpen)
        return;
    _isOpen = true;
    // Built before the panel is switched on, so the panel appears with the finished map; _summary
    // and _shown, used in the log lines below, are filled here too.
    Build();
    SetHiddenWhileOpen(true);
    if (Engine::Ui::RectTransform* panel = _panel.Get())
        panel->Object().SetActive(true);
    if (Interaction::GazeableUiButton* gaze = _backGazeable.Get())
        gaze->ResetClickableButton();
    Log::Info("story map shows " + _summary);
    std::string reached;
    for (const Shown& shown : _shown)
        if (shown.Reached)
            reached += (reached.empty() ? "" : " ") + shown.Name;
    Log::Debug("story map reached: " + reached);
}

void StoryMapView::Close()
{
    if (!_isOpen)
        return;
    _isOpen = false;
    if (Engine::Ui::RectTransform* panel = _panel.Get())
        panel->Object().SetActive(false);
    if (Interaction::GazeableUiButton* gaze = _backGazeable.Get())
        gaze->DisableButton();
    // The hidden screens come back before the open buttons are reset, so the buttons are made
    // clickable again with their screens already restored.
    SetHiddenWhileOpen(false);
    for (auto& open : _openGazeables)
        if (Interaction::GazeableUiButton* gaze = open.Get())
            gaze->ResetClickableButton();
    Log::Info("story map closed");
}

// Hiding stores each object's own active flag before switching it off, and showing writes the
// flags back. An object should be listed through one component only: a second entry would record
// it as off, and that flag, restored last, would win.
void StoryMapView::SetHiddenWhileOpen(bool hidden)
{
    if (hidden)
    {
        _hidden.clear();
        for (auto& handle : _hideWhileOpen)
            if (Engine::Core::Component* component = handle.Get())
            {
                Engine::Core::GameObject& go = component->Object();
                _hidden.emplace_back(go.SelfHandle(), go.ActiveSelf());
                go.SetActive(false);
            }
        return;
    }
    // Back as they were: a screen that was off when the map opened stays off.
    for (auto& [handle, wasActive] : _hidden)
        if (Engine::Core::GameObject* go = handle.Get())
            go->SetActive(wasActive);
    _hidden.clear();
}

// Works through handles, so elements that are already gone are skipped.
void StoryMapView::ClearMap()
{
    for (auto& handle : _built)
        if (Engine::Core::GameObject* go = handle.Get())
            Engine::Core::Scene::Destroy(*go);
    _built.clear();
    _shown.clear();
}

void StoryMapView::Build()
{
    // Comes first, so the old boxes go even when there is no map area to draw new ones in.
    ClearMap();
    Engine::Settings::ISettingsStore* store = World().FindService<Engine::Settings::ISettingsStore>();
    std::unique_ptr<GameManagers::StoryMapProgress> progress;
    if (store)
        progress = std::make_unique<GameManagers::StoryMapProgress>(*store);
    else
        Log::Error("StoryMapView: no stored settings; the map shows nothing reached");
    // Without a settings store both tests answer false, and the whole map is drawn as not reached.
    const auto reached = [&](const std::string& name) { return progress && progress->HasReached(name); };
    const auto found = [&](const std::string& name) { return progress && progress->HasFound(name); };

    int reachedCount = 0, endings = 0, foundCount = 0;
    for (const auto& node : _layout.Nodes)
    {
        // The bool adds 0 or 1. Endings have a second test, found, which drives their count and
        // the frame colour, while reached drives the box.
        reachedCount += reached(node.Name);
        if (node.Ending != StoryMapEnding::None)
        {
            ++endings;
            foundCount += found(node.Name);
        }
    }
    // Each word of the line is a text of the player's language; the numbers stay as they are.
    const auto say = [this](const std::string& text) { return Engine::Lang::Translate(World(), text); };
    const std::string of = " " + say("z") + " ";
    // Set before the map area is checked, so Open has a line to log even when nothing can be
    // drawn. With 3 of 10 nodes reached, the first part ends in "3", the translated "z" and "10".
    _summary = say(_reachedText) + ": " + std::to_string(reachedCount) + of +
               std::to_string(_layout.Nodes.size()) + "   " + say(_endingsText) + ": " +
               std::to_string(foundCount) + of + std::to_string(endings);
    if (Engine::Ui::Text* text = _summaryText.Get())
        text->SetText(_summary);

    Engine::Ui::RectTransform* area = _mapArea.Get();
    if (!area)
    {
        Log::Error("StoryMapView: no map area to draw in");
        return;
    }
    const glm::vec2 size = area->Size();
    // A tall area (a phone held upright) takes the story downwards: bands side by side.
    const bool downwards = size.y > size.x;
    const ::StateGraph::StoryMapPoint cell = _layout.Cell();
    // The layout is in fractions, and a tall area swaps the axes. A cell of 0.1 by 0.2 is 100 by
    // 100 in an area of 1000 by 500, and also in one of 500 by 1000.
    const glm::vec2 cellSize =
        downwards ? glm::vec2(cell.Y * size.x, cell.X * size.y) : glm::vec2(cell.X * size.x, cell.Y * size.y);
    // The rest of the cell is the gap between boxes. A cell of 100 by 100 gives a box of 86 by 72;
    // in a cell of 100 by 200 the second limit applies and the box is 86 by 90, so it never grows
    // much taller than wide.
    const glm::vec2 box{cellSize.x * 0.86f, std::min(cellSize.y * 0.72f, cellSize.x * 0.9f)};
    const float fontSize = std::min(_fontSize, box.y * 0.24f);
    // Turns a layout point, counted from the top left, into an offset from the area's centre with
    // y upwards. In an area of 1000 by 400, the point 0.25, 0.25 lands at -250, 100.
    const auto place = [&](const ::StateGraph::StoryMapNode& node)
    {
        const ::StateGraph::StoryMapPoint p = _layout.Centre(node);
        const float fx = downwards ? p.Y : p.X;
        const float fy = downwards ? p.X : p.Y;
        return glm::vec2(fx * size.x - size.x * 0.5f, size.y * 0.5f - fy * size.y);
    };
    Engine::Core::Scene& scene = Object().Scene();
    // Every element of the map is made here, so each one lands in _built and ClearMap can destroy
    // it.
    const auto element = [&](const std::string& name, glm::vec2 centre,
                             glm::vec2 extent) -> Engine::Core::GameObject&
    {
        Engine::Core::GameObject& go = scene.CreateObject(name, &area->Object());
        auto& rect = go.AddComponent<Engine::Ui::RectTransform>();
        rect.SetSizeDelta(extent);
        rect.SetAnchoredPosition(centre);
        _built.push_back(go.SelfHandle());
        return go;
    };
    const auto image = [](Engine::Core::GameObject& go, Color color) -> Engine::Ui::Image&
    {
        auto& img = go.AddComponent<Engine::Ui::Image>();
        img.SetColor(color);
        // The map's images are for looking at only and must not catch pointer input.
        img.SetRaycastTarget(false);
        return img;
    };

    // Edges first, so the boxes cover their ends.
    for (const auto& edge : _layout.Edges)
    {
        const auto& from = _layout.Nodes[edge.From];
        const auto& to = _layout.Nodes[edge.To];
        const glm::vec2 a = place(from), b = place(to);
        const glm::vec2 d = b - a;
        const float length = glm::length(d);
        // Two nodes at the same point give no line and no direction to turn it in.
        if (length <= 0.0f)
            continue;
        // A line is a flat image as long as the distance, centred between the nodes and then
        // turned. From 0, 0 to 30, 40 it is 50 long, sits at 15, 20 and is turned by about 53
        // degrees.
        auto& go = element("Edge " + from.Name + " -> " + to.Name, (a + b) * 0.5f, {length, EdgeWidth});
        go.Transform().SetLocalRotation(glm::angleAxis(std::atan2(d.y, d.x), glm::vec3(0.0f, 0.0f, 1.0f)));
        // Progress is kept by node, not by edge, so an edge lights up even if the player reached
        // its two ends by other ways.
        image(go, reached(from.Name) && reached(to.Name) ? EdgeTaken : EdgeUnknown);
    }
    for (const auto& node : _layout.Nodes)
    {
        const bool hit = reached(node.Name);
        const glm::vec2 centre = place(node);
        Shown shown{node.Name, hit, node.Ending, "", {}};
        if (node.Ending != StoryMapEnding::None)
        {
            const Color frame = node.Ending == StoryMapEnding::Final ? FinalFrame : LosingFrame;
            // Created before the box, which then covers its middle and leaves a border 5 units
            // wide.
            image(element("Frame " + node.Name, centre, box + glm::vec2(2.0f * FrameWidth)),
                  found(node.Name) ? frame : Dimmed(frame));
        }
        auto& boxObject = element("Node " + node.Name, centre, box);
        Engine::Ui::Image& fill = image(boxObject, hit ? KindColor(node.Kind) : Silhouette);
        shown.Box = fill.HandleTo(&fill);
        // A reached node shows its title and an ending not reached shows "?". Other unreached
        // nodes stay blank and get no label object.
        if (hit)
            shown.Text = Engine::Lang::Translate(World(), node.Title);
        else if (node.Ending != StoryMapEnding::None)
            shown.Text = "?";
        if (!shown.Text.empty())
        {
            auto& label = element("Title " + node.Name, centre, box - glm::vec2(8.0f, 4.0f));
            auto& text = label.AddComponent<Engine::Ui::Text>();
            text.SetText(shown.Text);
            // A long title gets a smaller font so it stays in its box: a glyph and its share of
            // the line and of the room lost at wrapped words take about a square of the font size.
            const float fitting = std::sqrt((box.x - 8.0f) * (box.y - 4.0f) /
                                            static_cast<float>(std::max<std::size_t>(1, shown.Text.size())));
            text.SetFontSize(shown.Text == "?" ? box.y * 0.5f : std::min(fontSize, fitting));
            text.SetAlignment(Engine::Ui::HorizontalAlignment::Center, Engine::Ui::VerticalAlignment::Middle);
            text.SetWrap(true);
            text.SetColor(hit ? Color::White() : Color{0.85f, 0.86f, 0.9f, 0.8f});
            text.SetRaycastTarget(false);
        }
        // Added for every node, with or without a label, so Open can list the reached ones from
        // _shown.
        _shown.push_back(std::move(shown));
    }
}

} // namespace Views
