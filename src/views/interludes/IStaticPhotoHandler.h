#pragma once
// The photo view as the photo node processor drives it: still photos coming up one after
// another over a black-and-white background, ending after a set time.
#include "engine/core/Event.h"
#include "engine/core/Value.h"

#include <functional>
#include <vector>

namespace Views
{

class IStaticPhotoHandler
{
public:
    virtual ~IStaticPhotoHandler() = default;
    // Loads the photos into the frames, invisible; photos without a frame are reported.
    virtual void SetSprites(const std::vector<Engine::Core::AssetRef>& sprites) = 0;
    // Starts the sequence; it ends (PhotoViewCompleted) after `time` seconds.
    virtual void StartPhotoView(float time, float animationTime) = 0;
    // The background of the next start.
    virtual void SetBackgroundTexture(const Engine::Core::AssetRef& texture) = 0;
    virtual void StopPhotoView() = 0;
    // Raises DecreaseLifeCount after `time` seconds.
    virtual void StartLifeDecreasing(float time) = 0;
    virtual Engine::Core::Event<>& PhotoViewCompleted() = 0;
    virtual Engine::Core::Event<>& DecreaseLifeCount() = 0;
    // The savings counter to `nodeSavingsDelta` (the new figure), showing `delta`, after `delay`.
    virtual void SetSavingDelta(int nodeSavingsDelta, int delta, float delay) = 0;
    virtual void FadeVidePlayerToBlack(float time, float delay) = 0;
    virtual void ClearVideoPlayer() = 0;
    // Runs `then` once every picture of `pictures` that is still loading has arrived (at once,
    // within the call, when none is): a sequence never starts with a frame left empty.
    virtual void WhenPicturesLoaded(const std::vector<Engine::Core::AssetRef>& /*pictures*/,
                                    std::function<void()> then)
    {
        then();
    }
};

} // namespace Views
