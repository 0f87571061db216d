/*
 * Serialises malloc_trim(0) calls behind a function-local mutex; without glibc the body compiles
 * to nothing.
 */
#include "engine/core/Heap.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Engine::Core
{

void TrimHeap()
{
#if defined(__GLIBC__)
    static std::mutex trimming;
    const std::lock_guard lock(trimming);
    ::malloc_trim(0);
#endif
}

} // namespace Engine::Core
