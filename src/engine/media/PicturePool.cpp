#include "engine/media/PicturePool.h"

#include "engine/media/FfmpegLibrary.h"

#include <algorithm>
#include <cstdlib>

#if defined(__unix__)
#include <sys/mman.h>
#endif

namespace Engine::Media
{

namespace Av = Detail::Av;

namespace
{
constexpr std::size_t Alignment = 64; // the widest SIMD loads FFmpeg makes on a plane
// Past the last plane: FFmpeg's own pictures carry 16 bytes plus a stride alignment, which its
// SIMD reads run into.
constexpr std::size_t TailPadding = 16 + Alignment;

std::size_t RoundUp(std::size_t size)
{
    return (size + Alignment - 1) / Alignment * Alignment;
}

// Blocks are mapped on their own, whatever the allocator's thresholds: a block freed goes back
// to the system at once instead of into a heap that keeps its pages.
std::uint8_t* AllocateBlock(std::size_t size)
{
#if defined(__unix__)
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(data);
#else
    return static_cast<std::uint8_t*>(std::aligned_alloc(Alignment, size));
#endif
}

void FreeBlock(std::uint8_t* data, std::size_t size)
{
#if defined(__unix__)
    munmap(data, size);
#else
    (void)size;
    std::free(data);
#endif
}
} // namespace

// What an outstanding buffer gives itself back to. A pool destroyed before its last buffer
// (only a pool of a test's) leaves it with no pool, and the block is then freed.
struct PicturePool::Owner
{
    std::mutex Mutex;
    PicturePool* Pool = nullptr;
};

namespace
{
struct Ticket
{
    std::shared_ptr<void> Owner;
    std::size_t Size = 0;
};
} // namespace

PicturePool::PicturePool(std::size_t keepBytes) : _owner(std::make_shared<Owner>()), _keepBytes(keepBytes)
{
    _owner->Pool = this;
}

PicturePool::~PicturePool()
{
    {
        std::lock_guard lock(_owner->Mutex);
        _owner->Pool = nullptr;
    }
    Release();
}

PicturePool& PicturePool::Shared()
{
    // Never destroyed: a picture may be let go by a thread still running as the process exits.
    static PicturePool* pool = new PicturePool();
    return *pool;
}

AVBufferRef* PicturePool::Get(std::size_t size)
{
    size = RoundUp(std::max<std::size_t>(size, 1));
    Block block;
    {
        std::lock_guard lock(_mutex);
        // The most recently given back is the likeliest to be resident still.
        auto it = std::find_if(_free.rbegin(), _free.rend(), [&](const Block& b) { return b.Size == size; });
        if (it != _free.rend())
        {
            block = *it;
            _free.erase(std::next(it).base());
            _freeBytes -= block.Size;
            ++_reused;
        }
        else
            ++_allocated;
        _peakInUse = std::max(_peakInUse, ++_inUse);
    }
    if (!block.Data)
    {
        block.Size = size;
        block.Data = AllocateBlock(size);
    }
    auto* ticket = block.Data ? new (std::nothrow) Ticket{_owner, block.Size} : nullptr;
    AVBufferRef* buffer =
        ticket ? Av::av_buffer_create(block.Data, block.Size, &PicturePool::GiveBack, ticket, 0) : nullptr;
    if (!buffer)
    {
        delete ticket;
        if (block.Data)
            FreeBlock(block.Data, block.Size);
        std::lock_guard lock(_mutex);
        --_inUse;
    }
    return buffer;
}

void PicturePool::GiveBack(void* opaque, std::uint8_t* data)
{
    std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(opaque));
    auto owner = std::static_pointer_cast<Owner>(ticket->Owner);
    std::lock_guard lock(owner->Mutex);
    if (owner->Pool)
        owner->Pool->Keep({ticket->Size, data});
    else
        FreeBlock(data, ticket->Size);
}

void PicturePool::Keep(Block block)
{
    std::vector<Block> drop;
    {
        std::lock_guard lock(_mutex);
        --_inUse;
        if (block.Size > _keepBytes)
            drop.push_back(block);
        else
        {
            _free.push_back(block);
            _freeBytes += block.Size;
            TrimLocked(drop);
        }
    }
    for (const Block& b : drop)
        FreeBlock(b.Data, b.Size);
}

// Moves into `drop` the blocks given back longest ago while more than the cap is kept: a
// decoder of another size leaves its blocks to be pushed out by those of the decoders after it.
void PicturePool::TrimLocked(std::vector<Block>& drop)
{
    std::size_t oldest = 0;
    while (_freeBytes > _keepBytes && oldest < _free.size())
    {
        _freeBytes -= _free[oldest].Size;
        drop.push_back(_free[oldest++]);
    }
    _free.erase(_free.begin(), _free.begin() + static_cast<std::ptrdiff_t>(oldest));
}

void PicturePool::Release()
{
    std::vector<Block> drop;
    {
        std::lock_guard lock(_mutex);
        drop.swap(_free);
        _freeBytes = 0;
    }
    for (const Block& b : drop)
        FreeBlock(b.Data, b.Size);
}

PicturePool::Stats PicturePool::Snapshot() const
{
    std::lock_guard lock(_mutex);
    return {_free.size(), _freeBytes, _reused, _allocated, _inUse, _peakInUse};
}

void PicturePool::ResetPeak()
{
    std::lock_guard lock(_mutex);
    _peakInUse = _inUse;
}

void PicturePool::UseFor(AVCodecContext& context)
{
    context.get_buffer2 = &GetBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // Gone from FFmpeg 6, which calls every callback from the frame threads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    context.thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

int PicturePool::GetBuffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* desc = Av::av_pix_fmt_desc_get(format);
    const bool planar =
        desc && !(desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM));
    if (!(context->codec->capabilities & AV_CODEC_CAP_DR1) || !planar || frame->width <= 0 ||
        frame->height <= 0)
        return Av::avcodec_default_get_buffer2(context, frame, flags);

    // The layout FFmpeg's own allocation gives: dimensions padded as the codec asks (its
    // macroblock edges), each line's stride a multiple of the codec's alignment, found by
    // widening the line until every plane's stride is aligned.
    int width = frame->width;
    int height = frame->height;
    int strideAlign[AV_NUM_DATA_POINTERS] = {};
    Av::avcodec_align_dimensions2(context, &width, &height, strideAlign);
    int linesize[4] = {};
    for (int attempt = 0;; ++attempt)
    {
        if (Av::av_image_fill_linesizes(linesize, format, width) < 0 || attempt > 16)
            return Av::avcodec_default_get_buffer2(context, frame, flags);
        bool aligned = true;
        for (int i = 0; i < 4; ++i)
            if ((strideAlign[i] > 0 && linesize[i] % strideAlign[i] != 0) ||
                linesize[i] % static_cast<int>(Alignment) != 0)
                aligned = false;
        if (aligned)
            break;
        width += width & ~(width - 1);
    }
    std::ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i)
        linesizes[i] = linesize[i];
    std::size_t planeSizes[4] = {};
    if (Av::av_image_fill_plane_sizes(planeSizes, format, height, linesizes) < 0)
        return Av::avcodec_default_get_buffer2(context, frame, flags);
    std::size_t total = 0;
    std::size_t offsets[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        offsets[i] = total;
        total += RoundUp(planeSizes[i]);
    }

    AVBufferRef* buffer = Shared().Get(total + TailPadding);
    if (!buffer)
        return AVERROR(ENOMEM);
    frame->buf[0] = buffer;
    for (int i = 0; i < 4; ++i)
    {
        frame->data[i] = planeSizes[i] > 0 ? buffer->data + offsets[i] : nullptr;
        frame->linesize[i] = planeSizes[i] > 0 ? linesize[i] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

} // namespace Engine::Media
