/*
 * Draws the current story node's name as a label in screen space. Collect() looks the name up
 * afresh on each call, so the label follows the story without any stored state. It then sizes the
 * label's place from the renderer's output and adds one canvas with a box and a text to the draw
 * list.
 */
#include "app/DebugOverlay.h"

#include "engine/core/World.h"
#include "story/graph/RuntimeNodes.h"
#include "story/state_machine/StateRunnerMono.h"

namespace App
{

// The first runner that has a current node wins, in the order of the world's scenes; a driver
// without a runner, or a runner without a node, is passed over.
std::string DebugOverlay::CurrentNodeName(const Engine::Core::World& world)
{
    for (Engine::Core::Scene* scene : world.Scenes())
        for (StateMachine::StateRunnerMono* driver : scene->FindComponents<StateMachine::StateRunnerMono>())
            if (StateMachine::StateRunner* runner = driver->Runner())
                if (const auto& node = runner->CurrentNode())
                    return node->Name();
    return {};
}

void DebugOverlay::Collect(const Engine::Core::World& world, Engine::Render::DrawList& list)
{
    const std::string name = CurrentNodeName(world);
    // Leaving before AddCanvas() keeps an empty strip off the frame.
    if (name.empty())
        return;
    using namespace Engine::Render;
    OverlayCanvas& canvas = list.AddCanvas(glm::vec3(0.0f));
    canvas.Screen = true;
    canvas.SortingOrder = 10001;
    // Window pixels from the bottom-left: a dark strip with the id at the top's middle, clear of
    // the stats panel at the top-left and the menu button at the top-right.
    const float height =
        _renderer && _renderer->OutputHeight() > 0 ? static_cast<float>(_renderer->OutputHeight()) : 720.0f;
    const float width =
        _renderer && _renderer->OutputWidth() > 0 ? static_cast<float>(_renderer->OutputWidth()) : 1280.0f;
    const float boxWidth = 360.0f, boxHeight = 40.0f;
    // At 1280 x 720, right is (1280 + 360) / 2 = 820 and top is 708, so the box spans x 460 to 820
    // and y 668 to 708.
    const float right = (width + boxWidth) / 2.0f, top = height - 12.0f;
    OverlayElement box;
    box.Type = OverlayElement::Kind::Image;
    box.Image.Rect = {right - boxWidth, top - boxHeight, right, top};
    box.Image.Color = Engine::Core::Color{0.0f, 0.0f, 0.0f, 0.6f};
    canvas.Elements.push_back(std::move(box));
    OverlayElement text;
    text.Type = OverlayElement::Kind::Text;
    text.Text.Rect = {right - boxWidth + 8.0f, top - boxHeight, right - 8.0f, top - 4.0f};
    text.Text.Text = name;
    text.Text.Style.Size = 26.0f;
    text.Text.Style.Wrap = false;
    text.Text.Style.Horizontal = HorizontalAlignment::Center;
    canvas.Elements.push_back(std::move(text));
}

} // namespace App
