#pragma once
// Where a director whose scene names its timeline by reference finds it when it awakes: the
// content system installs one as a world service over the timelines it has loaded.
#include "engine/core/Value.h"
#include "engine/timeline/TimelineAsset.h"

#include <memory>

namespace Engine::Timeline
{

class ITimelineSource
{
public:
    virtual ~ITimelineSource() = default;
    // Null for a reference the source does not hold (the source reports why).
    virtual std::shared_ptr<const TimelineAsset> FindTimeline(const Core::AssetRef& reference) = 0;
};

} // namespace Engine::Timeline
