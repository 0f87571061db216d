#pragma once
// The collecting half of the renderer: reads the world (main camera, head pose, stereo switch,
// meshes, particles) and the overlay sources into a FrameDrawList. No GL: it runs the same
// whichever submitter draws the list, or none.
#include "engine/render/DrawList.h"
#include "engine/render/FrameDrawList.h"

#include <cstdint>
#include <vector>

namespace Engine::Core
{
class World;
}

namespace Engine::Render
{

FrameDrawList CollectFrame(const Core::World& world, const std::vector<IOverlaySource*>& sources, int width,
                           int height, std::uint64_t frame);

} // namespace Engine::Render
