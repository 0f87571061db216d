#pragma once
// The scene manager service: loads a scene by name (a "<name>.scene.json" in a scene folder,
// or a catalog entry with that reference or address) or by content address, parsing on a
// worker and building on the main thread, and replaces every open scene with it: the old
// scenes' components get OnDestroy, then the new scene's components Awake in file order and
// Start before their first frame. A scene that fails to load leaves the open scenes as they
// were and logs its located errors.
//
// It also places instances of object templates (a scene-file fragment with one root object,
// a catalog entry of type objectTemplate) and releases them again.
#include "engine/assets/AssetSystem.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/scene/SceneDocument.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Assets
{
class ThreadPool;
}

namespace Engine::Scene
{

class SceneLoadOperation : public Assets::Operation
{
public:
    explicit SceneLoadOperation(std::string name) : _name(std::move(name)) {}
    const std::string& Name() const { return _name; }
    Core::Scene* Result() const { return _scene; }
    const Assets::ContentErrors& Errors() const { return _errors; }

    void SetResult(Core::Scene* scene) { _scene = scene; }
    void SetErrors(Assets::ContentErrors errors) { _errors = std::move(errors); }

private:
    std::string _name;
    Core::Scene* _scene = nullptr;
    Assets::ContentErrors _errors;
};

class InstantiateOperation : public Assets::Operation
{
public:
    Core::GameObject* Result() const { return _instance.Get(); }
    void SetResult(Core::GameObject& instance) { _instance = instance.SelfHandle(); }

private:
    Core::Handle<Core::GameObject> _instance;
};

// The decoded form of an object template: its parsed document.
struct TemplateAsset
{
    SceneDocument Document;
};

// Makes object templates load as parsed documents (on the asset workers).
void RegisterSceneAssetTypes(Assets::AssetSystem& assets,
                             const Core::ComponentRegistry& registry = Core::ComponentRegistry::Instance());

class SceneManager
{
public:
    explicit SceneManager(Core::World& world, Assets::AssetSystem* assets = nullptr,
                          const Core::ComponentRegistry& registry = Core::ComponentRegistry::Instance());
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // Scene files by name: <folder>/<name>.scene.json.
    void AddSceneFolder(std::filesystem::path folder);

    std::shared_ptr<SceneLoadOperation> LoadScene(const std::string& name);
    std::shared_ptr<SceneLoadOperation> LoadSceneByAddress(const std::string& address);
    // The last scene loaded through the manager, while it is open.
    Core::Scene* ActiveScene() const;
    // A scene load asked for by anyone (the start screen, the menu) has not completed yet.
    bool IsLoading() const;

    // Raised on the main thread when a new scene has replaced the old ones (after its Awake).
    Core::Event<Core::Scene&> SceneLoaded;

    std::shared_ptr<InstantiateOperation> InstantiateAsync(const std::string& key, Core::Scene& scene,
                                                           Core::GameObject* parent = nullptr);
    // Destroys an instance placed by InstantiateAsync and gives its template back.
    bool ReleaseInstance(Core::GameObject& instance);
    std::size_t InstanceCount() const { return _instances.size(); }

private:
    void ParseOnWorker(std::shared_ptr<SceneLoadOperation> operation, std::string text, std::string file);
    void BuildAndReplace(const std::shared_ptr<SceneLoadOperation>& operation, const SceneDocument& document);
    void Fail(const std::shared_ptr<Assets::Operation>& operation, const std::string& what,
              const Assets::ContentErrors& errors);

    Core::World& _world;
    Assets::AssetSystem* _assets;
    const Core::ComponentRegistry& _registry;
    std::vector<std::filesystem::path> _folders;
    std::string _activeName;
    struct Instance
    {
        Core::Handle<Core::GameObject> Root;
        std::string Reference;
    };
    std::vector<Instance> _instances;
    std::vector<std::weak_ptr<SceneLoadOperation>> _loads; // the loads in flight hold themselves
    std::shared_ptr<bool> _alive;
    std::unique_ptr<Assets::ThreadPool> _worker;
};

} // namespace Engine::Scene
