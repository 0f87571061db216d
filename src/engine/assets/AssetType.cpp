/*
 * Turns asset types into the catalog's type strings and back. The switch is the one table of
 * names: parsing runs the listed types through it and compares, so the two directions can't drift
 * apart.
 */
#include "engine/assets/AssetType.h"

namespace Engine::Assets
{

std::string_view AssetTypeName(AssetType type)
{
    switch (type)
    {
    case AssetType::VideoClip:
        return "videoClip";
    case AssetType::AudioClip:
        return "audioClip";
    case AssetType::Texture:
        return "texture";
    case AssetType::Sprite:
        return "sprite";
    case AssetType::Font:
        return "font";
    case AssetType::Timeline:
        return "timeline";
    case AssetType::Scene:
        return "scene";
    case AssetType::ObjectTemplate:
        return "objectTemplate";
    case AssetType::StoryGraph:
        return "storyGraph";
    case AssetType::TextTable:
        return "textTable";
    case AssetType::Captions:
        return "captions";
    }
    return "unknown";
}

std::optional<AssetType> ParseAssetType(std::string_view name)
{
    for (AssetType type : AllAssetTypes)
        if (AssetTypeName(type) == name)
            return type;
    // The match is exact: "Texture" with a capital, or "unknown", gives nothing.
    return std::nullopt;
}

} // namespace Engine::Assets
