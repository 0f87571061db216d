// The clips prepared ahead over a real asset system: what the budget lets in, what a new list
// closes, what a take hands over, and that every asset reference the lookahead took goes back.
#include "ContentFixture.h"

#include "content/ClipLookahead.h"
#include "engine/media/VideoDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ContentTests;
using Nardel::Addressables::ClipLookahead;

namespace
{

const std::string ClipA = "videos/a";
const std::string ClipB = "videos/b";
const std::string Broken = "videos/broken";
constexpr std::size_t Branch = 10;

struct LookaheadRig
{
    LookaheadRig()
    {
        Engine::Assets::AssetSystemOptions options;
        options.ContentRoot = Content.Root();
        options.LocalOnly = true;
        Assets = std::make_unique<Engine::Assets::AssetSystem>(World, Content.Catalog, options);
        Settings.DecodeAudio = false;
    }
    void Want(const std::vector<std::string>& clips, std::size_t budget)
    {
        Lookahead.Want(clips, *Assets, Settings, Branch, budget);
    }
    bool Settle()
    {
        return StepUntil(World, [this] { return !Lookahead.Pending(); });
    }
    int Refs(const std::string& reference) const { return Assets->ReferenceCount(reference); }

    ContentFolder Content;
    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, 1.0f / 60.0f};
    std::unique_ptr<Engine::Assets::AssetSystem> Assets;
    Engine::Media::VideoDecoderSettings Settings;
    ClipLookahead Lookahead;
};

TEST(ClipLookahead, TheBudgetAdmitsBranchesInOrderAndANewListClosesTheOthers)
{
    struct Case
    {
        const char* Name;
        std::size_t Budget;
        std::vector<std::string> Prepared;
    };
    for (const Case& c : {Case{"room for both", 2 * Branch, {ClipA, ClipB}},
                          Case{"room for one", Branch, {ClipA}}, Case{"no room", Branch - 1, {}}})
    {
        SCOPED_TRACE(c.Name);
        LookaheadRig rig;
        rig.Want({ClipA, ClipB}, c.Budget);
        ASSERT_TRUE(rig.Settle());
        EXPECT_EQ(rig.Lookahead.PreparedBranches(), c.Prepared);
        EXPECT_EQ(rig.Lookahead.ChargedBytes(), c.Prepared.size() * Branch);
        for (const std::string& clip : {ClipA, ClipB})
            EXPECT_EQ(rig.Refs(clip), std::count(c.Prepared.begin(), c.Prepared.end(), clip)) << clip;

        // The story chose B: A closes and gives its reference back, B comes in if it was missing.
        rig.Want({ClipB}, c.Budget);
        ASSERT_TRUE(rig.Settle());
        EXPECT_EQ(rig.Refs(ClipA), 0);
        const bool roomForB = c.Budget >= Branch;
        EXPECT_EQ(rig.Lookahead.PreparedBranches(),
                  roomForB ? std::vector<std::string>{ClipB} : std::vector<std::string>{});
        EXPECT_EQ(rig.Refs(ClipB), roomForB ? 1 : 0);

        rig.Lookahead.CloseAll(rig.Assets.get());
        EXPECT_TRUE(rig.Lookahead.Branches().empty());
        EXPECT_EQ(rig.Refs(ClipB), 0);
    }
}

TEST(ClipLookahead, ATakeHandsOverTheDecoderHeldAtItsFirstPictureAndGivesTheReferenceBack)
{
    LookaheadRig rig;
    rig.Want({ClipA}, Branch);
    ASSERT_TRUE(rig.Settle());
    // The taker holds its own reference by then, as the loader does.
    auto own = rig.Assets->LoadAsset(ClipA);
    ASSERT_TRUE(own->IsDone());
    EXPECT_EQ(rig.Refs(ClipA), 2);
    std::unique_ptr<Engine::Media::VideoDecoder> decoder = rig.Lookahead.Take(ClipA, rig.Assets.get());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(rig.Refs(ClipA), 1);
    EXPECT_TRUE(decoder->Status().Prepared);
    EXPECT_EQ(decoder->QueuedPictures(), 1u);
    EXPECT_TRUE(decoder->Settings().HoldAfterFirstFrame);
    EXPECT_EQ(decoder->Settings().PrimeThreads, 1) << "held on one thread, not its playing ones";
    EXPECT_TRUE(rig.Lookahead.Branches().empty());
    EXPECT_FALSE(rig.Lookahead.Take(ClipA, rig.Assets.get())) << "taken once";
    EXPECT_FALSE(rig.Lookahead.Take(ClipB, rig.Assets.get())) << "never prepared";
    rig.Assets->Release(ClipA);
}

// A clip whose file fails its check, or that a list drops while it loads, never holds a
// reference and never keeps the lookahead pending.
TEST(ClipLookahead, FailedAndAbandonedLoadsLeaveNothingBehind)
{
    LookaheadRig rig;
    rig.Want({Broken, ClipA}, 2 * Branch);
    rig.Want({}, 2 * Branch); // dropped before either load completed
    EXPECT_FALSE(rig.Lookahead.Pending());
    ASSERT_TRUE(StepUntil(rig.World, [&] { return rig.Assets->IsLoaded(ClipA); }));
    EXPECT_EQ(rig.Refs(ClipA), 0);
    EXPECT_EQ(rig.Refs(Broken), 0);

    rig.Want({Broken}, 2 * Branch);
    ASSERT_TRUE(rig.Settle());
    EXPECT_TRUE(rig.Lookahead.PreparedBranches().empty());
    EXPECT_FALSE(rig.Lookahead.Take(Broken, rig.Assets.get()));
    EXPECT_EQ(rig.Refs(Broken), 0);
}

} // namespace
