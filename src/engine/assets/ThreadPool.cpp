/*
 * Runs submitted jobs on worker threads that share one queue, guarded by the mutex. Submit appends
 * a job and wakes one worker. Run takes the oldest job and calls it outside the lock, so a long
 * job holds up neither Submit nor the other workers.
 */
#include "engine/assets/ThreadPool.h"

#include "engine/core/Log.h"

#include <algorithm>

namespace Engine::Assets
{

ThreadPool::ThreadPool(int threads)
{
    // Zero or a negative count still starts one worker.
    for (int i = 0; i < std::max(1, threads); ++i)
        _threads.emplace_back([this] { Run(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _jobs.clear();
    }
    _wake.notify_all();
    for (std::thread& t : _threads)
        t.join();
}

void ThreadPool::Submit(std::function<void()> job)
{
    {
        std::lock_guard lock(_mutex);
        if (_stopping)
            return;
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
}

void ThreadPool::Run()
{
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock lock(_mutex);
            // The condition is tested again on each wake-up, so a spurious one just waits on.
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_stopping)
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        try
        {
            job();
        }
        catch (const std::exception& e)
        {
            Core::Log::Error(std::string("Exception in asset worker: ") + e.what());
        }
    }
}

} // namespace Engine::Assets
