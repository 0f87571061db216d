#pragma once
// --stats: what the player costs, drawn over the finished frame: frames per second, a graph
// of the last frames' times, the video decoder's picture queue and how far the picture is
// ahead of the sound. Real frame times are measured between two collections of the frame's
// overlays (one per drawn frame), so the figure is the frame's wall-clock cost also under a
// fixed-step clock.
#include "engine/render/DrawList.h"
#include "engine/render/Renderer.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace App
{

class StatsOverlay : public Engine::Render::IOverlaySource
{
public:
    // The window's height in pixels places the panel at its top; without it, 720.
    explicit StatsOverlay(const Engine::Render::Renderer* renderer = nullptr) : _renderer(renderer) {}

    static constexpr std::size_t GraphFrames = 120;
    // The graph's full height: a frame of this many milliseconds reaches its top.
    static constexpr float GraphTopMs = 50.0f;

    void Collect(const Engine::Core::World& world, Engine::Render::DrawList& list) override;

    // One frame's wall-clock time (seconds); the oldest beyond GraphFrames drops out.
    void RecordFrame(double seconds);
    // Mean rate over the recorded frames; 0 before any.
    double FramesPerSecond() const;
    // The text shown: fps and frame time, the decoder queue and the offset (or "-").
    std::string Text(std::optional<std::size_t> queuedPictures, std::optional<double> pictureToSound) const;
    const std::vector<float>& FrameTimesMs() const { return _frameMs; }

private:
    const Engine::Render::Renderer* _renderer;
    std::vector<float> _frameMs;
    std::optional<std::chrono::steady_clock::time_point> _last;
};

} // namespace App
