#pragma once
// Turns authored content references (a node's voice-over and end image, a cue's clip) into
// loaded media. The content system installs one as a world service; without one, or for a
// reference it does not hold, the result is empty.
#include "engine/core/Value.h"

#include <memory>

namespace Engine::Core
{
class Texture;
}
namespace Engine::Media
{
class AudioClip;
class CaptionTrack;
class VideoClip;
} // namespace Engine::Media

namespace Timeline
{

class IMediaAssetResolver
{
public:
    virtual ~IMediaAssetResolver() = default;
    virtual std::shared_ptr<Engine::Media::AudioClip>
    FindAudioClip(const Engine::Core::AssetRef& reference) = 0;
    virtual std::shared_ptr<Engine::Core::Texture> FindTexture(const Engine::Core::AssetRef& reference) = 0;
    virtual std::shared_ptr<Engine::Media::VideoClip>
    FindVideoClip(const Engine::Core::AssetRef& reference) = 0;
    // A picture loaded on demand (a still or photo a node shows) that is still on its way:
    // whoever shows it waits for it instead of showing none.
    virtual bool IsLoading(const Engine::Core::AssetRef& /*reference*/) { return false; }
};

// The captions of a loaded sound (a voice-over), named in the catalog beside it; null for a
// sound without captions.
class ICaptionSource
{
public:
    virtual ~ICaptionSource() = default;
    virtual std::shared_ptr<const Engine::Media::CaptionTrack>
    FindCaptions(const Engine::Media::AudioClip& clip) = 0;
};

// Forces a collection of every asset nothing references any more (the content system's).
class IGarbageCollector
{
public:
    virtual ~IGarbageCollector() = default;
    virtual void CollectGarbage() = 0;
    // Also unloads the assets nothing references any more; a collector without loaded
    // assets has nothing to do.
    virtual void UnloadUnusedAssets() {}
};

} // namespace Timeline
