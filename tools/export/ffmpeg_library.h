// FFmpeg's libraries, loaded when a video is first written rather than when KORVANExport starts:
// with the hundred-odd libraries they pull in, loading them costs more than a short export of
// pictures or a TIFF stack takes, and only the videos use them.
#ifndef KORVAN_TOOLS_EXPORT_FFMPEG_LIBRARY_H
#define KORVAN_TOOLS_EXPORT_FFMPEG_LIBRARY_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace korvan::exporter {

// The functions the videos call, each named as in FFmpeg.
#define KORVAN_FFMPEG_FUNCTIONS(X)                                                                               \
    X(av_d2q) X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable)                \
    X(av_interleaved_write_frame) X(av_log_set_level) X(av_new_packet) X(av_opt_set) X(av_packet_alloc)         \
    X(av_packet_free) X(av_packet_rescale_ts) X(av_packet_unref) X(av_strerror) X(av_write_trailer)               \
    X(avcodec_alloc_context3) X(avcodec_find_encoder) X(avcodec_free_context) X(avcodec_open2) X(avcodec_parameters_from_context) X(avcodec_receive_packet)         \
    X(avcodec_send_frame) X(avformat_alloc_output_context2) X(avformat_free_context) X(avformat_new_stream)       \
    X(avformat_write_header) X(avio_closep) X(avio_flush) X(avio_open) X(sws_freeContext) X(sws_getContext)       \
    X(sws_scale)

struct Ffmpeg {
#define KORVAN_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    KORVAN_FFMPEG_FUNCTIONS(KORVAN_FFMPEG_POINTER)
#undef KORVAN_FFMPEG_POINTER
};

// The libraries of the FFmpeg version KORVANExport was built with, loaded once for the rest of the
// run. Null with `error` set when they cannot be loaded.
const Ffmpeg* LoadFfmpeg(std::string& error);

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_FFMPEG_LIBRARY_H
