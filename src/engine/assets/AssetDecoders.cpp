#include "engine/assets/AssetDecoders.h"

#include <png.h>

#include <stdexcept>

namespace Engine::Assets
{

std::shared_ptr<Core::Texture> DecodePng(const std::uint8_t* data, std::size_t size, std::string* error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
    {
        if (error)
            *error = std::string("not a readable PNG: ") + image.message;
        png_image_free(&image);
        return nullptr;
    }
    if (image.width == 0 || image.height == 0 || image.width > MaxImageSide || image.height > MaxImageSide)
    {
        if (error)
            *error = "PNG size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                     " out of range";
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    const std::size_t bytes = stride * image.height;
    std::shared_ptr<std::uint8_t[]> pixels(new std::uint8_t[bytes]);
    if (!png_image_finish_read(&image, nullptr, pixels.get(), static_cast<png_int_32>(stride), nullptr))
    {
        if (error)
            *error = std::string("corrupt PNG: ") + image.message;
        png_image_free(&image);
        return nullptr;
    }
    return Core::Texture::FromRgba(static_cast<int>(image.width), static_cast<int>(image.height), pixels);
}

AssetDecoder DefaultDecoder(AssetType type)
{
    switch (type)
    {
    case AssetType::VideoClip:
        return {false, [](const DecodeInput& in)
                {
                    auto clip = std::make_shared<VideoClipAsset>();
                    clip->Reference = in.Entry.Reference;
                    clip->Path = in.Path;
                    clip->Size = in.Entry.Size;
                    return MakeDecoded(std::move(clip));
                }};
    case AssetType::Texture:
    case AssetType::Sprite:
        return {true, [](const DecodeInput& in)
                {
                    std::string error;
                    auto texture = DecodePng(in.Bytes->data(), in.Bytes->size(), &error);
                    if (!texture)
                        throw std::runtime_error(error);
                    return MakeDecoded(std::move(texture));
                }};
    case AssetType::Timeline:
    case AssetType::Scene:
    case AssetType::ObjectTemplate:
    case AssetType::StoryGraph:
    case AssetType::TextTable:
        return {true, [](const DecodeInput& in)
                {
                    auto text = std::make_shared<TextAsset>();
                    text->Text.assign(in.Bytes->begin(), in.Bytes->end());
                    return MakeDecoded(std::move(text));
                }};
    case AssetType::AudioClip:
    case AssetType::Captions:
    case AssetType::Font:
        break;
    }
    return {true, [](const DecodeInput& in)
            {
                auto bytes = std::make_shared<BytesAsset>();
                bytes->Bytes = *in.Bytes;
                return MakeDecoded(std::move(bytes));
            }};
}

} // namespace Engine::Assets
