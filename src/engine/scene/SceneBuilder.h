#pragma once
// Builds a parsed scene document into a scene on the main thread: every object first, then
// field values, then references (which may point anywhere in the document), all inside one
// AwakeBatch so Awake runs in file order on a complete scene. When anything fails, every
// object built so far is destroyed before any of them awoke: nothing half-built stays.
#include "engine/scene/SceneDocument.h"

#include "engine/core/Object.h"

#include <functional>
#include <optional>
#include <vector>

namespace Engine::Scene
{

struct BuildResult
{
    std::vector<Core::GameObject*> Roots; // the document's top objects, in file order
    Assets::ContentErrors Errors;
    bool Ok() const { return Errors.empty(); }
};

// beforeAwake runs after a successful build, inside the batch: the scene manager unloads the
// old scenes there, so their OnDestroy comes before the new scene's Awake.
BuildResult BuildDocument(const SceneDocument& document, Core::Scene& scene,
                          Core::GameObject* parent = nullptr, const std::function<void()>& beforeAwake = {});

} // namespace Engine::Scene
