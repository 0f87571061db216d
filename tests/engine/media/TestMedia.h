#pragma once
// Media made for the tests with the ffmpeg command, once per build folder
// ($SP_BINARY_DIR/test-media), and reused by every test process after that.
#include "engine/core/Material.h"

#include <cstdint>
#include <string>

namespace TestMedia
{

// 3 s, 384x216, 30 fps H.264 with a 440 Hz AAC sine; each frame carries its number as a row
// of black and white blocks (see FrameNumberOf).
std::string CounterClip();
// 2 s, 10 fps H.264 without sound, for the looping and end-of-clip cases.
std::string ShortSilentClip();
std::string AudioOnlyFile();    // 1 s sine, AAC in .m4a
std::string WavFile();          // 0.5 s 1 kHz sine, 16-bit stereo WAV
std::string OggFile();          // 0.75 s Vorbis
std::string Mp3File();          // 1 s MP3
std::string EmptyFile();        // zero bytes
std::string TruncatedClip();    // the first 40 % of CounterClip (its index is at the end)
std::string CutShortClip();     // CounterClip with its index first, cut after about half its pictures
std::string CorruptClip();      // CounterClip with its header overwritten
std::string GarbageFile();      // 64 KiB of pseudo-random bytes named .mp4
std::string UnknownCodecClip(); // a Matroska file whose video codec nobody decodes
std::string TextFile();         // a text file named .mp4
std::string MissingFile();      // a path that does not exist

// The frame number drawn into a picture of CounterClip; -1 when no number can be read.
int FrameNumberOf(const Engine::Core::Texture& texture);
// A hash of the visible pixels of all three planes.
std::uint64_t PictureHash(const Engine::Core::Texture& texture);

} // namespace TestMedia
