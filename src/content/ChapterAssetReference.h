#pragma once
// Which content reference holds which story chapter's content (a scene-object template).
//
// Authored on the loader as a list of content references in chapter order
// ("_chapterAssetReferences": ["chapter1/content", null, "chapter3/content"]); a null entry
// means that chapter has no content of its own.
#include "engine/core/Registry.h"
#include "engine/core/Value.h"
#include "story/graph/StateGraph.h"

#include <vector>

namespace Nardel::Addressables
{

struct ChapterAssetReference
{
    ::StateGraph::Chapter Chapter = ::StateGraph::Chapter::Chapter1;
    Engine::Core::AssetRef ChapterReference;
};

} // namespace Nardel::Addressables

namespace Engine::Core
{

template <> struct FieldTraits<std::vector<Nardel::Addressables::ChapterAssetReference>>
{
    static constexpr ValueKind Kind = ValueKind::List;
    static constexpr ValueKind ElementKind = ValueKind::Asset;
    static std::vector<Nardel::Addressables::ChapterAssetReference> From(const Value& v)
    {
        std::vector<Nardel::Addressables::ChapterAssetReference> result;
        if (v.IsNone())
            return result;
        const ValueList& list = v.AsList();
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            if (list[i].IsNone())
                continue;
            result.push_back({static_cast<::StateGraph::Chapter>(i), list[i].AsAsset()});
        }
        return result;
    }
    static Value To(const std::vector<Nardel::Addressables::ChapterAssetReference>& m)
    {
        ValueList list;
        for (const auto& entry : m)
        {
            const auto index = static_cast<std::size_t>(entry.Chapter);
            if (list.size() <= index)
                list.resize(index + 1);
            if (list[index].IsNone())
                list[index] = Value(entry.ChapterReference);
        }
        return Value(std::move(list));
    }
};

} // namespace Engine::Core
