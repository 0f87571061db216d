#pragma once
// The C library's heap, where what it keeps can be given back.

namespace Engine::Core
{

// Gives freed heap memory back to the system where the C library can (glibc's malloc_trim;
// nothing elsewhere). Freed memory stays resident in the arena of the thread that allocated
// it, and another thread's allocations seldom reuse it. Called after large, short-lived
// allocations end: unloaded assets, a decoder closed. Trims run one at a time, from any
// thread: when another allocator stands in for the C library's (AddressSanitizer's, a
// preloaded one), the first malloc_trim sets up the C library's own heap, and a second one at
// that moment walked its half-made bins and crashed.
void TrimHeap();

} // namespace Engine::Core
