/*
 * Times the gaps between drawn frames and draws them, with video figures, as a panel of text and
 * bars. Each Collect measures the time since the previous one and passes it to RecordFrame, which
 * keeps a sliding window of frame times. It then polls the scenes' video players, has Text format
 * the figures, and appends the panel, text and graph to one canvas. The frame rate, the worst time
 * and the bars all read that same window, so they cover the same frames.
 */
#include "app/StatsOverlay.h"

#include "engine/core/World.h"
#include "engine/media/VideoPlayer.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <cstdio>

namespace App
{

// A negative time counts as zero. The trim runs after the push, so the newest frame is kept and
// the vector stays in time order, oldest first, as the graph expects.
void StatsOverlay::RecordFrame(double seconds)
{
    _frameMs.push_back(static_cast<float>(std::max(seconds, 0.0) * 1000.0));
    if (_frameMs.size() > GraphFrames)
        _frameMs.erase(_frameMs.begin(),
                       _frameMs.begin() + static_cast<std::ptrdiff_t>(_frameMs.size() - GraphFrames));
}

// Frames divided by total time, not an average of each frame's rate: frames of 10 and 30 ms give
// 2000 / 40 = 50 fps. The 0.0 start value makes the sum run in double.
double StatsOverlay::FramesPerSecond() const
{
    const double totalMs = std::accumulate(_frameMs.begin(), _frameMs.end(), 0.0);
    return totalMs > 0.0 ? 1000.0 * static_cast<double>(_frameMs.size()) / totalMs : 0.0;
}

namespace
{

// Output beyond 127 characters is cut off. The arguments must match the format's specifiers, as
// with any printf call.
template <class... Args> std::string Printed(const char* format, Args... args)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

} // namespace

std::string StatsOverlay::Text(std::optional<std::size_t> queuedPictures,
                               std::optional<double> pictureToSound) const
{
    // Both back() and the dereferenced max_element need a non-empty window, hence the zeros before
    // the first recorded frame.
    const float last = _frameMs.empty() ? 0.0f : _frameMs.back();
    const float worst = _frameMs.empty() ? 0.0f : *std::max_element(_frameMs.begin(), _frameMs.end());
    std::string text = Printed("%.1f fps  %.1f ms (max %.1f)\n", FramesPerSecond(), static_cast<double>(last),
                               static_cast<double>(worst));
    text +=
        queuedPictures ? Printed("decoder queue %zu\n", *queuedPictures) : std::string("decoder queue -\n");
    // The offset comes in seconds and is shown in signed milliseconds: 0.02 prints as +20 ms.
    text += pictureToSound ? Printed("picture - sound %+.0f ms", *pictureToSound * 1000.0)
                           : std::string("picture - sound -");
    return text;
}

void StatsOverlay::Collect(const Engine::Core::World& world, Engine::Render::DrawList& list)
{
    const auto now = std::chrono::steady_clock::now();
    // The first call has no earlier time to measure from, so it records nothing.
    if (_last)
        RecordFrame(std::chrono::duration<double>(now - *_last).count());
    _last = now;

    std::optional<std::size_t> queue;
    std::optional<double> offset;
    for (Engine::Core::Scene* scene : world.Scenes())
        for (Engine::Media::VideoPlayer* player : scene->FindComponents<Engine::Media::VideoPlayer>())
            if (player->IsPlaying() || player->IsPrepared())
            {
                // A later matching player overwrites the queue figure, while the offset keeps the
                // first value found.
                queue = player->QueuedPictures();
                if (!offset)
                    offset = player->PictureToSoundOffset();
            }

    using namespace Engine::Render;
    OverlayCanvas& canvas = list.AddCanvas(glm::vec3(0.0f));
    canvas.Screen = true;
    canvas.SortingOrder = 10000;
    // Window pixels from the bottom-left: a panel at the top-left corner.
    const float height =
        _renderer && _renderer->OutputHeight() > 0 ? static_cast<float>(_renderer->OutputHeight()) : 720.0f;
    const float left = 12.0f, width = 420.0f, graphHeight = 60.0f;
    const float top = height - 12.0f;
    auto image = [&](Rect2 rect, Engine::Core::Color color)
    {
        OverlayElement e;
        e.Type = OverlayElement::Kind::Image;
        e.Image.Rect = rect;
        e.Image.Color = color;
        canvas.Elements.push_back(std::move(e));
    };
    image({left, top - 96.0f - graphHeight - 8.0f, left + width, top},
          Engine::Core::Color{0.0f, 0.0f, 0.0f, 0.6f});
    OverlayElement text;
    text.Type = OverlayElement::Kind::Text;
    text.Text.Rect = {left + 8.0f, top - 96.0f, left + width - 8.0f, top - 6.0f};
    text.Text.Text = Text(queue, offset);
    text.Text.Style.Size = 22.0f;
    text.Text.Style.Wrap = false;
    canvas.Elements.push_back(std::move(text));

    // The graph: one bar per frame, oldest at the left; green within a 60 Hz frame, amber
    // within two, red beyond; a line marks 16.7 ms.
    const float graphBottom = top - 96.0f - graphHeight;
    const float bar = (width - 16.0f) / static_cast<float>(GraphFrames);
    for (std::size_t i = 0; i < _frameMs.size(); ++i)
    {
        const float ms = _frameMs[i];
        const float h = std::min(ms / GraphTopMs, 1.0f) * graphHeight;
        // Bars are aligned to the right: with 30 frames recorded they fill slots 90 to 119, the
        // newest last.
        const float x = left + 8.0f + bar * static_cast<float>(GraphFrames - _frameMs.size() + i);
        const Engine::Core::Color color = ms <= 16.7f   ? Engine::Core::Color{0.3f, 0.9f, 0.4f, 1.0f}
                                          : ms <= 33.4f ? Engine::Core::Color{1.0f, 0.75f, 0.2f, 1.0f}
                                                        : Engine::Core::Color{1.0f, 0.3f, 0.25f, 1.0f};
        // The half pixel taken off the width leaves a gap between bars, and even a 0 ms frame
        // shows one pixel high.
        image({x, graphBottom, x + std::max(bar - 0.5f, 0.5f), graphBottom + std::max(h, 1.0f)}, color);
    }
    const float mark = graphBottom + 16.7f / GraphTopMs * graphHeight;
    image({left + 8.0f, mark, left + width - 8.0f, mark + 1.0f}, Engine::Core::Color{1.0f, 1.0f, 1.0f, 0.5f});
}

} // namespace App
