/*
 * Carries body bytes to a worker thread in large blocks and has them written and hashed there in
 * the order they were handed over. Append and HashOnly fill blocks, Enqueue queues them under the
 * mutex, and Run takes them off one by one, so the digest covers the bytes in call order. Drain
 * has to come before the hasher is read, since until then the worker may still be updating it.
 */
#include "engine/assets/BodySink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Engine::Assets
{

namespace
{
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        // A write may take only part of the data, so the loop moves on by what was accepted and
        // repeats.
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

BodySink::~BodySink()
{
    {
        std::lock_guard lock(_mutex);
        // Queued blocks are dropped unwritten, as is a part-filled _current; a block the worker
        // already holds is finished before join returns.
        _stopping = true;
        _queue.clear();
    }
    _wake.notify_all();
    _thread.join();
}

void BodySink::Append(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        // The descriptor is fixed when a block is taken. With no block open, 1.5 MiB fills and
        // submits one block and leaves 512 KiB in the next.
        if (!_current.Bytes)
            _current = TakeBlock(fd, true);
        std::size_t room = BlockSize - _current.Used;
        std::size_t n = std::min(room, size);
        std::memcpy(_current.Bytes.get() + _current.Used, data, n);
        _current.Used += n;
        data += n;
        size -= n;
        if (_current.Used == BlockSize)
            Submit();
    }
    FlushIfStale(Clock::now());
}

void BodySink::FlushIfStale(Clock::time_point now)
{
    if (_current.Used > 0 && now - _current.Started >= MaxAge)
        Submit();
}

void BodySink::HashOnly(const char* data, std::size_t size)
{
    // Earlier appended bytes must enter the queue first, or they would be hashed after these.
    Flush();
    while (size > 0)
    {
        Block block = TakeBlock(-1, false);
        std::size_t n = std::min(BlockSize, size);
        std::memcpy(block.Bytes.get(), data, n);
        block.Used = n;
        Enqueue(std::move(block));
        data += n;
        size -= n;
    }
}

bool BodySink::Drain()
{
    Flush();
    std::unique_lock lock(_mutex);
    // An empty queue isn't enough: _busy covers the block that has left it but isn't finished.
    _idle.wait(lock, [this] { return _queue.empty() && !_busy; });
    return _writeError == 0;
}

BodySink::Block BodySink::TakeBlock(int fd, bool write)
{
    std::unique_lock lock(_mutex);
    _space.wait(lock, [this] { return _queue.size() < MaxBlocks; });
    Block block;
    if (!_free.empty())
    {
        block.Bytes = std::move(_free.back());
        _free.pop_back();
    }
    else
        block.Bytes = std::make_unique_for_overwrite<char[]>(BlockSize);
    block.Fd = write ? fd : -1;
    block.Started = Clock::now();
    return block;
}

void BodySink::Flush()
{
    if (_current.Bytes && _current.Used > 0)
        Submit();
    else if (_current.Bytes)
        Recycle(std::move(_current.Bytes));
    _current = {};
}

void BodySink::Submit()
{
    Enqueue(std::move(_current));
    // Moving a Block empties its buffer but leaves Used as it was; without this reset FlushIfStale
    // could queue a block with no bytes.
    _current = {};
}

void BodySink::Enqueue(Block block)
{
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(std::move(block));
    }
    _wake.notify_one();
}

void BodySink::Recycle(Buffer bytes)
{
    std::lock_guard lock(_mutex);
    if (_free.size() < MaxBlocks)
        _free.push_back(std::move(bytes));
}

void BodySink::Run()
{
    for (;;)
    {
        Block block;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping)
                return;
            block = std::move(_queue.front());
            _queue.pop_front();
            _busy = true;
        }
        _space.notify_one();
        // After a failure, later blocks are neither written nor hashed, but still pass through, so
        // waiting callers wake.
        bool skip = _failed.load(std::memory_order_relaxed);
        int error = 0;
        // A write that returns 0 need not set errno; EIO keeps the error nonzero, since 0 means
        // none.
        if (!skip && block.Fd >= 0 && !WriteAll(block.Fd, block.Bytes.get(), block.Used))
            error = errno ? errno : EIO;
        if (!skip && error == 0)
            _hasher.Update(block.Bytes.get(), block.Used);
        {
            std::lock_guard lock(_mutex);
            if (error != 0 && _writeError == 0)
            {
                _writeError = error;
                _failed = true;
            }
            _busy = false;
            if (_free.size() < MaxBlocks)
                _free.push_back(std::move(block.Bytes));
        }
        _idle.notify_all();
    }
}

} // namespace Engine::Assets
