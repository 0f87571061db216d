#pragma once
// The asset system: loads catalog entries by content reference or address on worker
// threads, hands them out on the main thread with a reference count, reclaims unreferenced
// ones on request, and downloads labels into the local cache.
//
// Where files come from: in local-only mode (content ships with the app) straight from the
// content root; otherwise from the download cache, fetching a missing file from the base URL
// first. Every load checks the file's size and SHA-256 against the catalog; a missing or
// corrupt file fails the load with an error in the log and no completion.
//
// Memory: Release only gives a reference back; the asset stays cached until a collection or
// UnloadUnusedAssets drops every asset nothing references any more.
//
// Main thread only, except where noted. The world must outlive the system.
#include "engine/assets/AssetDecoders.h"
#include "engine/assets/Catalog.h"
#include "engine/assets/ContentCache.h"
#include "engine/assets/DownloadClient.h"
#include "engine/assets/Operation.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Core
{
class World;
}

namespace Engine::Assets
{

class ThreadPool;

struct AssetSystemOptions
{
    std::string ContentRoot; // files shipped with the app
    std::string CacheRoot;   // the download cache
    // Where remote content lives: a file:// folder (the bundled demo) or HTTP(S).
    std::string BaseUrl;
    bool LocalOnly = false;
    int WorkerThreads = 2;
    DownloadOptions Download;
};

class AssetSystem
{
public:
    AssetSystem(Core::World& world, Catalog catalog, AssetSystemOptions options);
    ~AssetSystem();
    AssetSystem(const AssetSystem&) = delete;
    AssetSystem& operator=(const AssetSystem&) = delete;

    const Catalog& GetCatalog() const { return _catalog; }
    const AssetSystemOptions& Options() const { return _options; }
    ContentCache& Cache() { return _cache; }

    // Reads a file of the content folder that is opened by path rather than loaded by key (a
    // scene of the scene folder, the story graph), checked against its catalog entry like
    // every load (size and SHA-256). A file the catalog does not list, or whose bytes differ
    // from it, is refused with an error that names the file and says how to refresh the
    // catalog. Safe on any thread.
    struct CheckedFile
    {
        std::optional<std::string> Text; // nothing on failure
        std::string Error;
        bool Outside = false; // the file is not under the content root: nothing to check it by
    };
    CheckedFile ReadCheckedContentFile(const std::filesystem::path& file) const;

    // Replaces the decoder of a type; loads started afterwards use it.
    void RegisterAssetType(AssetType type, AssetDecoder decoder);

    // ---- loading ----------------------------------------------------------------------
    // key: a content reference, or an address. Each successful load holds one reference.
    std::shared_ptr<LoadOperation> LoadAsset(std::string_view key);
    // Gives one reference back; an error in the log when none is held.
    void Release(std::string_view reference);
    void Release(const Asset& asset) { Release(asset.Reference()); }
    int ReferenceCount(std::string_view reference) const;
    bool IsLoaded(std::string_view reference) const;
    std::vector<std::string> LoadedReferences() const;

    // ---- reclaiming memory ------------------------------------------------------------
    // Drops every loaded asset nothing references, frees them on a worker, trims the heap,
    // and completes on the main thread (never before the next frame).
    std::shared_ptr<Operation> UnloadUnusedAssets();
    // Full collection now: drops every unreferenced asset and trims the heap. Returns how many.
    std::size_t CollectGarbage();
    // Drops unreferenced assets, oldest released first, until the budget is spent; true when
    // none is left. Trims the heap only when it finished within the budget.
    bool CollectIncremental(std::chrono::nanoseconds budget);

    // ---- downloads --------------------------------------------------------------------
    // Bytes of the label's files not yet in the cache (0 in local-only mode).
    std::shared_ptr<SizeOperation> GetDownloadSize(std::string_view label);
    std::shared_ptr<DownloadOperation> DownloadDependencies(std::string_view label);
    void CancelDownload(const std::shared_ptr<DownloadOperation>& operation);
    // Deletes the label's cached and partial files (cancelling downloads of them first).
    std::shared_ptr<Operation> ClearDependencyCache(std::string_view label);
    std::shared_ptr<Operation> ClearCache();
    // The caller is done with the operation: its Destroyed event is raised.
    void ReleaseOperation(const std::shared_ptr<Operation>& operation);

private:
    struct Record;
    struct LoadJob;

    void StartRead(const std::string& reference);
    void FetchThenRead(const std::string& reference);
    void LoadDone(const std::string& reference, bool ok, DecodedAsset decoded, const std::string& error);
    void Drop(Record& record, std::string_view how);
    std::vector<std::string> UnreferencedOldestFirst() const;
    std::vector<DownloadItem> ItemsFor(const std::vector<const CatalogEntry*>& entries) const;
    void PostToMain(std::function<void()> fn);
    void FinishLater(std::shared_ptr<Operation> operation, OperationStatus status, std::string error = {});

    Core::World& _world;
    Catalog _catalog;
    AssetSystemOptions _options;
    ContentCache _cache;
    std::map<AssetType, AssetDecoder> _decoders;
    std::map<std::string, std::unique_ptr<Record>, std::less<>> _records;
    std::uint64_t _releaseClock = 0;
    std::map<const DownloadOperation*, std::uint64_t> _batches;
    std::shared_ptr<bool> _alive;
    // Last: destroyed first, so no worker or network callback outlives what it uses.
    std::unique_ptr<DownloadClient> _downloads;
    std::unique_ptr<ThreadPool> _workers;
};

} // namespace Engine::Assets
