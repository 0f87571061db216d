#pragma once
// The large pictures of the story (the endings' stills, the photo sequences' photos and
// backgrounds), held only while a node that shows them is current or can come next. Decoded,
// a 3840x1920 still is 28 MB; holding every one the story names from the start would be most
// of what the player holds.
//
// The content loader tells it, each time the story moves, what the current node shows
// (needed: loaded whatever the budget) and what the nodes that can come next show, nearest
// first (loaded while the byte budget holds). A held picture in neither list goes back to the
// asset system, which frees it at its next collection (every video release, a memory-release
// node). A node whose pictures are still on their way waits for them, as it waits for its clip.
//
// Main thread only.
#include "engine/assets/Operation.h"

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

class PictureLookahead
{
public:
    // What a picture is charged before its size is known: a decoded 3840x1920 RGBA panorama.
    static constexpr std::size_t UnknownPictureBytes = std::size_t{3840} * 1920 * 4;

    PictureLookahead();
    ~PictureLookahead();
    PictureLookahead(const PictureLookahead&) = delete;
    PictureLookahead& operator=(const PictureLookahead&) = delete;

    // The asset system the pictures come from; without one nothing loads.
    void SetAssetSystem(Engine::Assets::AssetSystem* assets) { _assets = assets; }

    // Loads what is missing of `needed` and, in order while the budget holds, of `coming`;
    // gives back what is in neither.
    void Want(const std::vector<std::string>& needed, const std::vector<std::string>& coming,
              std::size_t budget);
    // Gives everything back (the story is going).
    void ReleaseAll();

    // The loaded picture, or null (not wanted, still loading, or failed).
    const Engine::Assets::Asset* Find(const std::string& reference) const;
    // Wanted and still on its way.
    bool IsLoading(const std::string& reference) const;
    // A picture of the current node is still on its way.
    bool NeededPending() const;
    // Any picture is still on its way.
    bool AnyLoading() const;

    // The pictures loaded or loading, in the order they were asked for (for the tests and the log).
    std::vector<std::string> Held() const;
    std::size_t ChargedBytes() const;

private:
    struct Picture
    {
        std::uint64_t Id = 0;
        std::string Reference;
        bool Needed = false;
        bool Loading = false;
        bool Failed = false;
        std::size_t Charge = UnknownPictureBytes;
        std::shared_ptr<Engine::Assets::Asset> Asset;
    };
    Picture* FindPicture(const std::string& reference);
    const Picture* FindPicture(const std::string& reference) const;
    void Start(const std::string& reference, bool needed);
    void LoadCompleted(std::uint64_t id, Engine::Assets::LoadOperation& load);
    void GiveBack(Picture& picture);

    Engine::Assets::AssetSystem* _assets = nullptr;
    std::vector<Picture> _pictures;
    std::uint64_t _nextId = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace Nardel::Addressables
