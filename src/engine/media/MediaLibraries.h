#pragma once
// The codec libraries are opened at run time, not before main (see FfmpegLibrary.h).

namespace Engine::Media
{

// Begins opening them on a thread of their own and returns at once. The player calls it first
// thing, so they are in by the time its first clip or sound is opened; whatever opens one
// sooner waits for them. Without the call, the first open loads them.
void StartLoadingMediaLibraries();

} // namespace Engine::Media
