#pragma once
// Audio clips of a content catalog, decoded straight from the verified file (FFmpeg reads it)
// on the asset workers.
namespace Engine::Assets
{
class AssetSystem;
}

namespace Engine::Media
{

void RegisterAudioClipDecoder(Assets::AssetSystem& assets);

} // namespace Engine::Media
