// Render benchmarks on the offscreen GLES context (llvmpipe on CI): the test scene with a
// 3840x1920 video frame refreshed every frame, in headset and phone mode.
//   render.stereo: median frame time headset / phone, same run; goal <= 2.1
//   render.frame:  p99 frame time in headset mode paced at 60 fps real time; goal <= 16.7 ms
#include "app/TestScene.h"
#include "engine/core/World.h"
#include "engine/render/OffscreenContext.h"
#include "engine/render/Renderer.h"
#include "engine/render/View.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// One frame: the world's step (the clip's next frame), drawing, and waiting for the GPU.
double TimedFrame(Core::World& world, Render::Renderer& renderer, int width, int height)
{
    const auto start = Clock::now();
    world.Step();
    renderer.Render(width, height);
    glFinish();
    return Ms(Clock::now() - start);
}
} // namespace

int main(int argc, char** argv)
{
    const int width = argc > 1 ? std::atoi(argv[1]) : 1280;
    const int height = argc > 2 ? std::atoi(argv[2]) : 720;
    const int frames = argc > 3 ? std::atoi(argv[3]) : 90;
    auto context = Render::OffscreenContext::Create();
    Core::Log::ClearSinks();

    std::vector<double> phone, headset;
    {
        Core::World world(Core::ClockMode::FixedStep, 1.0f / 24.0f); // a new clip frame every frame
        Render::InstallViewServices(world);
        Render::Renderer renderer(world);
        App::TestSceneOptions scene{3840, 1920, 4};
        App::BuildTestScene(world, renderer, scene);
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
    std::printf("render.stereo measured=%.3f peer=%.3f ratio=%.3f goal=2.1 %s\n", headsetMedian, phoneMedian, ratio,
                ratio <= 2.1 ? "PASS" : "FAIL");

    std::vector<double> paced;
    {
        Core::World world(Core::ClockMode::RealTime);
        Render::InstallViewServices(world).Pose();
        Render::Renderer renderer(world);
        App::BuildTestScene(world, renderer, {3840, 1920, 4});
        world.Service<Render::StereoSwitch>().SetEnabled(true);
        const auto period = std::chrono::microseconds(16667);
        auto deadline = Clock::now();
        for (int i = 0; i < 10; ++i)
            TimedFrame(world, renderer, width, height);
        for (int i = 0; i < 300; ++i)
        {
            paced.push_back(TimedFrame(world, renderer, width, height));
            deadline += period;
            if (Clock::now() < deadline)
                std::this_thread::sleep_until(deadline);
            else
                deadline = Clock::now();
        }
    }
    const double p99 = Percentile(paced, 0.99);
    std::printf("render.frame measured=%.3f peer=16.7 ratio=%.3f goal=16.7 %s\n", p99, p99 / 16.7,
                p99 <= 16.7 ? "PASS" : "FAIL");
    return 0;
}
