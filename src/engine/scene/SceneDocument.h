#pragma once
// A scene file (or an object template, a fragment of one) parsed and checked against the
// component registry, ready to be built into a scene. Parsing needs no world, so it runs on
// a worker; everything that can be known from the file alone is checked here: structure,
// unknown types and fields, wrong value kinds, and references that lead nowhere.
//
//   {"name": "Init", "objects": [
//     {"name": "Player", "tag": "Player", "active": true,
//      "transform": {"position": [0, 1, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1]},
//      "components": [{"type": "VideoPlayer", "id": "video", "enabled": true,
//                      "fields": {"_clip": "chapter1/intro", "_target": {"object": "Sphere", "component":
//                      "Renderer"},
//                                 "_other": {"id": "menu"}}}],
//      "children": []}]}
#include "engine/assets/Catalog.h"
#include "engine/assets/ContentError.h"
#include "engine/core/Registry.h"

#include <glm/glm.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Scene
{

// A reference to a component, as written: by the id a component carries in the file, or by
// the path of an object (with the type wanted there, or the first component that fits).
struct ComponentRefDoc
{
    std::string Id;
    std::string ObjectPath;
    std::string TypeName;
    bool Null = false;
    std::string JsonPath;
};

struct FieldDoc
{
    const Core::FieldInfo* Field = nullptr;
    Core::Value Value;                 // every value but component references
    std::vector<ComponentRefDoc> Refs; // one for a reference field, any number for a list of them
    bool IsReference = false;
    bool IsReferenceList = false;
    std::string JsonPath;
};

struct ComponentDoc
{
    const Core::TypeInfo* Type = nullptr;
    std::string Id;
    bool Enabled = true;
    std::vector<FieldDoc> Fields;
    std::string JsonPath;
};

struct ObjectDoc
{
    std::string Name;
    std::string Tag = "Untagged";
    int Layer = 0;
    bool Active = true;
    glm::vec3 Position{0.0f};
    glm::vec3 Rotation{0.0f}; // Euler degrees (pitch, yaw, roll)
    glm::vec3 Scale{1.0f};
    std::vector<ComponentDoc> Components;
    std::vector<ObjectDoc> Children;
    std::string Path; // "Root/Child" within the file
    std::string JsonPath;
};

struct SceneDocument
{
    std::string Name;
    std::string File;
    std::vector<ObjectDoc> Objects;
};

struct SceneParseOptions
{
    // When given, asset references must name entries of this catalog.
    const Assets::Catalog* Catalog = nullptr;
};

struct SceneParseResult
{
    std::optional<SceneDocument> Value; // set only when there are no errors
    Assets::ContentErrors Errors;
    bool Ok() const { return Value.has_value(); }
};

inline constexpr int MaxSceneDepth = 64;

SceneParseResult
ParseSceneDocument(std::string_view json, const std::string& file,
                   const Core::ComponentRegistry& registry = Core::ComponentRegistry::Instance(),
                   const SceneParseOptions& options = {});

// Depth first, parents before children: the order objects are created and components awake.
const ObjectDoc* FindObjectDoc(const SceneDocument& document, std::string_view path);

} // namespace Engine::Scene
