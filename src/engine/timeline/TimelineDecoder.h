#pragma once
// Timeline assets of a content catalog, parsed from their JSON text on the main thread.
namespace Engine::Assets
{
class AssetSystem;
}

namespace Engine::Timeline
{

void RegisterTimelineDecoder(Assets::AssetSystem& assets);

} // namespace Engine::Timeline
