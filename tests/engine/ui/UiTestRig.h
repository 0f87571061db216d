/*
 * Builds the world, canvases and rects the UI tests work on, with each call returning a reference
 * to a live component in the scene. Time moves only when a test steps the world, by 0.1 s a step.
 */
#pragma once
// A world with one scene and helpers to build small UI trees.
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

#include <string>

namespace UiTest
{
using namespace Engine;

struct Rig
{
    Core::World World{Core::ClockMode::FixedStep, 0.1f};
    // Must stay below World, which creates and owns the scene and so has to be built first.
    Core::Scene& Scene = World.CreateScene("Main");

    // A world-space canvas whose root rect is `size` canvas units.
    Ui::Canvas& MakeCanvas(glm::vec2 size, const std::string& name = "Canvas")
    {
        Core::GameObject& go = Scene.CreateObject(name);
        Ui::RectTransform& root = go.AddComponent<Ui::RectTransform>();
        root.SetSizeDelta(size);
        return go.AddComponent<Ui::Canvas>();
    }

    Ui::RectTransform& MakeRect(Core::GameObject& parent, const std::string& name, glm::vec2 anchorMin,
                                glm::vec2 anchorMax, glm::vec2 position, glm::vec2 sizeDelta,
                                glm::vec2 pivot = glm::vec2(0.5f))
    {
        Core::GameObject& go = Scene.CreateObject(name, &parent);
        Ui::RectTransform& rect = go.AddComponent<Ui::RectTransform>();
        rect.SetAnchors(anchorMin, anchorMax);
        rect.SetPivot(pivot);
        rect.SetSizeDelta(sizeDelta);
        rect.SetAnchoredPosition(position);
        return rect;
    }

    Ui::RectTransform& MakeRect(Core::GameObject& parent, const std::string& name, glm::vec2 size)
    {
        // Both anchors meet in the parent's centre, so nothing stretches and the size delta is the
        // size itself.
        return MakeRect(parent, name, glm::vec2(0.5f), glm::vec2(0.5f), glm::vec2(0.0f), size);
    }
};

} // namespace UiTest
