// Any bytes as a media file, opened the way the player opens clips: the video decoder (its
// bounded probe, open timeout and first frames) reports either a prepared clip or an error,
// and the audio loader either a clip or a reason. Neither crashes nor hangs.
#include "engine/core/Log.h"
#include "engine/media/AudioClip.h"
#include "engine/media/VideoDecoder.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Engine::Media;
    namespace fs = std::filesystem;
    static const std::string path = []
    {
        Engine::Core::Log::ClearSinks();
        // Memory-backed when the machine has it: rewriting a truncated file on a disk waits
        // for the disk (ext4 flushes a replaced file on close), longer than the input takes.
        std::error_code probe;
        const fs::path base =
            fs::is_directory("/dev/shm", probe) ? fs::path("/dev/shm") : fs::temp_directory_path();
        return (base / ("sp-fuzz-media-" + std::to_string(::getpid()) + ".mp4")).string();
    }();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    VideoDecoderSettings settings;
    settings.Threads = 1;
    settings.OpenTimeoutSeconds = 2.0;
    settings.StallTimeoutSeconds = 2.0;
    settings.ProbeSize = 1 << 20;
    settings.AnalyzeMicroseconds = 1000000;
    // A header may claim any size up to the limit, and FFmpeg zeroes a frame buffer of that
    // size for every picture: at 8192 on a side one input costs hundreds of MB of page faults.
    // A smaller limit takes the same refusal and decoding paths at a fraction of the cost.
    settings.MaxPictureSize = 1024;
    std::mutex mutex;
    std::condition_variable wake;
    bool prepared = false, failed = false;
    {
        VideoDecoder decoder(
            path, settings,
            [&](const VideoInfo&)
            {
                std::lock_guard lock(mutex);
                prepared = true;
                wake.notify_all();
            },
            [&](const std::string& error)
            {
                std::lock_guard lock(mutex);
                if (error.empty())
                    std::abort(); // an error must say what is wrong
                failed = true;
                wake.notify_all();
            });
        {
            // The decoder's own open timeout ends every open; the wait is only a backstop.
            std::unique_lock lock(mutex);
            if (!wake.wait_for(lock, std::chrono::seconds(20), [&] { return prepared || failed; }))
                std::abort(); // neither prepared nor failed: a hang
        }
        if (prepared)
        {
            VideoFrame frame;
            (void)decoder.PeekFirst(frame);
            for (double t : {0.0, 0.04, 0.5})
                (void)decoder.TakeFrameAt(t, true, true, std::chrono::milliseconds(500), frame);
            std::vector<std::int16_t> audio;
            (void)decoder.TakeAudio(audio, 4096);
        }
    }
    AudioClipLoadResult audio = LoadAudioClip(path);
    if (!audio.Clip && audio.Error.empty())
        std::abort();
    return 0;
}
