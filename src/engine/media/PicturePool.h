#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;

namespace Engine::Media
{

// Picture memory shared by every video decoder of the process. A 4K decoder takes 50-100 MB
// of pictures as it opens and gives them back as it closes, scene after scene; fresh memory is
// page-faulted in (and FFmpeg's own pools zero it first), about 45 ms for each 4K decoder
// opened. Blocks given back here are kept, up to a cap, for the next decoder asking for the
// same size, so a scene's first picture is decoded into memory that is already resident; what
// is over the cap (those given back longest ago first) is freed and leaves the resident set.
class PicturePool
{
public:
    struct Stats
    {
        std::size_t FreeBlocks = 0;
        std::size_t FreeBytes = 0;
        std::int64_t Reused = 0;    // blocks handed out from the pool
        std::int64_t Allocated = 0; // blocks that had to be allocated
        std::size_t InUse = 0;      // blocks handed out and not given back yet
        std::size_t PeakInUse = 0;  // the most at once since the pool was made or ResetPeak
    };

    // Free bytes kept by default: four 3840x1920 pictures, what a four-thread decoder has in
    // flight before its first picture comes out.
    static constexpr std::size_t DefaultKeepBytes = 48u << 20;

    explicit PicturePool(std::size_t keepBytes = DefaultKeepBytes);
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // The pool every decoder uses; lives to the end of the process, as pictures may be let go
    // by any thread at any time.
    static PicturePool& Shared();

    // A block of at least `size` bytes, 64-byte aligned, as an FFmpeg buffer; it comes back to
    // this pool when its last reference goes. Null when out of memory.
    AVBufferRef* Get(std::size_t size);

    // Frees every block kept (a port calls it when the system is short of memory).
    void Release();
    Stats Snapshot() const;
    // Starts PeakInUse again from what is handed out now.
    void ResetPeak();

    // For AVCodecContext::get_buffer2, with `opaque` unused: decoders that draw into memory
    // they are given (and the usual planar formats) get theirs from Shared(); others keep
    // FFmpeg's own allocation.
    static int GetBuffer(AVCodecContext* context, AVFrame* frame, int flags);
    // Makes a decoder about to be opened draw into Shared() through GetBuffer, called from its
    // frame threads directly. A callback not declared safe to call from them is, on this FFmpeg,
    // run on the thread feeding the decoder: each frame thread then waits for that thread to
    // come round before it can start on its picture, and a four-thread 4K decoder holds nine
    // pictures in flight instead of five (44 MB more). GetBuffer takes only the pool's lock.
    static void UseFor(AVCodecContext& context);

private:
    struct Block
    {
        std::size_t Size = 0;
        std::uint8_t* Data = nullptr;
    };
    struct Owner;

    static void GiveBack(void* opaque, std::uint8_t* data);
    void Keep(Block block);
    void TrimLocked(std::vector<Block>& drop);

    mutable std::mutex _mutex;
    std::shared_ptr<Owner> _owner; // what outstanding buffers give themselves back to
    std::vector<Block> _free;      // oldest first
    std::size_t _freeBytes = 0;
    std::size_t _keepBytes;
    std::int64_t _reused = 0;
    std::int64_t _allocated = 0;
    std::size_t _inUse = 0;
    std::size_t _peakInUse = 0;
};

} // namespace Engine::Media
