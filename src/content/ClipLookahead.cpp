/*
 * Keeps a list of branches, one per upcoming clip, and carries each through an asset load, a
 * decoder held at its first picture, and then a handover or a close. Want compares the wished
 * clips with the branches held, closes the others and starts the missing loads. Each load comes
 * back to LoadCompleted, which builds the decoder, and Take later moves that decoder out to the
 * caller. A load is not cancelled when its branch goes, so its callback carries a branch id, and a
 * result whose branch has gone is released on arrival.
 */
#include "content/ClipLookahead.h"

#include "engine/assets/AssetDecoders.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/media/VideoClip.h"

#include <algorithm>

namespace Nardel::Addressables
{

using Engine::Assets::AssetSystem;
using Engine::Assets::LoadOperation;
using Engine::Core::Log;
using Engine::Media::VideoDecoder;

namespace
{
// The verified file behind a loaded video asset, or nothing.
std::string ClipPath(const Engine::Assets::Asset& asset)
{
    // The loaded asset can hold either of two types, and both lead to a file path. An empty result
    // leaves the branch without a decoder.
    if (auto file = asset.As<Engine::Assets::VideoClipAsset>())
        return file->Path;
    if (auto clip = asset.As<Engine::Media::VideoClip>())
        return clip->Path();
    return {};
}
} // namespace

ClipLookahead::ClipLookahead() = default;

ClipLookahead::~ClipLookahead()
{
    *_alive = false;
    // Without the asset system at hand the references go with it; the decoders stop here.
    _branches.clear();
}

// The pointer goes into the vector, so it holds only until the next insertion or erase; callbacks
// therefore keep the id.
ClipLookahead::Branch* ClipLookahead::Find(std::uint64_t id)
{
    for (Branch& branch : _branches)
        if (branch.Id == id)
            return &branch;
    return nullptr;
}

void ClipLookahead::Want(const std::vector<std::string>& references, AssetSystem& assets,
                         const Engine::Media::VideoDecoderSettings& settings, std::size_t bytesPerBranch,
                         std::size_t budget)
{
    // Closing comes first so that the charges of dropped branches are free again when the budget
    // is checked below.
    for (auto it = _branches.begin(); it != _branches.end();)
    {
        if (std::find(references.begin(), references.end(), it->Reference) == references.end())
        {
            Close(*it, &assets, "the story no longer leads there");
            it = _branches.erase(it);
        }
        else
            ++it;
    }
    for (const std::string& reference : references)
    {
        // A branch added earlier in this loop counts too, so a reference listed twice is loaded
        // once.
        const bool held = std::any_of(_branches.begin(), _branches.end(),
                                      [&](const Branch& branch) { return branch.Reference == reference; });
        if (held || reference.empty())
            continue;
        // The sum may equal the budget. With 32 MB and 22 MB per branch, the first clip fits (0 +
        // 22) and a second does not (22 + 22 = 44).
        if (ChargedBytes() + bytesPerBranch > budget)
        {
            Log::Debug("content: " + reference + " is not prepared ahead, the lookahead's budget of " +
                       std::to_string(budget >> 20) + " MB is spent");
            continue;
        }
        Branch branch;
        // Ids are not reused, so a late load of a closed branch cannot be mistaken for a newer
        // branch of the same clip.
        branch.Id = ++_nextId;
        branch.Reference = reference;
        branch.Loading = true;
        branch.Charge = bytesPerBranch;
        branch.Settings = settings;
        branch.Settings.HoldAfterFirstFrame = true;
        // One thread holds a picture or two while the branch waits; the decoder takes its
        // playing threads when the node plays it.
        branch.Settings.PrimeThreads = 1;
        // The branch must be in the list before the load starts: a completion that runs at once
        // looks it up by id.
        _branches.push_back(std::move(branch));
        Log::Debug("content: preparing " + reference + " ahead");
        std::shared_ptr<LoadOperation> load = assets.LoadAsset(reference);
        // May complete before LoadAsset's caller continues (an asset loaded already).
        load->OnCompleted(
            [this, alive = std::weak_ptr<bool>(_alive), id = _nextId,
             assets = &assets](Engine::Assets::Operation& done)
            {
                auto& result = static_cast<LoadOperation&>(done);
                // With the lookahead gone, nobody else would give the loaded reference back, so
                // the callback does it itself.
                if (!alive.expired())
                    LoadCompleted(id, *assets, result);
                else if (result.Succeeded())
                    assets->Release(result.Result());
            });
    }
}

void ClipLookahead::LoadCompleted(std::uint64_t id, AssetSystem& assets, LoadOperation& load)
{
    // The branch may also have been handed out by Take while its load was still running.
    Branch* branch = Find(id);
    if (!branch)
    {
        // Closed while it loaded.
        if (load.Succeeded())
            assets.Release(load.Result());
        return;
    }
    // A failed load keeps its branch and its charge, so Want does not start the clip again while
    // the story still names it.
    branch->Loading = false;
    if (!load.Succeeded())
        return; // the asset system has logged why; the node's own load will fail the same way
    // Noted before the path is checked, so that Take or Close returns the reference even when no
    // decoder is built.
    branch->HeldReference = load.Result().Reference();
    const std::string path = ClipPath(load.Result());
    if (path.empty())
        return;
    branch->Decoder = std::make_unique<VideoDecoder>(path, branch->Settings, nullptr, nullptr);
}

// Returns null both when the clip has no branch and when its branch has no decoder yet, because it
// is still loading or the load failed. The branch is removed in either of the latter cases, and a
// load still running is released when it arrives.
std::unique_ptr<VideoDecoder> ClipLookahead::Take(const std::string& reference, AssetSystem* assets)
{
    auto it = std::find_if(_branches.begin(), _branches.end(),
                           [&](const Branch& branch) { return branch.Reference == reference; });
    if (it == _branches.end())
        return nullptr;
    std::unique_ptr<VideoDecoder> decoder = std::move(it->Decoder);
    if (!it->HeldReference.empty() && assets)
        assets->Release(it->HeldReference);
    _branches.erase(it);
    return decoder;
}

void ClipLookahead::Close(Branch& branch, AssetSystem* assets, const char* why)
{
    Log::Debug("content: closed " + branch.Reference + " prepared ahead, " + why);
    // The decoder goes before the asset reference, since it reads the file behind that asset.
    branch.Decoder.reset();
    if (!branch.HeldReference.empty() && assets)
        assets->Release(branch.HeldReference);
    branch.HeldReference.clear();
}

void ClipLookahead::CloseAll(AssetSystem* assets)
{
    for (Branch& branch : _branches)
        Close(branch, assets, "everything is released");
    _branches.clear();
}

// A branch whose load failed, or whose decoder failed, counts as settled, so waiting on this can
// end.
bool ClipLookahead::Pending() const
{
    for (const Branch& branch : _branches)
    {
        if (branch.Loading)
            return true;
        if (branch.Decoder)
        {
            const VideoDecoder::Outcome outcome = branch.Decoder->Status();
            if (!outcome.Prepared && !outcome.Failed)
                return true;
        }
    }
    return false;
}

std::vector<std::string> ClipLookahead::Branches() const
{
    std::vector<std::string> references;
    for (const Branch& branch : _branches)
        references.push_back(branch.Reference);
    return references;
}

std::vector<std::string> ClipLookahead::PreparedBranches() const
{
    std::vector<std::string> references;
    for (const Branch& branch : _branches)
        if (branch.Decoder && branch.Decoder->Status().Prepared)
            references.push_back(branch.Reference);
    return references;
}

// Adds up the estimates fixed when the branches were started, not measured memory; a branch is
// charged from the moment its load begins.
std::size_t ClipLookahead::ChargedBytes() const
{
    std::size_t bytes = 0;
    for (const Branch& branch : _branches)
        bytes += branch.Charge;
    return bytes;
}

} // namespace Nardel::Addressables
