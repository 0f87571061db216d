#pragma once
// FFmpeg's libraries, opened at run time instead of by the dynamic loader before main.
// Debian's FFmpeg brings about 130 libraries with it (every codec's, GnuTLS, the VA and VDPAU
// drivers' front ends); binding them took 30 of the 55 ms between launch and main, and
// nothing on the way to the first frame needs a decoder. The player starts loading them on a
// thread of their own as it starts; the first file opened waits for them if they are not in yet.
//
// Every FFmpeg function the media library calls goes through a pointer in `Av`, looked up
// once: `Av::avcodec_open2(...)` instead of `avcodec_open2(...)`. engine/media does not link
// FFmpeg, so a call that bypasses the table fails to link.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>
#include <vector>

// The functions the media library calls.
#define SP_FFMPEG_FUNCTIONS(X)                                                                               \
    X(av_buffer_create)                                                                                      \
    X(av_channel_layout_copy)                                                                                \
    X(av_channel_layout_default)                                                                             \
    X(av_channel_layout_uninit)                                                                              \
    X(av_dict_free)                                                                                          \
    X(av_dict_set)                                                                                           \
    X(av_dict_set_int)                                                                                       \
    X(av_frame_alloc)                                                                                        \
    X(av_frame_free)                                                                                         \
    X(av_frame_get_buffer)                                                                                   \
    X(av_frame_move_ref)                                                                                     \
    X(av_frame_unref)                                                                                        \
    X(av_image_fill_linesizes)                                                                               \
    X(av_image_fill_plane_sizes)                                                                             \
    X(av_log_format_line2)                                                                                   \
    X(av_log_set_callback)                                                                                   \
    X(av_max_alloc)                                                                                          \
    X(av_pix_fmt_desc_get)                                                                                   \
    X(av_strerror)                                                                                           \
    X(av_packet_alloc)                                                                                       \
    X(av_packet_free)                                                                                        \
    X(av_packet_move_ref)                                                                                    \
    X(av_packet_unref)                                                                                       \
    X(avcodec_align_dimensions2)                                                                             \
    X(avcodec_alloc_context3)                                                                                \
    X(avcodec_default_get_buffer2)                                                                           \
    X(avcodec_flush_buffers)                                                                                 \
    X(avcodec_free_context)                                                                                  \
    X(avcodec_get_name)                                                                                      \
    X(avcodec_open2)                                                                                         \
    X(avcodec_parameters_to_context)                                                                         \
    X(avcodec_receive_frame)                                                                                 \
    X(avcodec_send_packet)                                                                                   \
    X(av_find_best_stream)                                                                                   \
    X(av_read_frame)                                                                                         \
    X(av_seek_frame)                                                                                         \
    X(avformat_alloc_context)                                                                                \
    X(avformat_close_input)                                                                                  \
    X(avformat_find_stream_info)                                                                             \
    X(avformat_open_input)                                                                                   \
    X(swr_alloc_set_opts2)                                                                                   \
    X(swr_convert)                                                                                           \
    X(swr_free)                                                                                              \
    X(swr_get_out_samples)                                                                                   \
    X(swr_init)                                                                                              \
    X(sws_freeContext)                                                                                       \
    X(sws_getCachedContext)                                                                                  \
    X(sws_scale)

namespace Engine::Media::Detail
{

namespace Av
{
// Null until the libraries are loaded; set once, before LoadFfmpeg returns true.
#define SP_FFMPEG_POINTER(name) inline decltype(&::name) name = nullptr;
SP_FFMPEG_FUNCTIONS(SP_FFMPEG_POINTER)
#undef SP_FFMPEG_POINTER
} // namespace Av

// Begins loading on a thread and returns at once. Called once, early, by the player.
void StartLoadingFfmpeg();

// Loads the libraries (or waits for the load StartLoadingFfmpeg began) and installs FFmpeg's
// log and allocation bound. True when every function is there; otherwise false, with the
// reason in error, on this call and every later one. Every path into FFmpeg starts here.
bool LoadFfmpeg(std::string& error);

// What LoadFfmpeg does, for the given library files in order (each found on the dynamic
// loader's search path), without touching the table: true when each opens and every function
// is found in one of them, otherwise false with the reason in error.
bool ProbeFfmpegLibraries(const std::vector<std::string>& files, std::string& error);

// The file names of the libraries the headers were built for (libavutil.so.57, ...).
std::vector<std::string> FfmpegLibraryFiles();

} // namespace Engine::Media::Detail
