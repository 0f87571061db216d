#pragma once
// The kinds of asset a catalog entry can name. The names are the catalog's "type" strings.
#include <optional>
#include <string>
#include <string_view>

namespace Engine::Assets
{

enum class AssetType
{
    VideoClip,
    AudioClip,
    Texture,
    Sprite,
    Font,
    Timeline,
    Scene,
    ObjectTemplate,
    StoryGraph,
    TextTable, // a language's texts (a PO file)
    Captions,
};

inline constexpr AssetType AllAssetTypes[] = {
    AssetType::VideoClip,  AssetType::AudioClip, AssetType::Texture,  AssetType::Sprite,
    AssetType::Font,       AssetType::Timeline,  AssetType::Scene,    AssetType::ObjectTemplate,
    AssetType::StoryGraph, AssetType::TextTable, AssetType::Captions,
};

std::string_view AssetTypeName(AssetType type);
std::optional<AssetType> ParseAssetType(std::string_view name);

// The reference of the captions entry of a sound ("audio/vo_intro" -> "audio/vo_intro.vtt"):
// a player finds a voice-over's captions by the clip's own reference.
inline std::string CaptionsReferenceOf(std::string_view soundReference)
{
    return std::string(soundReference) + ".vtt";
}

} // namespace Engine::Assets
