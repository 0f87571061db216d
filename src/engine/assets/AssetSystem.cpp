/*
 * Carries an asset load through a chain of steps split between the main thread and the workers.
 * LoadAsset opens a record, StartRead has a worker read, check and decode the file, and LoadDone
 * hands the result to the waiting operations. A file not found in the cache takes a detour through
 * FetchThenRead, which downloads it and starts the read again. Records and download ids belong to
 * the main thread, so workers and download callbacks take copies of the catalog data they need and
 * return through PostToMain. A record that exists but is not yet loaded means a load is under way,
 * and further requests for it join the queue instead of reading again.
 */
#include "engine/assets/AssetSystem.h"

#include "engine/assets/Sha256.h"
#include "engine/assets/ThreadPool.h"
#include "engine/core/Errors.h"
#include "engine/core/Heap.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Engine::Assets
{

namespace fs = std::filesystem;

namespace
{
// Resolves links and ".." so that two spellings of one path compare equal. The weak form also
// accepts a path whose last parts do not exist. If resolving fails, the path is only tidied as
// text, with links left in place.
std::string Canonical(const fs::path& path)
{
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path).lexically_normal().string() : canonical.string();
}

// What an author does when a file was edited on purpose.
constexpr const char* RefreshHint =
    "; if the file was changed on purpose, refresh the catalog with storyctl catalog build";

// Missing and Corrupt steer what StartRead does next: a missing file leads to a download, a
// corrupt one to its removal from the cache. Other failures, such as a file that may not be
// opened, leave both false and simply fail the load.
struct ReadResult
{
    bool Ok = false;
    bool Missing = false;
    bool Corrupt = false;
    std::string Error;
    std::vector<std::uint8_t> Bytes;
};

// Reads (or only hashes) a file and checks it against its catalog entry.
ReadResult ReadVerified(const std::string& path, const CatalogEntry& entry, bool keepBytes)
{
    ReadResult r;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        // Only a file that does not exist counts as missing. A permission error must not set off a
        // download.
        r.Missing = errno == ENOENT;
        r.Error = entry.File +
                  (r.Missing ? " is missing" : std::string(" cannot be opened: ") + std::strerror(errno));
        return r;
    }
    struct stat info
    {
    };
    // The check runs on the open descriptor, not on the path, so it describes the very file that
    // is read below. A folder or a device is refused here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        r.Error = entry.File + " is not a regular file";
        return r;
    }
    // The cheap test comes first: a wrong size is reported without hashing anything. It also means
    // the buffer below is sized only after the file proved to have that many bytes.
    if (static_cast<std::uint64_t>(info.st_size) != entry.Size)
    {
        ::close(fd);
        r.Corrupt = true;
        r.Error = entry.File + " has " + std::to_string(info.st_size) + " bytes, the catalog says " +
                  std::to_string(entry.Size) + RefreshHint;
        return r;
    }
    Sha256 hasher;
    std::vector<std::uint8_t> block;
    // A decoder that wants the content gets one buffer of the full size. Otherwise a single 1 MiB
    // block is reused, so hashing a long video needs little memory: a file of 2.5 MiB goes through
    // it in pieces of at most 1, 1 and 0.5 MiB.
    if (keepBytes)
        r.Bytes.resize(entry.Size);
    else
        block.resize(1 << 20);
    std::uint64_t done = 0;
    // read may return less than asked for, so the loop goes on from the bytes already done. An
    // empty file skips the loop and is still checked against its digest.
    while (done < entry.Size)
    {
        std::uint8_t* target = keepBytes ? r.Bytes.data() + done : block.data();
        std::size_t want =
            keepBytes ? static_cast<std::size_t>(entry.Size - done)
                      : static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), entry.Size - done));
        ssize_t n = ::read(fd, target, want);
        // A signal interrupted the call before any data arrived; the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero here means the file became shorter after its size was checked. It is reported as a
        // plain read failure, not as corrupt, so StartRead does not remove the cached copy for it.
        if (n <= 0)
        {
            ::close(fd);
            r.Error = entry.File + " could not be read to the end";
            return r;
        }
        hasher.Update(target, static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    if (hasher.FinishHex() != entry.Sha256)
    {
        r.Corrupt = true;
        r.Error = entry.File + " is corrupt (SHA-256 differs from the catalog)" + RefreshHint;
        // Bytes that failed the check are dropped, so a caller cannot use them by mistake.
        r.Bytes.clear();
        return r;
    }
    r.Ok = true;
    return r;
}
} // namespace

// Works from the catalog and options alone and touches no record, which is why it needs no main
// thread. The file is first matched by its path in the catalog, then by its reference, and
// whichever entry is found supplies the size and digest to check.
AssetSystem::CheckedFile AssetSystem::ReadCheckedContentFile(const fs::path& file) const
{
    CheckedFile checked;
    const fs::path root = Canonical(_options.ContentRoot);
    // Both sides are resolved before they are compared, so a link inside the content folder that
    // points elsewhere comes out as a path starting with ".." and is refused.
    const fs::path relative = fs::path(Canonical(file)).lexically_relative(root);
    const std::string name = relative.generic_string();
    if (_options.ContentRoot.empty() || relative.empty() || name.rfind("..", 0) == 0)
    {
        checked.Error = file.string() + " is outside the content folder " + _options.ContentRoot;
        checked.Outside = true;
        return checked;
    }
    const CatalogEntry* entry = nullptr;
    for (const CatalogEntry& e : _catalog.Entries())
        if (e.File == name)
        {
            entry = &e;
            break;
        }
    fs::path path = entry ? root / entry->File : fs::path();
    CatalogEntry byReference; // the published entry, naming the content folder's file
    if (!entry)
    {
        // A published catalog names its files by their content (objects/ab/<sha256>): the
        // content folder's own copy is its entry by reference (the path without extensions),
        // and it must hold the published bytes.
        std::string reference = relative.parent_path().generic_string();
        std::string stem = relative.filename().string();
        stem = stem.substr(0, stem.find('.'));
        reference = reference.empty() ? stem : reference + "/" + stem;
        const CatalogEntry* published = _catalog.FindByReference(reference);
        // The prefix matters: if the entry names an ordinary path, it describes a different file
        // from the one asked for, for example one with the same stem and another extension, and
        // must not vouch for this one.
        if (published && published->File.rfind("objects/", 0) == 0)
        {
            // Work on a copy, since the catalog's own entry must keep its objects/ path for
            // downloads. Size and digest stay as published.
            byReference = *published;
            byReference.File = name; // what a mismatch names
            entry = &byReference;
            path = root / name;
        }
    }
    if (!entry)
    {
        checked.Error = name + " is not in the catalog; refresh the catalog with storyctl catalog build";
        return checked;
    }
    ReadResult read = ReadVerified(path.string(), *entry, true);
    if (!read.Ok)
    {
        checked.Error = read.Error;
        return checked;
    }
    checked.Text = std::string(read.Bytes.begin(), read.Bytes.end());
    return checked;
}

// A record has two states. While Loaded is false, callers queue in Waiting and RefCount stays 0;
// after LoadDone sets it, Waiting is empty and RefCount says how many references are held. A
// failed load leaves no record behind.
struct AssetSystem::Record
{
    // Points into the system's own catalog, so that catalog must not change while records exist.
    const CatalogEntry* Entry = nullptr;
    bool Loaded = false;
    bool Fetched = false; // a download was tried for this load already
    int RefCount = 0;
    DecodedAsset Decoded;
    std::vector<std::shared_ptr<LoadOperation>> Waiting;
    // The value of _releaseClock when the count last fell to zero. It has meaning only while
    // RefCount is 0; loading the asset again leaves the old value standing.
    std::uint64_t ReleasedAt = 0;
};

// The cache is built from _options, not from the parameter, which has been moved from by then.
// This relies on _options being declared before _cache in the class.
AssetSystem::AssetSystem(Core::World& world, Catalog catalog, AssetSystemOptions options)
    : _world(world), _catalog(std::move(catalog)), _options(std::move(options)), _cache(_options.CacheRoot),
      _alive(std::make_shared<bool>(true))
{
    if (_options.BaseUrl.empty() && !_options.ContentRoot.empty())
        _options.BaseUrl = "file://" + Canonical(_options.ContentRoot) + "/";
    const std::string& url = _options.BaseUrl;
    if (!_options.LocalOnly && !url.empty() && url.rfind("file://", 0) != 0 && url.rfind("http://", 0) != 0 &&
        url.rfind("https://", 0) != 0)
        throw Core::ArgumentException("Unsupported base URL (file://, http:// or https:// only): " + url,
                                      "BaseUrl");
    if (!_options.LocalOnly && _options.CacheRoot.empty())
        throw Core::ArgumentException("A download cache folder is needed unless content is local only",
                                      "CacheRoot");
    for (AssetType type : AllAssetTypes)
        _decoders[type] = DefaultDecoder(type);
    // In local-only mode this pointer stays null, so each use of it must be guarded by a test of
    // the pointer or of LocalOnly, or sit behind a lookup in _batches, which stays empty then.
    if (!_options.LocalOnly)
        _downloads = std::make_unique<DownloadClient>(_cache, _options.Download);
    _workers = std::make_unique<ThreadPool>(_options.WorkerThreads);
}

AssetSystem::~AssetSystem()
{
    // Workers go first because their jobs may still call into _downloads, as StartRead does for a
    // corrupt file. This order is the reverse of the one in which the constructor made them.
    _workers.reset();
    _downloads.reset();
}

void AssetSystem::RegisterAssetType(AssetType type, AssetDecoder decoder)
{
    // An empty function is refused at registration, where the caller can see the mistake, rather
    // than later on a worker during some load.
    if (!decoder.Decode)
        throw Core::ArgumentNullException("decoder");
    _decoders[type] = std::move(decoder);
}

// The way back to the main thread for workers and download callbacks. What is posted may still be
// queued when the system is destroyed, so it holds a weak pointer to _alive and does nothing once
// that is gone. Functions passed here can therefore use this freely, but the work in them may
// never run.
void AssetSystem::PostToMain(std::function<void()> fn)
{
    _world.Post(
        [alive = std::weak_ptr<bool>(_alive), fn = std::move(fn)]
        {
            if (alive.lock())
                fn();
        });
}

// Finishes an operation from any thread, and not before its creator has returned it. Callers of
// the methods that use this thus get the chance to attach handlers first, even when the outcome is
// known at once.
void AssetSystem::FinishLater(std::shared_ptr<Operation> operation, OperationStatus status, std::string error)
{
    PostToMain([operation, status, error] { operation->Finish(status, error); });
}

// ---- loading --------------------------------------------------------------------------

std::shared_ptr<LoadOperation> AssetSystem::LoadAsset(std::string_view key)
{
    auto operation = std::make_shared<LoadOperation>(std::string(key));
    const CatalogEntry* entry = _catalog.Find(key);
    if (!entry)
    {
        std::string error =
            "Cannot load " + std::string(key) + ": no catalog entry has this reference or address";
        Core::Log::Error(error);
        // Finished before it is returned, so the caller must look at the status and not only wait
        // for an event. A hit on a loaded asset below behaves the same way.
        operation->Finish(OperationStatus::Failed, error);
        return operation;
    }
    // Records are keyed by reference even when the key was an address, so both spellings share one
    // record and one count.
    auto it = _records.find(entry->Reference);
    if (it != _records.end() && it->second->Loaded)
    {
        Record& record = *it->second;
        ++record.RefCount;
        operation->SetResult(Asset(entry->Reference, record.Decoded.Object, record.Decoded.Type));
        operation->Finish(OperationStatus::Succeeded);
        return operation;
    }
    if (it != _records.end())
    {
        // The reference for this caller is not counted yet; LoadDone adds one for each waiting
        // operation.
        it->second->Waiting.push_back(operation);
        return operation;
    }
    auto record = std::make_unique<Record>();
    record->Entry = entry;
    record->Waiting.push_back(operation);
    // The record must be in the map before StartRead runs, because StartRead looks it up and may
    // even fail the load on the spot through LoadDone.
    _records.emplace(entry->Reference, std::move(record));
    StartRead(entry->Reference);
    return operation;
}

// Begins one attempt to read the file. It runs a second time after a successful download, so
// nothing here may assume a fresh record.
void AssetSystem::StartRead(const std::string& reference)
{
    auto it = _records.find(reference);
    if (it == _records.end())
        return;
    const CatalogEntry& entry = *it->second->Entry;
    // Copied, so that registering another decoder does not disturb a read already handed to a
    // worker. A load that has to download first picks its decoder again at the second read.
    AssetDecoder decoder = _decoders[entry.Type];
    const bool local = _options.LocalOnly;
    std::string path;
    if (local)
    {
        // The slash added to the root below keeps a neighbour out: with the root /app/content, the
        // path /app/content2/a.png would otherwise match.
        const std::string root = Canonical(_options.ContentRoot);
        path = Canonical(fs::path(_options.ContentRoot) / entry.File);
        // The catalog's paths are checked already; this catches links inside the root.
        if (path.rfind(root + "/", 0) != 0)
        {
            LoadDone(reference, false, {},
                     "Cannot load " + reference + ": " + entry.File + " leaves the content root");
            return;
        }
    }
    else
        path = _cache.ObjectPath(entry.Sha256).string();

    _workers->Submit(
        [this, reference, entryCopy = entry, decoder = std::move(decoder), path, local]
        {
            ReadResult read = ReadVerified(path, entryCopy, decoder.NeedsBytes);
            // Only a cache miss leads to a download. In local-only mode the content folder is the
            // sole source, so a missing file is final and falls through to the error below.
            if (!read.Ok && read.Missing && !local)
            {
                PostToMain([this, reference] { FetchThenRead(reference); });
                return;
            }
            if (!read.Ok)
            {
                if (read.Corrupt && !local && _downloads)
                {
                    // Never keep a cached file that fails its check: the next load fetches it anew.
                    ContentCache* cache = &_cache;
                    std::string sha = entryCopy.Sha256;
                    // Removal goes through the download client so that it does not collide with a
                    // download of the same digest. The current load still fails.
                    _downloads->RunExclusive([sha](const std::string& s) { return s == sha; },
                                             [cache, sha] { cache->Remove(sha); });
                }
                std::string error = "Cannot load " + reference + ": " + read.Error;
                PostToMain([this, reference, error] { LoadDone(reference, false, {}, error); });
                return;
            }
            DecodedAsset decoded;
            std::string error;
            try
            {
                // The decoder gets references to data owned by this job, valid only during the
                // call. Whatever it wants to keep, it must copy. Bytes is null when it did not ask
                // for them.
                decoded =
                    decoder.Decode(DecodeInput{entryCopy, path, decoder.NeedsBytes ? &read.Bytes : nullptr});
                if (!decoded.Object)
                    error = "the decoder returned nothing";
            }
            catch (const std::exception& e)
            {
                error = e.what();
            }
            if (!error.empty())
            {
                error = "Cannot load " + reference + ": cannot decode " + entryCopy.File + ": " + error;
                PostToMain([this, reference, error] { LoadDone(reference, false, {}, error); });
                return;
            }
            PostToMain([this, reference, decoded] { LoadDone(reference, true, decoded, {}); });
        });
}

// Runs on the main thread after a worker found the file absent from the cache. The record is
// looked up again by name, since time has passed since the worker was started.
void AssetSystem::FetchThenRead(const std::string& reference)
{
    auto it = _records.find(reference);
    if (it == _records.end())
        return;
    Record& record = *it->second;
    // One download per load: if the file is still missing after a download that succeeded, the
    // load fails here instead of fetching in an endless circle.
    if (record.Fetched || !_downloads)
    {
        LoadDone(reference, false, {},
                 "Cannot load " + reference + ": " + record.Entry->File + " is missing");
        return;
    }
    record.Fetched = true;
    Core::Log::Debug("asset: fetching " + record.Entry->File + " for " + reference);
    _downloads->Start(ItemsFor({record.Entry}), nullptr,
                      [this, reference](const DownloadResult& result)
                      {
                          PostToMain(
                              [this, reference, result]
                              {
                                  if (result.Status == OperationStatus::Succeeded)
                                      StartRead(reference);
                                  else
                                      LoadDone(reference, false, {},
                                               "Cannot load " + reference +
                                                   ": download failed: " + result.Error);
                              });
                      });
}

// The single end of every load that reached StartRead, good or bad, and always on the main thread.
// It settles the record completely before it finishes any operation, since finishing may run
// handlers that call back into the system.
void AssetSystem::LoadDone(const std::string& reference, bool ok, DecodedAsset decoded,
                           const std::string& error)
{
    auto it = _records.find(reference);
    if (it == _records.end())
        return;
    // The queue is taken out first, because the failure path destroys the record and handlers may
    // change the map while the operations are being finished.
    std::vector<std::shared_ptr<LoadOperation>> waiting = std::move(it->second->Waiting);
    it->second->Waiting.clear();
    if (!ok)
    {
        // Erased before the operations hear of the failure, so a handler that calls LoadAsset
        // again starts a new load instead of joining the dead one.
        _records.erase(it);
        Core::Log::Error(error);
        for (auto& operation : waiting)
            operation->Finish(OperationStatus::Failed, error);
        return;
    }
    Record& record = *it->second;
    record.Loaded = true;
    record.Decoded = std::move(decoded);
    // All waiting callers are counted before the first one is told. With three waiting the count
    // is 3, so a handler that releases at once brings it to 2 and cannot leave the asset open to
    // collection under the others.
    record.RefCount += static_cast<int>(waiting.size());
    Core::Log::Debug("asset: loaded " + reference);
    Asset asset(reference, record.Decoded.Object, record.Decoded.Type);
    // Every result is set before any operation finishes, so a handler that looks at another
    // operation of the same load finds its asset there. From here on the local asset is used, not
    // the record, which a handler might cause to be dropped.
    for (auto& operation : waiting)
        operation->SetResult(asset);
    for (auto& operation : waiting)
        operation->Finish(OperationStatus::Succeeded);
}

// Takes the reference, not an address: unlike LoadAsset it does not go through the catalog. A load
// still in progress holds nothing to give back, so releasing it is logged and ignored.
void AssetSystem::Release(std::string_view reference)
{
    auto it = _records.find(reference);
    if (it == _records.end() || !it->second->Loaded || it->second->RefCount == 0)
    {
        Core::Log::Error("Release of " + std::string(reference) + ", which holds no reference");
        return;
    }
    Record& record = *it->second;
    if (--record.RefCount == 0)
    {
        // A counter rather than a clock time, so no two releases share a value and the order is
        // exact.
        record.ReleasedAt = ++_releaseClock;
        Core::Log::Debug("asset: unreferenced " + std::string(reference));
    }
}

// Gives 0 for an unknown reference, for a load still in progress and for a loaded asset that is
// merely kept; IsLoaded tells the last case from the others.
int AssetSystem::ReferenceCount(std::string_view reference) const
{
    auto it = _records.find(reference);
    return it == _records.end() ? 0 : it->second->RefCount;
}

bool AssetSystem::IsLoaded(std::string_view reference) const
{
    auto it = _records.find(reference);
    return it != _records.end() && it->second->Loaded;
}

std::vector<std::string> AssetSystem::LoadedReferences() const
{
    std::vector<std::string> result;
    for (auto& [reference, record] : _records)
        if (record->Loaded)
            result.push_back(reference);
    return result;
}

// ---- reclaiming memory ----------------------------------------------------------------

std::vector<std::string> AssetSystem::UnreferencedOldestFirst() const
{
    // Pairs sort by their first part, the release stamp, which puts the asset unused for longest
    // in front. Names are copied so that the list survives the records being dropped.
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (auto& [reference, record] : _records)
        if (record->Loaded && record->RefCount == 0)
            found.emplace_back(record->ReleasedAt, reference);
    std::sort(found.begin(), found.end());
    std::vector<std::string> result;
    for (auto& [when, reference] : found)
        result.push_back(reference);
    return result;
}

void AssetSystem::Drop(Record& record, std::string_view how)
{
    // Copied first, because erasing destroys the record and the caller's reference to it with it.
    // The object itself lives on for as long as someone else shares it.
    std::string reference = record.Entry->Reference;
    _records.erase(reference);
    Core::Log::Debug(std::string(how) + ": unloaded " + reference);
}

std::size_t AssetSystem::CollectGarbage()
{
    std::vector<std::string> unreferenced = UnreferencedOldestFirst();
    for (const std::string& reference : unreferenced)
        Drop(*_records.find(reference)->second, "gc.full");
    Core::TrimHeap();
    Core::Log::Debug("gc.full: trimmed heap");
    return unreferenced.size();
}

// Meant to be called repeatedly: each call lists the unreferenced assets afresh and goes on with
// the oldest left.
bool AssetSystem::CollectIncremental(std::chrono::nanoseconds budget)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> unreferenced = UnreferencedOldestFirst();
    for (std::size_t i = 0; i < unreferenced.size(); ++i)
    {
        // The time is tested before each drop, so one slow drop can overrun the budget, and a
        // budget of zero drops nothing. If three assets are listed and time runs out after the
        // first, i is 1 and the log says 2 left.
        if (std::chrono::steady_clock::now() - start >= budget)
        {
            Core::Log::Debug("gc.incremental: budget spent, " + std::to_string(unreferenced.size() - i) +
                             " left");
            return false;
        }
        Drop(*_records.find(unreferenced[i])->second, "gc.incremental");
    }
    Core::TrimHeap();
    Core::Log::Debug("gc.incremental: trimmed heap");
    return true;
}

std::shared_ptr<Operation> AssetSystem::UnloadUnusedAssets()
{
    auto operation = std::make_shared<Operation>();
    auto garbage = std::make_shared<std::vector<std::shared_ptr<void>>>();
    for (const std::string& reference : UnreferencedOldestFirst())
    {
        auto it = _records.find(reference);
        // The object moves out before the record goes, so dropping the record costs the main
        // thread almost nothing.
        garbage->push_back(std::move(it->second->Decoded.Object));
        Drop(*it->second, "unload-unused");
    }
    // The memory itself is freed off the main thread: a large texture or clip buffer does not
    // cost the frame.
    _workers->Submit(
        [this, garbage, operation]
        {
            // Objects with no other owner are destroyed here, on the worker, so asset types must
            // have destructors that can run off the main thread. Clearing comes before the trim,
            // which could not give back memory still in use.
            garbage->clear();
            Core::TrimHeap();
            Core::Log::Debug("unload-unused: trimmed heap");
            PostToMain(
                [operation]
                {
                    Core::Log::Debug("unload-unused: done");
                    operation->Finish(OperationStatus::Succeeded);
                });
        });
    return operation;
}

// ---- downloads ------------------------------------------------------------------------

std::vector<DownloadItem> AssetSystem::ItemsFor(const std::vector<const CatalogEntry*>& entries) const
{
    std::vector<DownloadItem> items;
    std::set<std::string> seen;
    // Entries with the same content share one digest and one cache object, so only the first
    // becomes an item. Otherwise the same bytes would be fetched and counted twice.
    for (const CatalogEntry* e : entries)
        if (seen.insert(e->Sha256).second)
            items.push_back({JoinUrl(_options.BaseUrl, e->File), e->Sha256, e->Size, e->File});
    return items;
}

std::shared_ptr<SizeOperation> AssetSystem::GetDownloadSize(std::string_view label)
{
    auto operation = std::make_shared<SizeOperation>();
    std::vector<const CatalogEntry*> entries = _catalog.EntriesWithLabel(label);
    if (entries.empty())
    {
        std::string error = "No catalog entry carries the label " + std::string(label);
        Core::Log::Error(error);
        FinishLater(operation, OperationStatus::Failed, error);
        return operation;
    }
    if (_options.LocalOnly)
    {
        FinishLater(operation, OperationStatus::Succeeded);
        return operation;
    }
    // The worker gets its own entries, not pointers into the catalog.
    std::vector<CatalogEntry> copies;
    for (const CatalogEntry* e : entries)
        copies.push_back(*e);
    _workers->Submit(
        [this, operation, copies]
        {
            std::uint64_t bytes = 0;
            std::set<std::string> seen;
            // Each digest counts once: two entries sharing a file of 5 MB and one more of 3 MB
            // give 8 MB, not 13, less whatever is cached already.
            for (const CatalogEntry& e : copies)
                if (seen.insert(e.Sha256).second && !_cache.Has(e))
                    bytes += e.Size;
            PostToMain(
                [operation, bytes]
                {
                    operation->SetBytes(bytes);
                    operation->Finish(OperationStatus::Succeeded);
                });
        });
    return operation;
}

std::shared_ptr<DownloadOperation> AssetSystem::DownloadDependencies(std::string_view label)
{
    auto shared = std::make_shared<DownloadShared>();
    auto operation = std::make_shared<DownloadOperation>(std::string(label), shared);
    std::vector<const CatalogEntry*> entries = _catalog.EntriesWithLabel(label);
    if (entries.empty())
    {
        std::string error = "No catalog entry carries the label " + std::string(label);
        Core::Log::Error(error);
        FinishLater(operation, OperationStatus::Failed, error);
        return operation;
    }
    if (_options.LocalOnly)
    {
        FinishLater(operation, OperationStatus::Succeeded);
        return operation;
    }
    std::string labelText(label);
    std::uint64_t id = _downloads->Start(
        ItemsFor(entries), shared,
        [this, operation, labelText](const DownloadResult& result)
        {
            PostToMain(
                [this, operation, labelText, result]
                {
                    // Forget the id before finishing, so that a handler calling CancelDownload
                    // finds nothing to cancel. The operation captured here keeps the pointer used
                    // as the key valid until now.
                    _batches.erase(operation.get());
                    if (result.Status == OperationStatus::Succeeded)
                        Core::Log::Info("Downloaded " + labelText);
                    else if (result.Status == OperationStatus::Failed)
                        Core::Log::Error("Download of " + labelText + " failed: " + result.Error);
                    else
                        Core::Log::Info("Download of " + labelText + " cancelled");
                    operation->Finish(result.Status, result.Error);
                });
        });
    // Stored after Start returns, yet in time: the completion above erases it on the main thread
    // through PostToMain, which cannot run until this method is done.
    _batches[operation.get()] = id;
    return operation;
}

// Only asks for the cancellation; the operation finishes later through the callback given to
// Start. A null, finished or released operation is ignored, as is any in local-only mode.
void AssetSystem::CancelDownload(const std::shared_ptr<DownloadOperation>& operation)
{
    auto it = operation ? _batches.find(operation.get()) : _batches.end();
    if (it != _batches.end())
        _downloads->Cancel(it->second);
}

std::shared_ptr<Operation> AssetSystem::ClearDependencyCache(std::string_view label)
{
    auto operation = std::make_shared<Operation>();
    // Digests, not entries, are what the cache stores, so this also removes files that entries
    // outside the label share. An unknown label gives an empty set and still succeeds, unlike the
    // size and download calls.
    std::set<std::string> digests;
    for (const CatalogEntry* e : _catalog.EntriesWithLabel(label))
        digests.insert(e->Sha256);
    if (!_downloads)
    {
        FinishLater(operation, OperationStatus::Succeeded);
        return operation;
    }
    ContentCache* cache = &_cache;
    std::string labelText(label);
    _downloads->RunExclusive([digests](const std::string& sha) { return digests.count(sha) > 0; },
                             [this, cache, digests, operation, labelText]
                             {
                                 for (const std::string& sha : digests)
                                     cache->Remove(sha);
                                 Core::Log::Info("Cleared the cached files of " + labelText);
                                 // This runs as a callback of the download client, so the
                                 // operation is finished by way of the main thread.
                                 FinishLater(operation, OperationStatus::Succeeded);
                             });
    return operation;
}

std::shared_ptr<Operation> AssetSystem::ClearCache()
{
    auto operation = std::make_shared<Operation>();
    if (!_downloads)
    {
        FinishLater(operation, OperationStatus::Succeeded);
        return operation;
    }
    ContentCache* cache = &_cache;
    // The test accepts every digest, so the clearing covers all downloads, not just those of one
    // label.
    _downloads->RunExclusive([](const std::string&) { return true; },
                             [this, cache, operation]
                             {
                                 cache->Clear();
                                 Core::Log::Info("Cleared the download cache");
                                 FinishLater(operation, OperationStatus::Succeeded);
                             });
    return operation;
}

void AssetSystem::ReleaseOperation(const std::shared_ptr<Operation>& operation)
{
    if (!operation)
        return;
    // Removing the id means CancelDownload can no longer reach this download; the download itself
    // is not stopped.
    if (auto* download = dynamic_cast<DownloadOperation*>(operation.get()))
        _batches.erase(download);
    operation->Destroyed.Raise();
    // Handlers are removed after the event, so releasing the same operation twice does not call
    // them again.
    operation->Destroyed.Clear();
}

} // namespace Engine::Assets
