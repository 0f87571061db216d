#include "engine/media/PicturePool.h"

#include "engine/media/FfmpegLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using Engine::Media::PicturePool;

namespace
{
constexpr std::size_t Block = 1 << 16;

// Unrefs on scope exit, so a failed assertion leaks nothing.
struct Buffer
{
    explicit Buffer(AVBufferRef* ref) : Ref(ref) {}
    ~Buffer() { av_buffer_unref(&Ref); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    void GiveBack() { av_buffer_unref(&Ref); }
    AVBufferRef* Ref;
};

// The pool hands its blocks out as FFmpeg buffers: a decoder has loaded FFmpeg before it asks.
class PicturePoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(Engine::Media::Detail::LoadFfmpeg(error)) << error;
    }
};
} // namespace

TEST_F(PicturePoolTest, BlocksGivenBackAreHandedOutAgainUpToTheCap)
{
    PicturePool pool(2 * Block);
    std::vector<std::uint8_t*> data;
    {
        Buffer a(pool.Get(Block)), b(pool.Get(Block)), c(pool.Get(Block));
        ASSERT_TRUE(a.Ref && b.Ref && c.Ref);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.Ref->data) % 64, 0u);
        EXPECT_GE(static_cast<std::size_t>(a.Ref->size), Block);
        std::memset(a.Ref->data, 0xab, Block); // the whole block is there to write
        data = {a.Ref->data, b.Ref->data, c.Ref->data};
        EXPECT_EQ(pool.Snapshot().FreeBlocks, 0u);
    } // given back c, b, a (scope order): the first given back (c) is over the cap
    auto kept = pool.Snapshot();
    EXPECT_EQ(kept.FreeBlocks, 2u);
    EXPECT_EQ(kept.FreeBytes, 2 * Block);
    EXPECT_EQ(kept.Allocated, 3);

    // The block given back last comes out first: the likeliest still in the caches.
    Buffer again(pool.Get(Block));
    EXPECT_EQ(again.Ref->data, data[0]);
    EXPECT_EQ(pool.Snapshot().Reused, 1);

    pool.Release();
    EXPECT_EQ(pool.Snapshot().FreeBlocks, 0u);
    EXPECT_EQ(pool.Snapshot().FreeBytes, 0u);
}

TEST_F(PicturePoolTest, BlocksOfEverySizeShareTheCapAndTheOldestGoFirst)
{
    PicturePool pool(3 * Block);
    Buffer small(pool.Get(Block)), large(pool.Get(2 * Block)), later(pool.Get(Block));
    std::uint8_t* largeData = large.Ref->data;
    std::uint8_t* laterData = later.Ref->data;
    small.GiveBack();
    large.GiveBack();
    EXPECT_EQ(pool.Snapshot().FreeBytes, 3 * Block) << "both sizes kept while they fit";
    later.GiveBack(); // over the cap: the block given back first goes
    EXPECT_EQ(pool.Snapshot().FreeBlocks, 2u);
    EXPECT_EQ(pool.Snapshot().FreeBytes, 3 * Block);

    // A decoder of either size finds its own size again.
    Buffer largeAgain(pool.Get(2 * Block)), smallAgain(pool.Get(Block));
    EXPECT_EQ(largeAgain.Ref->data, largeData);
    EXPECT_EQ(smallAgain.Ref->data, laterData);
    EXPECT_EQ(pool.Snapshot().Reused, 2);
    EXPECT_EQ(pool.Snapshot().FreeBlocks, 0u);

    // A block larger than the whole cap is never kept.
    Buffer huge(pool.Get(4 * Block));
    huge.GiveBack();
    EXPECT_EQ(pool.Snapshot().FreeBlocks, 0u);
}

TEST_F(PicturePoolTest, ABlockLetGoAfterItsPoolIsGoneIsFreed)
{
    auto pool = std::make_unique<PicturePool>(4 * Block);
    Buffer outliving(pool->Get(Block));
    ASSERT_TRUE(outliving.Ref);
    pool.reset();
    outliving.GiveBack(); // under AddressSanitizer a pool touched here would be reported
    SUCCEED();
}

TEST_F(PicturePoolTest, ThreadsTakingAndGivingBackAtOnceKeepItsCountsWhole)
{
    PicturePool pool(16 * Block);
    constexpr int Threads = 4;
    constexpr int Rounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back(
            [&pool]
            {
                for (int i = 0; i < Rounds; ++i)
                {
                    Buffer a(pool.Get(Block)), b(pool.Get(Block));
                    ASSERT_TRUE(a.Ref && b.Ref);
                    ASSERT_NE(a.Ref->data, b.Ref->data) << "one block handed out twice";
                    a.Ref->data[0] = 1;
                    b.Ref->data[Block - 1] = 2;
                }
            });
    for (auto& thread : threads)
        thread.join();
    const auto stats = pool.Snapshot();
    EXPECT_EQ(stats.Reused + stats.Allocated, 2 * Threads * Rounds);
    EXPECT_LE(stats.FreeBlocks, static_cast<std::size_t>(2 * Threads));
    EXPECT_LE(stats.Allocated, 2 * Threads * Rounds); // and most were reused:
    EXPECT_GT(stats.Reused, stats.Allocated);
}
