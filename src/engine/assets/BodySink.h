#pragma once
#include "engine/assets/Sha256.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Engine::Assets
{

// Where a transfer's body goes: the network thread copies what libcurl hands it (16 KiB at a
// time) into large blocks, and a worker of its own writes each full block to the partial file
// and hashes it. The network thread only receives and copies, so several transfers keep it
// busy; the worker's large writes and the hashing overlap the transfer. Bounded: the network
// thread waits when every block of the pool is queued. A block that fills slowly goes out
// after MaxAge anyway, so on a slow link what has arrived is on disk for a resume.
class BodySink
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t BlockSize = 1u << 20;
    static constexpr std::size_t MaxBlocks = 16;
    static constexpr std::chrono::milliseconds MaxAge{100};

    BodySink() : _thread([this] { Run(); }) {}
    ~BodySink();
    BodySink(const BodySink&) = delete;
    BodySink& operator=(const BodySink&) = delete;

    // Body bytes: written to fd after the bytes before them, and hashed.
    void Append(int fd, const char* data, std::size_t size);
    // Hands over a block that has waited longer than MaxAge to be filled.
    void FlushIfStale(Clock::time_point now);
    // Bytes already in the file (a resumed prefix): hashed only.
    void HashOnly(const char* data, std::size_t size);
    // Waits until everything handed over is written and hashed; false after a write error.
    bool Drain();
    // True once a write failed; WriteError() is its errno.
    bool Failed() const { return _failed.load(std::memory_order_relaxed); }
    int WriteError()
    {
        std::lock_guard lock(_mutex);
        return _writeError;
    }
    void Reset()
    {
        Drain();
        _hasher.Reset();
    }
    std::string FinishHex()
    {
        Drain();
        return _hasher.FinishHex();
    }

private:
    // Left uninitialised: only the first Used bytes are ever read, and zeroing a megabyte
    // for every transfer (most files are far smaller) costs more than a small download.
    using Buffer = std::unique_ptr<char[]>;
    struct Block
    {
        Buffer Bytes;
        std::size_t Used = 0;
        int Fd = -1; // -1: hash only
        Clock::time_point Started;
    };

    Block TakeBlock(int fd, bool write);
    void Flush();
    void Submit();
    void Enqueue(Block block);
    void Recycle(Buffer bytes);
    void Run();

    Block _current; // network thread only
    std::mutex _mutex;
    std::condition_variable _wake;  // the worker: a block is queued
    std::condition_variable _space; // the network thread: a block left the queue
    std::condition_variable _idle;  // the network thread: the worker has nothing left
    std::deque<Block> _queue;
    std::vector<Buffer> _free;
    bool _busy = false;
    bool _stopping = false;
    int _writeError = 0;
    std::atomic<bool> _failed{false};
    Sha256 _hasher; // touched by the worker, and by the owner only after Drain
    std::thread _thread;
};

} // namespace Engine::Assets
