#pragma once
// The kinds of asset a catalog entry can name. The names are the catalog's "type" strings.
#include <optional>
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
};

inline constexpr AssetType AllAssetTypes[] = {
    AssetType::VideoClip,  AssetType::AudioClip, AssetType::Texture, AssetType::Sprite,
    AssetType::Font,       AssetType::Timeline,  AssetType::Scene,   AssetType::ObjectTemplate,
    AssetType::StoryGraph, AssetType::TextTable,
};

std::string_view AssetTypeName(AssetType type);
std::optional<AssetType> ParseAssetType(std::string_view name);

} // namespace Engine::Assets
