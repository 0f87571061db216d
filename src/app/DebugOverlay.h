#pragma once
// --debug-overlay: the id of the story node that plays, drawn at the top of the frame. The
// scenes themselves show only their places' Slovak titles; an author checking a path or a
// screenshot needs the node behind the picture.
#include "engine/render/DrawList.h"
#include "engine/render/Renderer.h"

#include <string>

namespace App
{

class DebugOverlay : public Engine::Render::IOverlaySource
{
public:
    // The window's height in pixels places the label at its top; without it, 720.
    explicit DebugOverlay(const Engine::Render::Renderer* renderer = nullptr) : _renderer(renderer) {}

    void Collect(const Engine::Core::World& world, Engine::Render::DrawList& list) override;

    // The node the story runner of an open scene is at; empty before the story starts and in
    // scenes without a story (the start screen).
    static std::string CurrentNodeName(const Engine::Core::World& world);

private:
    const Engine::Render::Renderer* _renderer;
};

} // namespace App
