// The media benchmarks' measuring side; bench/media/run drives it and the ffmpeg peer.
//   media_bench decode CLIP THREADS        frames per second to ready planes
//   media_bench first-frame CLIP THREADS   milliseconds from Prepare to the prepared notification
//   media_bench rss CLIP [CYCLES...]       resident KiB after 2, 50 and 200 (or the given)
//   prepare/play/release cycles media_bench sync CLIP                  largest picture-to-sound gap at a
//   flash, in ms
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioBackend.h"
#include "engine/media/AudioSource.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoPlayer.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace Engine::Core;
using namespace Engine::Media;
using WallClock = std::chrono::steady_clock;

namespace
{

double Seconds(WallClock::time_point a, WallClock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct Rig
{
    explicit Rig(ClockMode mode, float step, IAudioBackend* audio = nullptr) : World(mode, step)
    {
        if (audio)
            World.SetService<IAudioBackend>(audio);
        GameObject& object = World.CreateScene("Bench").CreateObject("Video");
        Sound = &object.AddComponent<AudioSource>();
        Player = &object.AddComponent<VideoPlayer>();
        Player->SetTargetMaterial(std::make_shared<Material>("Video"));
        Player->SetTargetAudioSource(0, Sound);
        Player->PrepareCompleted.Subscribe([this](VideoPlayer&) { ++Prepared; });
        Player->ErrorReceived.Subscribe([this](VideoPlayer&, const std::string& m) { Error = m; });
        Player->LoopPointReached.Subscribe([this](VideoPlayer&) { ++Ends; });
    }
    bool WaitPrepared(int count)
    {
        const auto deadline = WallClock::now() + std::chrono::seconds(30);
        while (Prepared < count && Error.empty() && WallClock::now() < deadline)
            World.Step();
        if (!Error.empty())
            std::fprintf(stderr, "media_bench: %s\n", Error.c_str());
        return Prepared >= count;
    }
    Engine::Core::World World;
    AudioSource* Sound = nullptr;
    VideoPlayer* Player = nullptr;
    int Prepared = 0;
    int Ends = 0;
    std::string Error;
};

int Decode(const std::string& path, int threads)
{
    Rig rig(ClockMode::FixedStep, 1.0f / 30.0f);
    rig.Player->SetDecoderThreads(threads);
    rig.Player->SetClip(VideoClip::FromFile(path));
    const auto start = WallClock::now();
    rig.Player->Prepare();
    if (!rig.WaitPrepared(1))
        return 1;
    rig.Player->Play();
    std::int64_t shown = 1;
    std::uint64_t version = rig.Player->Texture()->Version();
    while (rig.Ends == 0 && rig.Error.empty())
    {
        rig.World.Step();
        if (rig.Player->Texture()->Version() != version)
        {
            version = rig.Player->Texture()->Version();
            ++shown;
        }
    }
    const double elapsed = Seconds(start, WallClock::now());
    std::printf("%.3f %lld\n", static_cast<double>(shown) / elapsed, static_cast<long long>(shown));
    return rig.Error.empty() ? 0 : 1;
}

int FirstFrame(const std::string& path, int threads)
{
    std::vector<double> times;
    for (int i = 0; i < 7; ++i)
    {
        Rig rig(ClockMode::FixedStep, 1.0f / 60.0f);
        rig.Player->SetDecoderThreads(threads);
        rig.Player->SetClip(VideoClip::FromFile(path));
        const auto start = WallClock::now();
        rig.Player->Prepare();
        if (!rig.WaitPrepared(1))
            return 1;
        times.push_back(Seconds(start, WallClock::now()) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f\n", times[times.size() / 2]);
    return 0;
}

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident KiB after each of the given cycle counts (ascending), one line.
int Rss(const std::string& path, std::vector<int> points)
{
    // glibc raises its mmap threshold each time a mapped block is freed, so after the first
    // cycle the 4K frame buffers (12 MB each) come from the heap arenas, where the pages they
    // leave behind are returned or not as fragmentation has it: resident size then swings by
    // 20 MB between cycles while the bytes in use stay the same. Pinned, every frame buffer
    // is its own mapping, given back when freed, and resident size shows what is held.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    NullAudioBackend audio;
    Rig rig(ClockMode::FixedStep, 1.0f / 30.0f, &audio);
    auto clip = VideoClip::FromFile(path);
    std::vector<long> resident;
    size_t next = 0;
    for (int cycle = 1; next < points.size(); ++cycle)
    {
        rig.Player->SetClip(clip);
        rig.Player->Prepare();
        if (!rig.WaitPrepared(cycle))
            return 1;
        rig.Player->Play();
        rig.World.StepFrames(15);
        rig.Player->Stop();
        rig.Player->SetClip(nullptr);
        rig.World.Step();
        if (cycle == points[next])
        {
            // The decoder's worker may still hold the last frame for a moment after the
            // release: the least of a few frames' readings is what stays held.
            long least = 0;
            for (int frame = 0; frame < 5; ++frame)
            {
                malloc_trim(0); // the same at every point: what is held, not what malloc caches
                const long now = ResidentKiB();
                least = frame == 0 ? now : std::min(least, now);
                rig.World.Step();
            }
            resident.push_back(least);
            if (std::getenv("SP_BENCH_HEAP"))
            {
                const struct mallinfo2 heap = mallinfo2();
                std::fprintf(
                    stderr, "cycle %d: rss %ld KiB, heap in use %zu KiB, mapped %zu KiB, arenas %zu KiB\n",
                    cycle, resident.back(), heap.uordblks / 1024, heap.hblkhd / 1024, heap.arena / 1024);
            }
            ++next;
        }
    }
    for (size_t i = 0; i < resident.size(); ++i)
        std::printf(i + 1 < resident.size() ? "%ld " : "%ld\n", resident[i]);
    return 0;
}

// The null backend, listening to what the video hands it: where each beep starts in the
// stream, in seconds of sound.
class BeepListener : public NullAudioBackend
{
public:
    void BeginStream(AudioSourceId source, int sampleRate, int channels) override
    {
        NullAudioBackend::BeginStream(source, sampleRate, channels);
        _rate = sampleRate;
        _channels = channels;
    }
    void QueueStream(AudioSourceId source, std::span<const std::int16_t> samples) override
    {
        NullAudioBackend::QueueStream(source, samples);
        for (std::size_t i = 0; i + static_cast<std::size_t>(_channels) <= samples.size();
             i += static_cast<std::size_t>(_channels))
        {
            const bool loud = std::abs(static_cast<int>(samples[i])) > 2000;
            if (loud && _frame - _lastLoud > _rate / 5)
                Beeps.push_back(static_cast<double>(_frame) / _rate);
            if (loud)
                _lastLoud = _frame;
            ++_frame;
        }
    }
    std::vector<double> Beeps;

private:
    int _rate = 48000;
    int _channels = 1;
    std::int64_t _frame = 0;
    std::int64_t _lastLoud = -1000000;
};

int Sync(const std::string& path)
{
    BeepListener audio;
    Rig rig(ClockMode::RealTime, 1.0f / 60.0f, &audio);
    rig.Player->SetClip(VideoClip::FromFile(path));
    rig.Player->Prepare();
    if (!rig.WaitPrepared(1))
        return 1;
    rig.Player->Play();
    std::uint64_t version = rig.Player->Texture()->Version();
    bool wasBright = true; // the first picture is a flash, shown before Play
    double worst = 0.0;
    int flashes = 0;
    while (rig.Ends == 0 && rig.Error.empty())
    {
        rig.World.Step();
        const auto& texture = *rig.Player->Texture();
        if (texture.Version() != version)
        {
            version = texture.Version();
            const TexturePlane& y = texture.Plane(0);
            const bool bright = y.Data[(y.Height / 2) * y.Stride + y.Width / 2] > 128;
            if (bright && !wasBright)
            {
                // The moment the flash is on screen, against where the sound plays its beep.
                const double soundNow = rig.Sound->StreamPosition();
                double nearest = 1e9;
                for (double beep : audio.Beeps)
                    if (std::fabs(beep - soundNow) < std::fabs(nearest))
                        nearest = beep - soundNow;
                worst = std::max(worst, std::fabs(nearest));
                ++flashes;
            }
            wasBright = bright;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500)); // a display loop, not a spin
    }
    std::printf("%.3f %d\n", worst * 1000.0, flashes);
    return rig.Error.empty() && flashes > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: media_bench decode|first-frame|rss|sync CLIP [THREADS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string clip = argv[2];
    const int threads = argc > 3 ? std::atoi(argv[3]) : 0;
    if (mode == "decode")
        return Decode(clip, threads);
    if (mode == "first-frame")
        return FirstFrame(clip, threads);
    if (mode == "rss")
    {
        // The first cycles warm up what is made once and kept (decoder threads' stacks, the
        // allocator's per-thread arenas, frame pools), so growth is judged on the tail: a
        // leak of any size per cycle shows as 150 cycles' worth between 50 and 200.
        std::vector<int> points;
        for (int i = 3; i < argc; ++i)
            points.push_back(std::atoi(argv[i]));
        if (points.empty())
            points = {2, 50, 200};
        return Rss(clip, points);
    }
    if (mode == "sync")
        return Sync(clip);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
