/*
 * Builds the media files the tests open by running the ffmpeg command line, and reads test
 * pictures back. Each file builder hands Make a name and a recipe; Make runs the recipe only when
 * the file is not there yet and returns its path. Damaged files are made by changing the bytes of
 * a good one. CounterFilter and FrameNumberOf are a pair: one draws the frame number into the
 * picture, the other decodes it, so their block layout must change together. Failures to open the
 * lock or run a command surface as exceptions.
 */
#include "engine/media/TestMedia.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TestMedia
{

namespace
{
// An SP_BINARY_DIR that is unset or empty falls back to the path compiled in. The folder is
// created on each call, which does nothing when it already exists.
fs::path Dir()
{
    const char* binary = std::getenv("SP_BINARY_DIR");
    fs::path dir = fs::path(binary && *binary ? binary : SP_TEST_BINARY_DIR) / "test-media";
    fs::create_directories(dir);
    return dir;
}

// Goes through the shell, which is why callers put output paths in single quotes. Any nonzero
// status throws, so Make never publishes the output of a failed command.
void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("test media command failed: " + command);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<char> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Makes a file once: test processes run in parallel, so one makes it under a lock and the
// others wait; a half-written file is never visible under the final name.
std::string Make(const std::string& name, const std::function<void(const fs::path&)>& make)
{
    const fs::path dir = Dir();
    const fs::path target = dir / name;
    // Can be checked without the lock because the final name only appears through the rename
    // below. An existing file is returned as it is, so a changed recipe takes effect only after
    // the old file is deleted or the name changed.
    if (fs::exists(target))
        return target.string();
    // One lock serves all names, so a recipe must not call Make itself: the inner call would open
    // the lock file again and wait forever for the outer one.
    const std::string lockPath = (dir / ".lock").string();
    int fd = ::open(lockPath.c_str(), O_CREAT | O_RDWR, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + lockPath);
    ::flock(fd, LOCK_EX);
    // Checked again because another process may have made the file while this one waited for the
    // lock.
    if (!fs::exists(target))
    {
        // Lies in the same folder as the target so that the rename stays within one file system
        // and replaces the name in one step. The process id keeps the name apart from other
        // processes' leftovers.
        const fs::path temp = dir / ("tmp-" + std::to_string(::getpid()) + "-" + name);
        try
        {
            make(temp);
            fs::rename(temp, target);
        }
        catch (...)
        {
            ::flock(fd, LOCK_UN);
            ::close(fd);
            // The lock is released before the error goes on; otherwise it would stay held while
            // this process lives, and later calls would block.
            throw;
        }
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return target.string();
}

// Commands are appended directly, so the trailing space matters. -y overwrites a leftover
// temporary file instead of asking, and -nostdin keeps ffmpeg from reading the test's input.
const char* Quiet = "ffmpeg -hide_banner -loglevel error -nostdin -y ";

// The frame number as bits: block i (32 px wide, in the top 32 rows) is white when bit i is set.
const char* CounterFilter =
    "format=yuv420p,geq=lum='if(lt(Y,32),if(mod(floor(N/pow(2,floor(X/32))),2),235,16),p(X,Y))'"
    ":cb='if(lt(Y,16),128,p(X,Y))':cr='if(lt(Y,16),128,p(X,Y))'";
} // namespace

std::string CounterClip()
{
    return Make("counter.mp4",
                [](const fs::path& out)
                {
                    // 3 s at 30 fps gives frames 0 to 89, well within the 12 bits that fit across
                    // 384 pixels in 32-pixel blocks.
                    Run(std::string(Quiet) + "-f lavfi -i \"testsrc2=size=384x216:rate=30:duration=3," +
                        CounterFilter +
                        "\" -f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=3\" -c:v libx264 "
                        "-preset veryfast "
                        "-crf 16 -g 30 -c:a aac -b:a 96k -shortest -f mp4 '" +
                        out.string() + "'");
                });
}

std::string ShortSilentClip()
{
    return Make("short-silent.mp4",
                [](const fs::path& out)
                {
                    Run(std::string(Quiet) + "-f lavfi -i \"testsrc2=size=384x216:rate=10:duration=2," +
                        CounterFilter + "\" -c:v libx264 -preset veryfast -crf 16 -g 10 -f mp4 '" +
                        out.string() + "'");
                });
}

std::string AudioOnlyFile()
{
    return Make("audio-only.m4a",
                [](const fs::path& out)
                {
                    Run(std::string(Quiet) +
                        "-f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=1\" -c:a aac -f mp4 '" +
                        out.string() + "'");
                });
}

std::string WavFile()
{
    return Make("tone.wav",
                [](const fs::path& out)
                {
                    Run(std::string(Quiet) +
                        "-f lavfi -i \"sine=frequency=1000:sample_rate=44100:duration=0.5\" -ac 2 "
                        "-c:a pcm_s16le -f wav '" +
                        out.string() + "'");
                });
}

std::string OggFile()
{
    return Make("tone.ogg",
                [](const fs::path& out)
                {
                    Run(std::string(Quiet) +
                        "-f lavfi -i \"sine=frequency=660:sample_rate=48000:duration=0.75\" -c:a libvorbis "
                        "-f ogg '" +
                        out.string() + "'");
                });
}

std::string Mp3File()
{
    return Make("tone.mp3",
                [](const fs::path& out)
                {
                    Run(std::string(Quiet) +
                        "-f lavfi -i \"sine=frequency=880:sample_rate=44100:duration=1\" -c:a libmp3lame "
                        "-f mp3 '" +
                        out.string() + "'");
                });
}

std::string EmptyFile()
{
    return Make("empty.mp4", [](const fs::path& out) { std::ofstream(out, std::ios::binary).flush(); });
}

std::string TruncatedClip()
{
    // Fetched before Make is entered, because CounterClip takes the same lock.
    const std::string source = CounterClip();
    return Make("truncated.mp4",
                [&](const fs::path& out)
                {
                    std::vector<char> bytes = ReadAll(source);
                    bytes.resize(bytes.size() * 2 / 5);
                    WriteAll(out, bytes);
                });
}

std::string CutShortClip()
{
    return Make("cut-short.mp4",
                [](const fs::path& out)
                {
                    const fs::path whole = out.string() + ".whole.mp4";
                    // +faststart moves the index to the front, so cutting the file in half loses
                    // picture data but keeps the index.
                    Run(std::string(Quiet) + "-f lavfi -i \"testsrc2=size=384x216:rate=30:duration=3," +
                        CounterFilter +
                        "\" -c:v libx264 -preset veryfast -crf 16 -g 30 -movflags +faststart -f mp4 '" +
                        whole.string() + "'");
                    std::vector<char> bytes = ReadAll(whole);
                    fs::remove(whole);
                    bytes.resize(bytes.size() / 2);
                    WriteAll(out, bytes);
                });
}

std::string CorruptClip()
{
    // Called outside the recipe for the same reason as in TruncatedClip: the lock cannot be taken
    // twice.
    const std::string source = CounterClip();
    return Make("corrupt.mp4",
                [&](const fs::path& out)
                {
                    std::vector<char> bytes = ReadAll(source);
                    // A fixed seed gives the same bytes on every run. The unsigned arithmetic
                    // wraps by definition, and the top byte is used because the low bits of such a
                    // sequence repeat quickly.
                    unsigned state = 12345;
                    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 4096); ++i)
                    {
                        state = state * 1103515245u + 12345u;
                        bytes[i] = static_cast<char>(state >> 24);
                    }
                    // Keep the box structure unreadable from the start: the 'ftyp' and 'moov' names go too.
                    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
                        if (std::string_view(bytes.data() + i, 4) == "moov")
                            bytes[i] = 'x';
                    WriteAll(out, bytes);
                });
}

std::string GarbageFile()
{
    return Make("garbage.mp4",
                [](const fs::path& out)
                {
                    std::vector<char> bytes(64 * 1024);
                    unsigned state = 987654321u;
                    for (char& b : bytes)
                    {
                        state = state * 1664525u + 1013904223u;
                        b = static_cast<char>(state >> 24);
                    }
                    WriteAll(out, bytes);
                });
}

std::string UnknownCodecClip()
{
    return Make("unknown-codec.mkv",
                [](const fs::path& out)
                {
                    const fs::path plain = out.string() + ".plain.mkv";
                    Run(std::string(Quiet) +
                        "-f lavfi -i \"testsrc2=size=160x90:rate=10:duration=1\" -c:v mpeg4 -f matroska '" +
                        plain.string() + "'");
                    std::vector<char> bytes = ReadAll(plain);
                    fs::remove(plain);
                    // Rename the codec in place (same length, so the file stays well formed).
                    const std::string_view from = "V_MPEG4/ISO/ASP";
                    // Tracks whether the codec name was found, so that a file still playable as
                    // MPEG-4 is never stored under this name. The replacement has the same 15
                    // characters, which keeps the sizes recorded in the file valid.
                    bool replaced = false;
                    for (std::size_t i = 0; i + from.size() <= bytes.size(); ++i)
                        if (std::string_view(bytes.data() + i, from.size()) == from)
                        {
                            std::copy_n("V_ZZZZZ/ISO/ZZZ", from.size(),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(i));
                            replaced = true;
                        }
                    if (!replaced)
                        throw std::runtime_error("no codec id to rename in the Matroska file");
                    WriteAll(out, bytes);
                });
}

std::string TextFile()
{
    return Make("notes.mp4", [](const fs::path& out)
                { std::ofstream(out) << "This is not a video, just a few words of text.\n"; });
}

std::string MissingFile()
{
    // Does not go through Make, so nothing creates the file; only its folder exists.
    return (Dir() / "does-not-exist.mp4").string();
}

int FrameNumberOf(const Engine::Core::Texture& texture)
{
    if (texture.Format() != Engine::Core::PixelFormat::Yuv420p || texture.Width() < 384 ||
        texture.Height() < 32)
        return -1;
    const Engine::Core::TexturePlane& y = texture.Plane(0);
    if (!y.Data)
        return -1;
    int number = 0;
    for (int bit = 0; bit < 12; ++bit)
    {
        // Samples the middle of each block, row 16 and column bit * 32 + 16, away from edges
        // blurred by compression. The last column read is 11 * 32 + 16 = 368, inside the 384
        // checked above. White in blocks 0 and 2 only gives 1 + 4 = 5. A picture dark at all
        // twelve points reads as frame 0, not as -1.
        const int value = y.Data[16 * y.Stride + bit * 32 + 16];
        if (value > 200)
            number |= 1 << bit;
        else if (value > 50)
            return -1; // neither black nor white: not a counter picture
    }
    return number;
}

std::uint64_t PictureHash(const Engine::Core::Texture& texture)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (int p = 0; p < texture.PlaneCount(); ++p)
    {
        const Engine::Core::TexturePlane& plane = texture.Plane(p);
        // Only the visible bytes of a row count, four per pixel for Rgba8 and one otherwise;
        // padding up to the stride is skipped, so equal pictures with different strides hash the
        // same. Unlike FrameNumberOf, this does not check for a null plane, so the planes must
        // have data.
        const int rowBytes =
            texture.Format() == Engine::Core::PixelFormat::Rgba8 ? plane.Width * 4 : plane.Width;
        for (int row = 0; row < plane.Height; ++row)
            for (int x = 0; x < rowBytes; ++x)
                hash = (hash ^ plane.Data[row * plane.Stride + x]) * 1099511628211ull;
    }
    return hash;
}

} // namespace TestMedia
