#pragma once
// Turning a verified file into a usable object, per asset type. Decoders run on a worker
// thread, so they must not touch the world; other libraries register theirs for the types
// they own (audio clips by the media library, fonts by the renderer, object templates by the
// scene library). The defaults keep every type loadable: video clips resolve to the verified
// file's path (the media player opens it), textures and sprites decode PNG into a
// Core::Texture (opaque textures as 4:2:0 planes, see DecodePngPicture), JSON assets come as text, the rest
// as bytes.
#include "engine/assets/Catalog.h"
#include "engine/core/Material.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace Engine::Assets
{

struct DecodeInput
{
    const CatalogEntry& Entry;
    std::string Path;                       // the verified file
    const std::vector<std::uint8_t>* Bytes; // its content, when the decoder asked for it
};

struct DecodedAsset
{
    std::shared_ptr<void> Object;
    std::type_index Type = std::type_index(typeid(void));
};

template <class T> DecodedAsset MakeDecoded(std::shared_ptr<T> object)
{
    return {std::static_pointer_cast<void>(std::move(object)), std::type_index(typeid(T))};
}

struct AssetDecoder
{
    // False for assets used straight from their file (videos): the loader then only hashes it.
    bool NeedsBytes = true;
    // Throws on bad content; the message becomes the load's error.
    std::function<DecodedAsset(const DecodeInput&)> Decode;
};

struct VideoClipAsset
{
    std::string Reference;
    std::string Path;
    std::uint64_t Size = 0;
};

struct TextAsset
{
    std::string Text;
};

struct BytesAsset
{
    std::vector<std::uint8_t> Bytes;
};

// Largest image side accepted: a hostile header cannot make the decoder allocate gigabytes.
inline constexpr int MaxImageSide = 16384;

// RGBA8 texture from PNG bytes; null with a reason on bad data.
std::shared_ptr<Core::Texture> DecodePng(const std::uint8_t* data, std::size_t size, std::string* error);
// A picture (catalog type "texture": stills, photos, backgrounds): an opaque PNG as
// full-range 4:2:0 planes (Yuvj420p, engine/core/PicturePlanes.h), decoded row by row; one
// with transparency, or interlaced, as RGBA8 (DecodePng). Null with a reason on bad data.
std::shared_ptr<Core::Texture> DecodePngPicture(const std::uint8_t* data, std::size_t size,
                                                std::string* error);

AssetDecoder DefaultDecoder(AssetType type);

} // namespace Engine::Assets
