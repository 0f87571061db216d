// The large pictures held for the current node and the nodes that can come next, over a real
// asset system: what the budget lets in ahead, what a move of the story gives back, and a
// load held up on its worker, waited for by stepping the frame loop.
#include "ContentFixture.h"

#include "content/PictureLookahead.h"
#include "engine/assets/AssetDecoders.h"

#include <gtest/gtest.h>

#include <future>

using namespace ContentTests;
using Nardel::Addressables::PictureLookahead;

namespace
{

using Strings = std::vector<std::string>;

// A 1x1 RGBA PNG.
const std::string OnePixelPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08"
    "\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00"
    "\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

const std::string Still = "texture/still";
const std::string PhotoOne = "image/one";
const std::string PhotoTwo = "image/two";
const std::string PhotoThree = "image/three";

struct PictureRig
{
    // `gated`: every picture's decoding waits on its worker until Open().
    explicit PictureRig(bool gated = false)
    {
        for (const std::string& name : {Still, PhotoOne, PhotoTwo, PhotoThree})
            WriteText(Dir.Path() / (name + ".png"), OnePixelPng);
        auto built = Engine::Assets::BuildCatalog(Dir.Path().string());
        if (!built.Ok())
            throw std::runtime_error("the test catalog could not be built");
        Engine::Assets::AssetSystemOptions options;
        options.ContentRoot = Dir.Path().string();
        options.LocalOnly = true;
        Assets = std::make_unique<Engine::Assets::AssetSystem>(World, std::move(*built.Value), options);
        if (gated)
        {
            Engine::Assets::AssetDecoder decoder =
                Engine::Assets::DefaultDecoder(Engine::Assets::AssetType::Texture);
            auto decode = decoder.Decode;
            decoder.Decode = [decode, gate = Gate](const Engine::Assets::DecodeInput& input)
            {
                gate.wait();
                return decode(input);
            };
            Assets->RegisterAssetType(Engine::Assets::AssetType::Texture, decoder);
        }
        Pictures.SetAssetSystem(Assets.get());
    }
    ~PictureRig()
    {
        Open(); // no worker may wait beyond the rig
        Pictures.ReleaseAll();
    }
    void Open()
    {
        if (!_opened)
            _open.set_value();
        _opened = true;
    }
    bool Settle()
    {
        return StepUntil(World, [this] { return !Pictures.AnyLoading(); });
    }
    int Refs(const std::string& reference) const { return Assets->ReferenceCount(reference); }

    TempDir Dir;
    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, 1.0f / 60.0f};
    std::promise<void> _open;
    std::shared_future<void> Gate = _open.get_future().share();
    bool _opened = false;
    std::unique_ptr<Engine::Assets::AssetSystem> Assets;
    PictureLookahead Pictures;
};

constexpr std::size_t Unknown = PictureLookahead::UnknownPictureBytes;

TEST(PictureLookahead, TheCurrentNodesPicturesLoadWhateverTheBudgetAndTheComingOnesWithinIt)
{
    struct Case
    {
        const char* Name;
        std::size_t Budget;
        Strings FirstAsked; // what the first Want starts (each is charged a panorama until it is in)
        Strings OnceIn;     // what a second Want adds once those are in and charged their real size
    };
    for (const Case& c : {
             Case{"no budget", 0, {Still}, {Still}},
             Case{"two in flight", 2 * Unknown, {Still, PhotoOne}, {Still, PhotoOne, PhotoTwo}},
             Case{"room for all",
                  4 * Unknown,
                  {Still, PhotoOne, PhotoTwo, PhotoThree},
                  {Still, PhotoOne, PhotoTwo, PhotoThree}},
         })
    {
        SCOPED_TRACE(c.Name);
        PictureRig rig;
        rig.Pictures.Want({Still}, {PhotoOne, PhotoTwo, PhotoThree}, c.Budget);
        EXPECT_EQ(rig.Pictures.Held(), c.FirstAsked);
        ASSERT_TRUE(rig.Settle());
        EXPECT_FALSE(rig.Pictures.NeededPending());
        ASSERT_NE(rig.Pictures.Find(Still), nullptr);
        EXPECT_EQ(rig.Pictures.ChargedBytes(), c.FirstAsked.size() * 4) << "a 1x1 RGBA picture each";
        rig.Pictures.Want({Still}, {PhotoOne, PhotoTwo, PhotoThree}, c.Budget);
        ASSERT_TRUE(rig.Settle());
        EXPECT_EQ(rig.Pictures.Held(), c.OnceIn);
        for (const std::string& picture : {Still, PhotoOne, PhotoTwo, PhotoThree})
        {
            const bool held = std::count(c.OnceIn.begin(), c.OnceIn.end(), picture) > 0;
            EXPECT_EQ(rig.Refs(picture), held ? 1 : 0) << picture;
            EXPECT_EQ(rig.Pictures.Find(picture) != nullptr, held) << picture;
        }
    }
}

TEST(PictureLookahead, WhatTheStoryLeftBehindGoesBackAndIsFreedAtTheNextCollection)
{
    PictureRig rig;
    // A scene that ends in photos: their pictures come ahead.
    rig.Pictures.Want({}, {PhotoOne, PhotoTwo}, 4 * Unknown);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Refs(PhotoOne), 1);
    // The photo node is entered: they are the current node's now, still held once.
    rig.Pictures.Want({PhotoOne, PhotoTwo}, {Still}, 4 * Unknown);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Refs(PhotoOne), 1);
    EXPECT_EQ(rig.Refs(Still), 1);
    // The story moved past them: given back, and gone from memory at the collection.
    rig.Pictures.Want({Still}, {}, 4 * Unknown);
    EXPECT_EQ(rig.Refs(PhotoOne), 0);
    EXPECT_EQ(rig.Refs(PhotoTwo), 0);
    EXPECT_EQ(rig.Pictures.Find(PhotoOne), nullptr);
    EXPECT_TRUE(rig.Assets->IsLoaded(PhotoOne)) << "cached until a collection";
    rig.Assets->CollectGarbage();
    EXPECT_FALSE(rig.Assets->IsLoaded(PhotoOne));
    EXPECT_TRUE(rig.Assets->IsLoaded(Still));
    rig.Pictures.ReleaseAll();
    EXPECT_EQ(rig.Refs(Still), 0);
    EXPECT_TRUE(rig.Pictures.Held().empty());
}

TEST(PictureLookahead, ASlowLoadKeepsTheNodeWaitingUntilItArrivesAndAnAbandonedOneGivesItselfBack)
{
    PictureRig rig(true);
    rig.Pictures.Want({Still}, {PhotoOne}, 4 * Unknown);
    // Held up on the worker: however many frames pass, the node's still is on its way.
    for (int frame = 0; frame < 30; ++frame)
        rig.World.Step();
    EXPECT_TRUE(rig.Pictures.NeededPending());
    EXPECT_TRUE(rig.Pictures.IsLoading(Still));
    EXPECT_EQ(rig.Pictures.Find(Still), nullptr);
    // The story moves on before the photo arrives: it is not waited for any more.
    rig.Pictures.Want({Still}, {}, 4 * Unknown);
    EXPECT_FALSE(rig.Pictures.IsLoading(PhotoOne));
    rig.Open();
    ASSERT_TRUE(StepUntil(rig.World, [&] { return !rig.Pictures.NeededPending(); }));
    ASSERT_NE(rig.Pictures.Find(Still), nullptr);
    EXPECT_EQ(rig.Refs(Still), 1);
    ASSERT_TRUE(StepUntil(rig.World, [&] { return rig.Assets->IsLoaded(PhotoOne); }));
    EXPECT_EQ(rig.Refs(PhotoOne), 0) << "the abandoned load gave its reference back";
}

TEST(PictureLookahead, APictureTheCatalogLacksIsNeverWaitedFor)
{
    PictureRig rig;
    rig.Pictures.Want({"texture/gone"}, {"image/gone"}, 4 * Unknown);
    EXPECT_FALSE(rig.Pictures.NeededPending());
    EXPECT_FALSE(rig.Pictures.AnyLoading());
    EXPECT_EQ(rig.Pictures.Find("texture/gone"), nullptr);
}

} // namespace
