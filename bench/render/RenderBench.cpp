// Render benchmarks on the offscreen GLES context (llvmpipe on CI); bench/render/run drives it.
//   render_bench scene [W H FRAMES]     the test scene with a 3840x1920 clip:
//     render.stereo: median frame time headset / phone, a new clip frame every frame; goal <= 2.1
//     render.frame:  p99 frame time in headset mode at 60 fps real time, the clip at its own
//                    30 fps (a new picture every other frame), against the sphere peer
//                    (SpherePeer.h) paced the same way; goal <= 1.15
//   render_bench particles [W H FRAMES] the test scene in headset mode with a title card's two
//                                       particle effects (about 350 particles living) around
//                                       the view, against the same frames without them:
//     render.particles: median frame time with / without; goal <= 1.10
//   render_bench upload CLIP THREADS    frames per second of decoding the clip with the media
//                                       library's VideoPlayer and uploading each new picture's
//                                       planes to GL textures (printed: fps frames)
//   render_bench frames [W H FRAMES [phone|headset [ours|peer]]]  no goal, for profiling: the
//                                       test scene and the peer (or only one of them, to
//                                       profile it alone) unpaced on a fixed 60 fps step, a new
//                                       picture every other frame, the medians of the frame's
//                                       parts and the process's CPU time per frame to stderr
#include "SpherePeer.h"
#include "app/player/TestScene.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoPlayer.h"
#include "engine/render/Components.h"
#include "engine/render/OffscreenContext.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureCache.h"
#include "engine/render/View.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace Engine;
using Clock = std::chrono::steady_clock;

namespace
{
double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// One frame: the world's step (the clip's next frame when one is due), drawing, and waiting
// for the GPU.
double TimedFrame(Core::World& world, Render::Renderer& renderer, int width, int height)
{
    const auto start = Clock::now();
    world.Step();
    renderer.Render(width, height);
    glFinish();
    return Ms(Clock::now() - start);
}

App::TestSceneOptions UhdFrames(double fps)
{
    App::TestSceneOptions options;
    options.VideoWidth = 3840;
    options.VideoHeight = 1920;
    options.VideoFrames = 4;
    options.VideoFps = fps;
    options.Decode = false; // drawing is measured here; decoding has its own goal
    return options;
}

int Scene(int width, int height, int frames)
{
    std::vector<double> phone, headset;
    {
        Core::World world(Core::ClockMode::FixedStep, 1.0f / 24.0f); // a new clip frame every frame
        Render::InstallViewServices(world);
        Render::Renderer renderer(world);
        App::BuildTestScene(world, renderer, UhdFrames(24.0));
        auto& stereo = world.Service<Render::StereoSwitch>();
        for (int i = 0; i < 10; ++i)
            TimedFrame(world, renderer, width, height); // warm up: uploads, shaders, atlas
        // Interleaved blocks so both modes see the same machine load.
        for (int block = 0; block < 6; ++block)
            for (bool stereoOn : {false, true})
            {
                stereo.SetEnabled(stereoOn);
                for (int i = 0; i < frames / 6; ++i)
                    (stereoOn ? headset : phone).push_back(TimedFrame(world, renderer, width, height));
            }
    }
    const double phoneMedian = Percentile(phone, 0.5);
    const double headsetMedian = Percentile(headset, 0.5);
    const double ratio = headsetMedian / phoneMedian;
    std::printf("render.stereo measured=%.3f peer=%.3f ratio=%.3f goal=2.1 %s\n", headsetMedian, phoneMedian,
                ratio, ratio <= 2.1 ? "PASS" : "FAIL");

    // render.frame: ours against the sphere peer, three alternating rounds of 300 paced
    // frames each so both see the same machine load; the middle round's p99 counts.
    std::vector<double> ourP99, peerP99;
    for (int round = 0; round < 3; ++round)
    {
        std::vector<double> paced;
        std::uint64_t uploads = 0;
        {
            Core::World world(Core::ClockMode::RealTime);
            Render::InstallViewServices(world).Pose();
            Render::Renderer renderer(world);
            App::BuildTestScene(world, renderer, UhdFrames(30.0));
            world.Service<Render::StereoSwitch>().SetEnabled(true);
            const auto period = std::chrono::microseconds(16667);
            for (int i = 0; i < 10; ++i)
                TimedFrame(world, renderer, width, height);
            const std::uint64_t uploadsBefore = renderer.Textures().Stats().Uploads;
            auto deadline = Clock::now();
            for (int i = 0; i < 300; ++i)
            {
                paced.push_back(TimedFrame(world, renderer, width, height));
                deadline += period;
                if (Clock::now() < deadline)
                    std::this_thread::sleep_until(deadline);
                else
                    deadline = Clock::now();
            }
            uploads = renderer.Textures().Stats().Uploads - uploadsBefore;
        }
        const std::vector<double> peer = Bench::PacedSpherePeer(width, height, 300, true);
        ourP99.push_back(Percentile(paced, 0.99));
        peerP99.push_back(Percentile(peer, 0.99));
        std::fprintf(
            stderr,
            "render.frame round %d: ours median %.2f ms, p99 %.2f ms, max %.2f ms, %llu texture uploads in "
            "%zu frames; peer median %.2f ms, p99 %.2f ms\n",
            round + 1, Percentile(paced, 0.5), ourP99.back(), Percentile(paced, 1.0),
            static_cast<unsigned long long>(uploads), paced.size(), Percentile(peer, 0.5), peerP99.back());
    }
    const double p99 = Percentile(ourP99, 0.5);
    const double peerP99Mid = Percentile(peerP99, 0.5);
    const double frameRatio = p99 / peerP99Mid;
    std::printf("render.frame measured=%.3f peer=%.3f ratio=%.3f goal=1.15 %s\n", p99, peerP99Mid, frameRatio,
                frameRatio <= 1.15 ? "PASS" : "FAIL");
    return 0;
}

// Decoding at full speed on the fixed-step clock (one clip frame per step, the main thread
// waiting for the decoder when it must) with every new picture uploaded as the renderer does.
int Upload(const std::string& path, int threads)
{
    Core::World world(Core::ClockMode::FixedStep, 1.0f / 30.0f);
    Render::TextureCache textures;
    auto& player = world.CreateScene("Bench").CreateObject("Video").AddComponent<Media::VideoPlayer>();
    auto material = std::make_shared<Core::Material>("Video");
    player.SetAudioOutputMode(Media::VideoAudioOutputMode::None);
    player.SetTargetMaterial(material);
    player.SetDecoderThreads(threads);
    std::string error;
    bool ended = false, prepared = false;
    player.ErrorReceived.Subscribe([&error](Media::VideoPlayer&, const std::string& m) { error = m; });
    player.LoopPointReached.Subscribe([&ended](Media::VideoPlayer&) { ended = true; });
    player.PrepareCompleted.Subscribe([&prepared](Media::VideoPlayer&) { prepared = true; });
    player.SetClip(Media::VideoClip::FromFile(path));
    const auto start = Clock::now();
    player.Play();
    std::uint64_t version = 0;
    long long frames = 0;
    const auto deadline = start + std::chrono::seconds(120);
    while (!ended && error.empty() && Clock::now() < deadline)
    {
        world.Step();
        const auto& texture = player.Texture();
        if (prepared && texture->Plane(0).Data && texture->Version() != version)
        {
            version = texture->Version();
            textures.Get(texture);
            glFinish(); // the planes are in GL memory before the next picture is taken
            ++frames;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!error.empty() || !ended)
    {
        std::fprintf(stderr, "render_bench upload: %s\n",
                     error.empty() ? "the clip did not end in time" : error.c_str());
        return 1;
    }
    std::fprintf(stderr, "video.upload: %lld pictures, %.1f MB uploaded\n", frames,
                 static_cast<double>(textures.Stats().BytesUploaded) / 1e6);
    std::printf("%.3f %lld\n", static_cast<double>(frames) / seconds, frames);
    return 0;
}
int Particles(int width, int height, int frames)
{
    Core::World world(Core::ClockMode::FixedStep, 1.0f / 60.0f);
    Render::InstallViewServices(world).Pose();
    Render::Renderer renderer(world);
    App::BuildTestScene(world, renderer, UhdFrames(30.0));
    world.Service<Render::StereoSwitch>().SetEnabled(true);
    Core::Scene& scene = *world.Scenes().front();
    std::vector<Render::ParticleEffect*> effects;
    for (float rate : {45.0f, 25.0f})
    {
        auto& go = scene.CreateObject("Sparks");
        go.Transform().SetPosition({0.0f, 0.1f, 3.2f});
        auto& effect = go.AddComponent<Render::ParticleEffect>();
        effect.SetRate(rate * 4.0f);
        effects.push_back(&effect);
    }
    for (Render::ParticleEffect* effect : effects)
        effect->Play();
    for (int i = 0; i < 150; ++i) // the effects reach their steady count
        TimedFrame(world, renderer, width, height);
    // Frames with and without the effects taken by turns, two each (the clip's new picture
    // comes every other frame, so each side uploads in half its frames as in a block), so both
    // see the same machine load: measured in blocks a second apart, the load on a shared
    // machine moved the two medians by more than the sparks cost. A frame without them has the
    // effects disabled: not drawn and not simulated, so the next one with them has the same
    // particles again.
    std::vector<double> withTimes, withoutTimes;
    for (int i = 0; i < 4 * frames; ++i)
    {
        const bool on = (i / 2) % 2 == 0;
        for (Render::ParticleEffect* effect : effects)
            effect->SetEnabled(on);
        (on ? withTimes : withoutTimes).push_back(TimedFrame(world, renderer, width, height));
    }
    const double with = Percentile(withTimes, 0.5);
    const double without = Percentile(withoutTimes, 0.5);
    for (Render::ParticleEffect* effect : effects)
        effect->SetEnabled(true);
    renderer.Render(width, height); // for the draw count with them
    std::size_t living = 0;
    for (Render::ParticleEffect* effect : effects)
        living += effect->Particles().size();
    const double ratio = with / without;
    std::fprintf(stderr, "render.particles: %zu particles, median %.2f ms with, %.2f ms without, %d draws\n",
                 living, with, without, renderer.Stats().DrawCalls);
    std::printf("render.particles measured=%.3f peer=%.3f ratio=%.3f goal=1.10 %s\n", with, without, ratio,
                ratio <= 1.10 ? "PASS" : "FAIL");
    return 0;
}

// For profiling (a goal needs the paced rounds above): wall and CPU time per frame of ours and
// of the peer, each unpaced on a fixed 60 fps step with the clip at 30 fps.
double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

int Frames(int width, int height, int frames, bool stereoOn, const std::string& only)
{
    std::vector<double> step, render, renderCpu, finish, total;
    double cpu = 0;
    if (only != "peer")
    {
        Core::World world(Core::ClockMode::FixedStep, 1.0f / 60.0f);
        Render::InstallViewServices(world).Pose();
        Render::Renderer renderer(world);
        App::BuildTestScene(world, renderer, UhdFrames(30.0));
        world.Service<Render::StereoSwitch>().SetEnabled(stereoOn);
        for (int i = 0; i < 10; ++i)
            TimedFrame(world, renderer, width, height);
        const double cpuBefore = ProcessCpuMs();
        for (int i = 0; i < frames; ++i)
        {
            const auto a = Clock::now();
            world.Step();
            const auto b = Clock::now();
            const double threadBefore = ThreadCpuMs();
            renderer.Render(width, height);
            renderCpu.push_back(ThreadCpuMs() - threadBefore);
            const auto c = Clock::now();
            glFinish();
            const auto d = Clock::now();
            step.push_back(Ms(b - a));
            render.push_back(Ms(c - b));
            finish.push_back(Ms(d - c));
            total.push_back(Ms(d - a));
        }
        cpu = (ProcessCpuMs() - cpuBefore) / frames;
        std::fprintf(
            stderr,
            "ours: median %.2f ms (step %.2f, render %.2f of which %.2f on this thread, finish %.2f), "
            "%.2f ms CPU per frame, %d draws\n",
            Percentile(total, 0.5), Percentile(step, 0.5), Percentile(render, 0.5),
            Percentile(renderCpu, 0.5), Percentile(finish, 0.5), cpu, renderer.Stats().DrawCalls);
    }
    if (only == "ours")
        return 0;
    const double cpuBefore = ProcessCpuMs();
    const std::vector<double> peer = Bench::PacedSpherePeer(width, height, frames, stereoOn);
    std::fprintf(stderr, "peer: median %.2f ms, %.2f ms CPU per frame (its warm-up included)\n",
                 Percentile(peer, 0.5), (ProcessCpuMs() - cpuBefore) / (frames + 10));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "scene";
    auto context = Render::OffscreenContext::Create();
    Core::Log::ClearSinks();
    if (mode == "scene")
        return Scene(argc > 2 ? std::atoi(argv[2]) : 1280, argc > 3 ? std::atoi(argv[3]) : 720,
                     argc > 4 ? std::atoi(argv[4]) : 90);
    if (mode == "particles")
        return Particles(argc > 2 ? std::atoi(argv[2]) : 1280, argc > 3 ? std::atoi(argv[3]) : 720,
                         argc > 4 ? std::atoi(argv[4]) : 90);
    if (mode == "frames")
        return Frames(argc > 2 ? std::atoi(argv[2]) : 1280, argc > 3 ? std::atoi(argv[3]) : 720,
                      argc > 4 ? std::atoi(argv[4]) : 200, !(argc > 5 && std::string(argv[5]) == "phone"),
                      argc > 6 ? argv[6] : "both");
    if (mode == "upload" && argc > 2)
        return Upload(argv[2], argc > 3 ? std::atoi(argv[3]) : 4);
    std::fprintf(stderr, "usage: render_bench scene|particles [W H FRAMES] | upload CLIP [THREADS]\n");
    return 2;
}
