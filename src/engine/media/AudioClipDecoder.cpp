/*
 * Hooks LoadAudioClip into the asset system: the registered callback decodes an entry by its path
 * and turns a failed load into an exception that carries the reason.
 */
#include "engine/media/AudioClipDecoder.h"

#include "engine/assets/AssetSystem.h"
#include "engine/media/AudioClip.h"

#include <stdexcept>

namespace Engine::Media
{

void RegisterAudioClipDecoder(Assets::AssetSystem& assets)
{
    assets.RegisterAssetType(Assets::AssetType::AudioClip,
                             {false, [](const Assets::DecodeInput& in)
                              {
                                  AudioClipLoadResult loaded = LoadAudioClip(in.Path);
                                  if (!loaded.Clip)
                                      throw std::runtime_error(loaded.Error);
                                  // loaded is not used again, so its reference can be moved out.
                                  return Assets::MakeDecoded(std::move(loaded.Clip));
                              }});
}

} // namespace Engine::Media
