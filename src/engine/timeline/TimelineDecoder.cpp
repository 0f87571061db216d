/*
 * Teaches an AssetSystem to decode timeline assets: the registered function copies the entry's
 * bytes into a string, parses them with ParseTimeline and wraps the result as a shared
 * TimelineAsset. A malformed timeline leaves the function as a TimelineFormatError naming the
 * entry's file.
 */
#include "engine/timeline/TimelineDecoder.h"

#include "engine/assets/AssetSystem.h"
#include "engine/timeline/TimelineAsset.h"

#include <memory>
#include <string>

namespace Engine::Timeline
{

void RegisterTimelineDecoder(Assets::AssetSystem& assets)
{
    assets.RegisterAssetType(Assets::AssetType::Timeline,
                             {true, [](const Assets::DecodeInput& in)
                              {
                                  std::string text(in.Bytes->begin(), in.Bytes->end());
                                  auto timeline =
                                      std::make_shared<TimelineAsset>(ParseTimeline(text, in.Entry.File));
                                  return Assets::MakeDecoded(std::move(timeline));
                              }});
}

} // namespace Engine::Timeline
