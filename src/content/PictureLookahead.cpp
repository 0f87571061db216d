/*
 * Holds pictures loaded for the current node and, within a byte budget, for the nodes that may
 * follow. Want drops entries in neither list, then starts the missing ones through Start;
 * LoadCompleted stores the asset and its real size, or marks the entry failed. Entries are matched
 * to their loads by id, because an entry can be dropped while its load is still running. An entry
 * with an asset owes the asset system one release, which GiveBack makes.
 */
#include "content/PictureLookahead.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Material.h"

#include <algorithm>

namespace Nardel::Addressables
{

using Engine::Assets::AssetSystem;
using Engine::Assets::LoadOperation;
using Engine::Core::Log;

namespace
{
bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Counts four bytes per pixel: 1920x1080 gives 8,294,400 bytes. Negative sizes are raised to zero
// first, as they would turn into huge unsigned numbers. An asset that is not a texture counts as
// zero.
std::size_t BytesOf(const Engine::Assets::Asset& asset)
{
    auto texture = asset.As<Engine::Core::Texture>();
    if (!texture)
        return 0;
    return static_cast<std::size_t>(std::max(0, texture->Width())) *
           static_cast<std::size_t>(std::max(0, texture->Height())) * 4;
}
} // namespace

PictureLookahead::PictureLookahead() = default;

PictureLookahead::~PictureLookahead()
{
    *_alive = false;
    // Covers only pictures that have arrived; a load still running is released by its own
    // callback.
    ReleaseAll();
}

PictureLookahead::Picture* PictureLookahead::FindPicture(const std::string& reference)
{
    for (Picture& picture : _pictures)
        if (picture.Reference == reference)
            return &picture;
    return nullptr;
}

const PictureLookahead::Picture* PictureLookahead::FindPicture(const std::string& reference) const
{
    // The other overload changes nothing itself, so the cast only lets both share one search.
    return const_cast<PictureLookahead*>(this)->FindPicture(reference);
}

void PictureLookahead::Want(const std::vector<std::string>& needed, const std::vector<std::string>& coming,
                            std::size_t budget)
{
    // Runs even without an asset system, so the list and the Needed flags follow the story in that
    // case too.
    for (auto it = _pictures.begin(); it != _pictures.end();)
    {
        if (!Contains(needed, it->Reference) && !Contains(coming, it->Reference))
        {
            GiveBack(*it);
            it = _pictures.erase(it);
        }
        else
        {
            // A picture loaded ahead becomes a needed one by this flag alone, without a second
            // load; one named in both lists counts as needed.
            it->Needed = Contains(needed, it->Reference);
            ++it;
        }
    }
    if (!_assets)
        return;
    // Needed pictures start whatever the budget says, but their charges reduce what is left for
    // the coming ones.
    for (const std::string& reference : needed)
        if (!reference.empty() && !FindPicture(reference))
            Start(reference, true);
    for (const std::string& reference : coming)
    {
        if (reference.empty() || FindPicture(reference))
            continue;
        // The real size is unknown before the load, so a fixed estimate is tested. It is the same
        // for each picture, so once one does not fit, no later one would, and the loop can stop.
        if (ChargedBytes() + UnknownPictureBytes > budget)
        {
            // Asked again when the story moves on; the node waits for it if it gets there first.
            Log::Debug("content: " + reference + " is not loaded ahead, the pictures' budget of " +
                       std::to_string(budget >> 20) + " MB is spent");
            break;
        }
        Start(reference, false);
    }
}

void PictureLookahead::Start(const std::string& reference, bool needed)
{
    // The failed entry stays in the list so that later calls to Want find it and do not look it up
    // again. It is not loading, so NeededPending does not wait for it.
    if (!_assets->GetCatalog().Find(reference))
    {
        // Reported by whoever asks for it; nothing to wait for.
        Picture missing;
        missing.Id = ++_nextId;
        missing.Reference = reference;
        missing.Needed = needed;
        missing.Failed = true;
        missing.Charge = 0;
        _pictures.push_back(std::move(missing));
        return;
    }
    Picture picture;
    picture.Id = ++_nextId;
    picture.Reference = reference;
    picture.Needed = needed;
    picture.Loading = true;
    // Must come before the load, since a completion that runs at once searches the list for this
    // id.
    _pictures.push_back(std::move(picture));
    Log::Debug("content: loading picture " + reference + (needed ? "" : " ahead"));
    std::shared_ptr<LoadOperation> load = _assets->LoadAsset(reference);
    // May complete before LoadAsset returns (a picture the asset system still caches).
    load->OnCompleted(
        [this, alive = std::weak_ptr<bool>(_alive), id = _nextId,
         assets = _assets](Engine::Assets::Operation& done)
        {
            auto& result = static_cast<LoadOperation&>(done);
            if (!alive.expired())
                LoadCompleted(id, result);
            else if (result.Succeeded())
                assets->Release(result.Result());
        });
}

void PictureLookahead::LoadCompleted(std::uint64_t id, LoadOperation& load)
{
    Picture* picture = nullptr;
    for (Picture& candidate : _pictures)
        if (candidate.Id == id)
            picture = &candidate;
    if (!picture)
    {
        // No longer wanted by the time it arrived.
        if (load.Succeeded() && _assets)
            _assets->Release(load.Result());
        return;
    }
    picture->Loading = false;
    if (!load.Succeeded())
    {
        // The asset system has logged why; whoever shows it reports it missing.
        picture->Failed = true;
        // A failed picture gives its share of the budget back, but its entry remains, so it is not
        // retried while it is still wanted.
        picture->Charge = 0;
        return;
    }
    // From here on the entry owes a release; Find, Held and GiveBack all go by whether this
    // pointer is set.
    picture->Asset = std::make_shared<Engine::Assets::Asset>(load.Result());
    picture->Charge = BytesOf(load.Result());
}

// Clearing the pointer makes a second call do nothing. For an entry still loading there is nothing
// to return yet; LoadCompleted releases the result once the entry is gone.
void PictureLookahead::GiveBack(Picture& picture)
{
    if (picture.Asset && _assets)
    {
        _assets->Release(picture.Asset->Reference());
        Log::Debug("content: released picture " + picture.Reference);
    }
    picture.Asset.reset();
}

void PictureLookahead::ReleaseAll()
{
    for (Picture& picture : _pictures)
        GiveBack(picture);
    _pictures.clear();
}

// Returns null for a picture that is unknown, still loading or failed. The pointer stays good
// while the entry is held, even if the list grows, but not after Want or ReleaseAll drops it.
const Engine::Assets::Asset* PictureLookahead::Find(const std::string& reference) const
{
    const Picture* picture = FindPicture(reference);
    return picture && picture->Asset ? picture->Asset.get() : nullptr;
}

bool PictureLookahead::IsLoading(const std::string& reference) const
{
    const Picture* picture = FindPicture(reference);
    return picture && picture->Loading;
}

// A needed picture that failed no longer counts, so a node waiting on this is not held up by it.
bool PictureLookahead::NeededPending() const
{
    return std::any_of(_pictures.begin(), _pictures.end(),
                       [](const Picture& picture) { return picture.Needed && picture.Loading; });
}

bool PictureLookahead::AnyLoading() const
{
    return std::any_of(_pictures.begin(), _pictures.end(),
                       [](const Picture& picture) { return picture.Loading; });
}

// Leaves out failed and missing entries, although they are still in the list.
std::vector<std::string> PictureLookahead::Held() const
{
    std::vector<std::string> references;
    for (const Picture& picture : _pictures)
        if (picture.Asset || picture.Loading)
            references.push_back(picture.Reference);
    return references;
}

std::size_t PictureLookahead::ChargedBytes() const
{
    std::size_t bytes = 0;
    for (const Picture& picture : _pictures)
        bytes += picture.Charge;
    return bytes;
}

} // namespace Nardel::Addressables
