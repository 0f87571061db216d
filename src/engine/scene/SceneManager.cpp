/*
 * Turns a scene name, content address or template key into live objects in stages: find the
 * source, read and parse it away from the main thread, then build through a callback posted to the
 * world or raised when an asset finishes loading. LoadScene and LoadSceneByAddress meet in
 * ParseOnWorker, which posts to BuildAndReplace; InstantiateAsync gets its document already parsed
 * by the decoder that RegisterSceneAssetTypes installs, so that call must come first. Callers hold
 * an operation that ends in success or in Fail. Callbacks that may run late check a weak copy of
 * _alive before they touch the manager.
 */
#include "engine/scene/SceneManager.h"

#include "engine/assets/Json.h"
#include "engine/assets/ThreadPool.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/scene/SceneBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace Engine::Scene
{

// The decoder keeps a reference to the registry and a pointer to the catalog, so both must outlive
// the asset system's use of it. Errors leave it as exceptions that carry the formatted list.
void RegisterSceneAssetTypes(Assets::AssetSystem& assets, const Core::ComponentRegistry& registry)
{
    const Assets::Catalog* catalog = &assets.GetCatalog();
    assets.RegisterAssetType(
        Assets::AssetType::ObjectTemplate,
        {true, [&registry, catalog](const Assets::DecodeInput& in)
         {
             std::string text(in.Bytes->begin(), in.Bytes->end());
             SceneParseResult parsed = ParseSceneDocument(text, in.Entry.File, registry, {catalog});
             if (!parsed.Ok())
                 throw std::runtime_error(Assets::FormatErrors(parsed.Errors));
             // InstantiateAsync takes the front root as the instance and tracks only that one, so
             // a file with zero or two roots is refused here.
             if (parsed.Value->Objects.size() != 1)
                 throw std::runtime_error(in.Entry.File + ": an object template has exactly one root object");
             auto asset = std::make_shared<TemplateAsset>();
             asset->Document = std::move(*parsed.Value);
             return Assets::MakeDecoded(std::move(asset));
         }});
}

// The pool has one thread, so scene documents are parsed one at a time. _alive is never read for
// its value: its weak copies expire with the manager, which is how a posted callback learns that
// `this` is gone.
SceneManager::SceneManager(Core::World& world, Assets::AssetSystem* assets,
                           const Core::ComponentRegistry& registry)
    : _world(world), _assets(assets), _registry(registry), _alive(std::make_shared<bool>(true)),
      _worker(std::make_unique<Assets::ThreadPool>(1))
{
}

SceneManager::~SceneManager()
{
    // Jobs on the worker use `this`, so the worker goes first, while the members they read still
    // exist.
    _worker.reset();
}

// Folders are searched in the order they were added, and the first one that holds the file wins.
void SceneManager::AddSceneFolder(std::filesystem::path folder)
{
    _folders.push_back(std::move(folder));
}

Core::Scene* SceneManager::ActiveScene() const
{
    // Looked up by name on each call rather than kept as a pointer, so a scene closed elsewhere
    // does not leave a dangling one behind.
    return _activeName.empty() ? nullptr : _world.FindScene(_activeName);
}

// Logs the summary and then each located error, but the operation's message carries only the
// first: two errors in "Init" give "Cannot load scene Init: " and the first one's text. With no
// errors the summary stands alone.
void SceneManager::Fail(const std::shared_ptr<Assets::Operation>& operation, const std::string& what,
                        const Assets::ContentErrors& errors)
{
    Core::Log::Error(what);
    for (const Assets::ContentError& e : errors)
        Core::Log::Error(e.ToString());
    // Only scene loads have room for the full list; for an InstantiateOperation the cast gives
    // null. The list is set before Finish, so whoever reacts to the failure can read it.
    if (auto* load = dynamic_cast<SceneLoadOperation*>(operation.get()))
        load->SetErrors(errors);
    operation->Finish(Assets::OperationStatus::Failed,
                      errors.empty() ? what : what + ": " + errors.front().ToString());
}

bool SceneManager::IsLoading() const
{
    // The list holds weak pointers, so a load that nobody holds any longer counts as finished.
    for (const auto& load : _loads)
        if (auto operation = load.lock(); operation && !operation->IsDone())
            return true;
    return false;
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadScene(const std::string& name)
{
    auto operation = std::make_shared<SceneLoadOperation>(name);
    std::erase_if(_loads, [](const auto& load) { return load.expired(); });
    _loads.push_back(operation);
    for (const std::filesystem::path& folder : _folders)
    {
        // With name "Init" this is <folder>/Init.scene.json. The error code passed below makes an
        // unreadable path count as not found instead of throwing.
        std::filesystem::path file = folder / (name + ".scene.json");
        std::error_code ec;
        // A name is a file name, never a path of its own.
        if (name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != ".." &&
            std::filesystem::is_regular_file(file, ec))
        {
            auto alive = std::weak_ptr<bool>(_alive);
            _worker->Submit(
                [this, alive, operation, file]
                {
                    std::string error;
                    std::optional<std::string> text;
                    // A scene of the content folder is checked against the catalog like every
                    // asset: an edited scene with a stale entry must not load.
                    Assets::AssetSystem::CheckedFile checked;
                    if (_assets)
                        checked = _assets->ReadCheckedContentFile(file);
                    // A file the asset system reports as outside its content is read straight from
                    // disk, as are all files when there is no asset system.
                    if (_assets && !checked.Outside)
                    {
                        text = std::move(checked.Text);
                        error = checked.Error;
                    }
                    else
                        text = Assets::ReadTextFile(file.string(), &error);
                    if (!text)
                    {
                        // This runs on the worker, so the failure is posted to the world rather
                        // than reported from here.
                        _world.Post(
                            [this, alive, operation, error]
                            {
                                if (alive.lock())
                                    Fail(operation, "Cannot load scene " + operation->Name() + ": " + error,
                                         {});
                            });
                        return;
                    }
                    ParseOnWorker(operation, std::move(*text), file.string());
                });
            return operation;
        }
    }
    // The operation made above is dropped here and its weak entry expires; the caller gets the one
    // LoadSceneByAddress creates.
    if (_assets && _assets->GetCatalog().Find(name))
        return LoadSceneByAddress(name);
    // Completions always arrive in a later frame, as they do for a scene that exists.
    _world.Post(
        [this, alive = std::weak_ptr<bool>(_alive), operation]
        {
            if (alive.lock())
                Fail(operation, "Cannot load scene " + operation->Name() + ": no scene of that name", {});
        });
    return operation;
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneByAddress(const std::string& address)
{
    auto operation = std::make_shared<SceneLoadOperation>(address);
    _loads.push_back(operation);
    const Assets::CatalogEntry* entry = _assets ? _assets->GetCatalog().Find(address) : nullptr;
    // An unknown address, an entry of another type and a missing asset system all end in the same
    // failure, posted so that the caller has the operation in hand first.
    if (!entry || entry->Type != Assets::AssetType::Scene)
    {
        _world.Post(
            [this, alive = std::weak_ptr<bool>(_alive), operation]
            {
                if (alive.lock())
                    Fail(operation,
                         "Cannot load scene " + operation->Name() + ": no scene has this content address",
                         {});
            });
        return operation;
    }
    auto load = _assets->LoadAsset(address);
    std::string file = entry->File;
    load->OnCompleted(
        [this, alive = std::weak_ptr<bool>(_alive), operation, file](Assets::Operation& done)
        {
            if (!alive.lock())
                return;
            auto& result = static_cast<Assets::LoadOperation&>(done);
            if (!result.Succeeded())
                return Fail(operation, "Cannot load scene " + operation->Name() + ": " + result.Error(), {});
            // The text is copied out before the release below, after which the asset may be gone.
            // A result that is not a TextAsset goes to the parser as an empty text.
            std::string text =
                result.Result().As<Assets::TextAsset>() ? result.Result().As<Assets::TextAsset>()->Text : "";
            // The text is parsed once; the asset need not stay loaded with the scene.
            _assets->Release(result.Result());
            // The lambda is not mutable, so a string captured by value would be const and could
            // only be copied; through the shared pointer the job can move it out.
            auto textCopy = std::make_shared<std::string>(std::move(text));
            _worker->Submit([this, operation, textCopy, file]
                            { ParseOnWorker(operation, std::move(*textCopy), file); });
        });
    return operation;
}

// Runs on the worker and touches no scene: it parses, then posts the result, and the posted
// callback does the building. The file name serves only to locate errors.
void SceneManager::ParseOnWorker(std::shared_ptr<SceneLoadOperation> operation, std::string text,
                                 std::string file)
{
    SceneParseOptions options;
    if (_assets)
        options.Catalog = &_assets->GetCatalog();
    auto parsed = std::make_shared<SceneParseResult>(ParseSceneDocument(text, file, _registry, options));
    _world.Post(
        [this, alive = std::weak_ptr<bool>(_alive), operation, parsed]
        {
            if (!alive.lock())
                return;
            if (!parsed->Ok())
                return Fail(operation, "Cannot load scene " + operation->Name(), parsed->Errors);
            BuildAndReplace(operation, *parsed->Value);
        });
}

void SceneManager::BuildAndReplace(const std::shared_ptr<SceneLoadOperation>& operation,
                                   const SceneDocument& document)
{
    // The document's own name wins: a file named "Init" inside but loaded as "chapters/one" opens
    // as "Init". Without one, the requested name is used.
    const std::string name = document.Name.empty() ? operation->Name() : document.Name;
    // Taken before CreateScene, so the new scene is not among those to unload.
    std::vector<Core::Scene*> old = _world.Scenes();
    Core::Scene& scene = _world.CreateScene(name);
    // The old scenes are unloaded from a callback, which leaves BuildDocument to choose the
    // moment, so a document that cannot be built need not cost the open scenes.
    BuildResult built = BuildDocument(document, scene, nullptr,
                                      [&]
                                      {
                                          for (Core::Scene* s : old)
                                              _world.UnloadScene(*s);
                                      });
    if (!built.Ok())
    {
        // Only the new scene is removed; _activeName still names the previous one.
        _world.UnloadScene(scene);
        return Fail(operation, "Cannot load scene " + operation->Name(), built.Errors);
    }
    std::erase_if(_instances, [](const Instance& i) { return !i.Root.Exists(); });
    _activeName = name;
    Core::Log::Info("Loaded scene " + name);
    // The result and _activeName are set before Finish and SceneLoaded, so listeners to either
    // find the new scene in place.
    operation->SetResult(&scene);
    operation->Finish(Assets::OperationStatus::Succeeded);
    SceneLoaded.Raise(scene);
}

std::shared_ptr<InstantiateOperation>
SceneManager::InstantiateAsync(const std::string& key, Core::Scene& scene, Core::GameObject* parent)
{
    auto operation = std::make_shared<InstantiateOperation>();
    // The refusals before the load call Fail directly, so the caller receives an operation that is
    // already finished, unlike LoadScene, which posts its failures.
    if (!_assets)
    {
        Fail(operation, "Cannot place " + key + ": no asset system", {});
        return operation;
    }
    const Assets::CatalogEntry* entry = _assets->GetCatalog().Find(key);
    // A key without an entry passes this test and goes on to LoadAsset, whose error is then
    // reported.
    if (entry && entry->Type != Assets::AssetType::ObjectTemplate)
    {
        Fail(operation,
             "Cannot place " + key + ": it is a " + std::string(Assets::AssetTypeName(entry->Type)) +
                 ", not an objectTemplate",
             {});
        return operation;
    }
    // Handles, not pointers: the scene or the parent may be gone when the template arrives.
    Core::Handle<Core::GameObject> parentHandle =
        parent ? parent->SelfHandle() : Core::Handle<Core::GameObject>();
    // An empty handle alone could not tell "no parent wanted" from "the parent is gone", and the
    // second must fail rather than place the object at the root.
    const bool hasParent = parent != nullptr;
    std::string sceneName = scene.Name();
    Core::Scene* scenePtr = &scene;
    auto load = _assets->LoadAsset(key);
    load->OnCompleted(
        [this, alive = std::weak_ptr<bool>(_alive), operation, parentHandle, hasParent, scenePtr, sceneName,
         key](Assets::Operation& done)
        {
            if (!alive.lock())
                return;
            auto& result = static_cast<Assets::LoadOperation&>(done);
            if (!result.Succeeded())
                return Fail(operation, "Cannot place " + key + ": " + result.Error(), {});
            auto scenes = _world.Scenes();
            // The pointer is only compared with the open scenes here; it is dereferenced after a
            // match.
            const bool sceneOpen = std::find(scenes.begin(), scenes.end(), scenePtr) != scenes.end();
            auto asset = result.Result().As<TemplateAsset>();
            if (!sceneOpen || (hasParent && !parentHandle.Exists()) || !asset)
            {
                // Once the load has succeeded, each failure path gives the template back. On
                // success it stays held until ReleaseInstance.
                _assets->Release(result.Result());
                return Fail(operation,
                            "Cannot place " + key + ": " +
                                (asset ? "its scene or parent is gone" : "not an object template"),
                            {});
            }
            BuildResult built = BuildDocument(asset->Document, *scenePtr, parentHandle.Get());
            if (!built.Ok())
            {
                _assets->Release(result.Result());
                return Fail(operation, "Cannot place " + key, built.Errors);
            }
            _instances.push_back({built.Roots.front()->SelfHandle(), result.Result().Reference()});
            operation->SetResult(*built.Roots.front());
            operation->Finish(Assets::OperationStatus::Succeeded);
        });
    return operation;
}

// Matches only the root object of an instance; a child of one, or an object made any other way, is
// logged and gives false.
bool SceneManager::ReleaseInstance(Core::GameObject& instance)
{
    for (auto it = _instances.begin(); it != _instances.end(); ++it)
        if (it->Root.Get() == &instance)
        {
            // Copied because erasing the entry destroys it. The object is destroyed before its
            // template is released.
            std::string reference = it->Reference;
            _instances.erase(it);
            Core::Scene::Destroy(instance);
            if (_assets)
                _assets->Release(reference);
            return true;
        }
    Core::Log::Error("ReleaseInstance: " + instance.Path() + " was not placed by the scene manager");
    return false;
}

} // namespace Engine::Scene
