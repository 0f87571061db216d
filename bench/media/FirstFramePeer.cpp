// The peer of video.first-frame: the least an in-process FFmpeg program does to show a clip's
// first picture (open the file, find the video stream, open its decoder with the same thread
// count, decode one frame), in the same process model as the player, so the ratio measures
// what the player adds and not a process start. The clock stops at the picture, as the
// player's does at its prepared notification: closing the decoder (which waits for the frames
// still in flight in its threads) comes after, outside the figure, on both sides.
//   first_frame_peer CLIP THREADS   median milliseconds over 7 runs
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

using WallClock = std::chrono::steady_clock;

// The milliseconds from the start to the first picture; negative when none came.
double DecodeFirstFrame(const char* path, int threads)
{
    const auto start = WallClock::now();
    double shown = -1.0;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0)
        return false;
    bool ok = false;
    AVCodecContext* video = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVCodec* codec = nullptr;
    const int stream = avformat_find_stream_info(format, nullptr) < 0
                           ? -1
                           : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream >= 0 && (video = avcodec_alloc_context3(codec)) != nullptr &&
        avcodec_parameters_to_context(video, format->streams[stream]->codecpar) >= 0)
    {
        video->thread_count = threads;
        video->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(video, codec, nullptr) >= 0)
        {
            bool draining = false;
            while (!ok)
            {
                const int got = avcodec_receive_frame(video, frame);
                if (got == 0)
                {
                    shown = std::chrono::duration<double, std::milli>(WallClock::now() - start).count();
                    ok = true;
                    break;
                }
                if (got != AVERROR(EAGAIN) || draining)
                    break;
                int read = 0;
                while ((read = av_read_frame(format, packet)) >= 0 && packet->stream_index != stream)
                    av_packet_unref(packet);
                if (read < 0)
                {
                    avcodec_send_packet(video, nullptr);
                    draining = true;
                    continue;
                }
                avcodec_send_packet(video, packet);
                av_packet_unref(packet);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avformat_close_input(&format);
    return ok ? shown : -1.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: first_frame_peer CLIP THREADS\n");
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const int threads = std::atoi(argv[2]);
    std::vector<double> times;
    for (int i = 0; i < 7; ++i)
    {
        const double shown = DecodeFirstFrame(argv[1], threads);
        if (shown < 0.0)
        {
            std::fprintf(stderr, "first_frame_peer: %s gave no picture\n", argv[1]);
            return 1;
        }
        times.push_back(shown);
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f\n", times[times.size() / 2]);
    return 0;
}
