#pragma once
// The scene videos that can come next, prepared while the current scene plays: for each clip
// the story graph names as a successor, the asset system's load (the file's size and SHA-256
// check) and a decoder that opens the file, decodes the first picture on one thread and waits
// there (it opens its playing threads when it is taken over). The content loader takes a
// prepared decoder over when a node asks for its clip, so the scene's first picture comes in
// the frame the node is entered instead of a file check and an open later.
//
// A byte budget bounds what the prepared branches hold (each is charged what its decoder
// holds after its first picture); a branch the story no longer leads to is closed at once:
// its decoder stops and its asset reference goes back.
//
// Main thread only; the decoders' workers never call back into it.
#include "engine/media/VideoDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Assets
{
class AssetSystem;
class LoadOperation;
} // namespace Engine::Assets

namespace Nardel::Addressables
{

// A world service the app sets (--no-lookahead); without it the lookahead is on with the
// default budget.
struct ClipLookaheadSettings
{
    bool Enabled = true;
    // One 3840x1920 branch (a decoder primed on one thread after its first picture: about
    // 22 MB, where one with its four playing threads held 85-120 MB), or five at 1920x960.
    // A decision whose answers do not all fit keeps the first (the default answer) and opens
    // the chosen one when it is answered: the answer's five seconds are time enough.
    std::size_t BudgetBytes = std::size_t{32} << 20;
    // The coming nodes' large pictures (stills, photos) loaded ahead: a photo sequence's photos
    // and background, or two endings' stills. The current node's are loaded whatever it says.
    std::size_t PictureBudgetBytes = std::size_t{64} << 20;
};

class ClipLookahead
{
public:
    ClipLookahead();
    ~ClipLookahead();
    ClipLookahead(const ClipLookahead&) = delete;
    ClipLookahead& operator=(const ClipLookahead&) = delete;

    // The clips the story can go to now, most likely first. Branches of other clips are
    // closed; missing ones are started in this order while `budget` holds another
    // `bytesPerBranch`.
    void Want(const std::vector<std::string>& references, Engine::Assets::AssetSystem& assets,
              const Engine::Media::VideoDecoderSettings& settings, std::size_t bytesPerBranch,
              std::size_t budget);
    // The decoder prepared (or still preparing) for `reference`, if there is one; the branch is
    // gone afterwards and its asset reference given back (the caller holds its own by now).
    std::unique_ptr<Engine::Media::VideoDecoder> Take(const std::string& reference,
                                                      Engine::Assets::AssetSystem* assets);
    void CloseAll(Engine::Assets::AssetSystem* assets);

    // A load or a first picture is still on its way.
    bool Pending() const;
    // The clips with a branch, in the order they were started (for the tests and the log).
    std::vector<std::string> Branches() const;
    // The clips whose first picture is decoded.
    std::vector<std::string> PreparedBranches() const;
    std::size_t ChargedBytes() const;

private:
    struct Branch
    {
        std::uint64_t Id = 0;
        std::string Reference;
        std::string HeldReference; // the asset system's reference held, once loaded
        bool Loading = false;
        std::size_t Charge = 0;
        Engine::Media::VideoDecoderSettings Settings;
        std::unique_ptr<Engine::Media::VideoDecoder> Decoder;
    };
    void LoadCompleted(std::uint64_t id, Engine::Assets::AssetSystem& assets,
                       Engine::Assets::LoadOperation& load);
    void Close(Branch& branch, Engine::Assets::AssetSystem* assets, const char* why);
    Branch* Find(std::uint64_t id);

    std::vector<Branch> _branches;
    std::uint64_t _nextId = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace Nardel::Addressables
