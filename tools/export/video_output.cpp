// Video through FFmpeg's libraries: lossless 16-bit FFV1 in Matroska (centikelvin, gray16le) and
// colour H.264 in MP4, both stamped with the frames' recorded times.
#include "frame_output.h"
#include "frame_picture.h"

#include "ffmpeg_library.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvan::exporter {
namespace {

// Every codec, stream and packet time in this file counts milliseconds. Add turns a frame's
// seconds since the first frame into this unit, so a frame 0.1163 s after the first gets pts 116.
constexpr AVRational kMillisecond{1, 1000};

// FFmpeg's functions, once VideoOutput::Open has loaded them: everything below runs after it.
const Ffmpeg& Av()
{
    // The error text is dropped because this dereference relies on Open having already loaded the
    // library successfully.
    std::string unused;
    return *LoadFfmpeg(unused);
}

std::string AvError(int code)
{
    // The buffer is zero-filled and has FFmpeg's maximum error length, so the returned text is
    // always terminated.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Av().av_strerror(code, text, sizeof text);
    return text;
}

// Sets `error` to what failed, with FFmpeg's reason when `code` is one of its errors; returns false.
bool Fail(std::string& error, const std::string& what, int code)
{
    // A code of 0 or more gives just `what`. Callers pass 0 for failures that are not FFmpeg's. A
    // negative code appends FFmpeg's reason, as in "cannot encode: " followed by that reason.
    error = code < 0 ? what + ": " + AvError(code) : what;
    return false;
}

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const
    {
        // If Open failed before avio_open, the context has no I/O context, so only the context
        // itself is freed.
        if (context->pb != nullptr)
            Av().avio_closep(&context->pb);
        Av().avformat_free_context(context);
    }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { Av().avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { Av().av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { Av().av_packet_free(&packet); }
};
struct ScaleDeleter {
    void operator()(SwsContext* context) const { Av().sws_freeContext(context); }
};

// Calls copy(row, offset, bytes) for each row of an AVFrame's YUV 4:2:0 planes, with the row's
// offset in the same planes packed without padding.
template <typename Copy>
void ForEachPlaneRow(const AVFrame& frame, unsigned width, unsigned height, Copy copy)
{
    // Running position in the packed buffer. For a 4x2 picture the Y rows sit at 0 and 4, U at 8
    // and V at 10, 12 bytes in all, which is 4*2*3/2.
    size_t offset = 0;
    for (int plane = 0; plane < 3; ++plane) {
        // The chroma planes are half the size in each direction. Callers pass even sizes, so
        // halving loses nothing.
        const unsigned w = plane == 0 ? width : width / 2;
        const unsigned h = plane == 0 ? height : height / 2;
        for (unsigned y = 0; y < h; ++y) {
            // linesize can exceed w because FFmpeg aligns its rows. Stepping by linesize skips
            // that padding, while offset advances by exactly w.
            copy(frame.data[plane] + static_cast<ptrdiff_t>(y) * frame.linesize[plane], offset, w);
            offset += w;
        }
    }
}

// Makes the colour video's picture of a frame (drawn over when asked) and converts it to the
// encoder's YUV 4:2:0, of even width and height, on the thread that decoded the frame.
class ColourPreparer : public FramePreparer {
public:
    // picture_ draws any overlay. input_ and drawn_ are reused as scratch space from frame to
    // frame.
    ColourPreparer(_KrDev* handle, const ExportOptions& options) : picture_(handle, options) {}

    bool Prepare(DecodedFrame& frame, std::string& error) override
    {
        const unsigned char* rgb = frame.rgb.data();
        unsigned width = frame.rgbWidth;
        unsigned height = frame.rgbHeight;
        if (picture_.HasOverlay()) {
            // The drawn picture replaces the decoded one and may differ from it in size.
            if (!picture_.Render(frame, input_, drawn_, error))
                return false;
            rgb = drawn_.rgb.data();
            width = drawn_.width;
            height = drawn_.height;
        }
        // The first frame fixes this preparer's size: Start sizes yuv_, scale_ and padded_ from
        // it. Later frames are padded or cut to that size.
        if (!yuv_ && !Start(width, height, error))
            return false;
        // Same size every frame; an odd edge repeats the last row and column.
        const unsigned paddedWidth = static_cast<unsigned>(yuv_->width);
        const unsigned paddedHeight = static_cast<unsigned>(yuv_->height);
        for (unsigned y = 0; y < paddedHeight; ++y) {
            // Rows past the frame's height repeat its last row. With height 239 padded to 240, row
            // 239 copies row 238.
            const unsigned sy = std::min(y, height - 1);
            unsigned char* out = padded_.data() + static_cast<size_t>(y) * paddedWidth * 3;
            // At most paddedWidth pixels are copied, so a frame wider than the first one loses its
            // extra columns.
            std::memcpy(out, rgb + static_cast<size_t>(sy) * width * 3, std::min(width, paddedWidth) * 3u);
            // Columns from width up to paddedWidth repeat the row's last pixel. With width 319,
            // column 319 copies column 318.
            for (unsigned x = width; x < paddedWidth; ++x)
                std::memcpy(out + x * 3, out + (width - 1) * 3, 3);
        }
        const uint8_t* source[1] = {padded_.data()};
        const int stride[1] = {static_cast<int>(paddedWidth * 3)};
        // The scaler converts the whole padded RGB image into yuv_'s planes in one slice starting
        // at row 0.
        Av().sws_scale(scale_.get(), source, stride, 0, static_cast<int>(paddedHeight), yuv_->data, yuv_->linesize);
        frame.yuvWidth = paddedWidth;
        frame.yuvHeight = paddedHeight;
        // The packed size is Y plus U plus V, which is w*h*3/2. For 320x240 that is 115200 bytes,
        // the same total ForEachPlaneRow walks.
        frame.yuv.resize(static_cast<size_t>(paddedWidth) * paddedHeight * 3 / 2);
        // Copies the planes without their row padding, so VideoOutput::ColourFrame can later place
        // them in its own frame.
        ForEachPlaneRow(*yuv_, paddedWidth, paddedHeight, [&](const unsigned char* row, size_t offset, unsigned bytes) {
            std::memcpy(frame.yuv.data() + offset, row, bytes);
        });
        return true;
    }

private:
    bool Start(unsigned width, unsigned height, std::string& error)
    {
        // Rounds the size up to even, as 4:2:0 needs: 319 becomes 320, and 320 stays 320.
        const int paddedWidth = static_cast<int>((width + 1) & ~1u);
        const int paddedHeight = static_cast<int>((height + 1) & ~1u);
        yuv_.reset(Av().av_frame_alloc());
        if (!yuv_) {
            error = "out of memory";
            return false;
        }
        yuv_->width = paddedWidth;
        yuv_->height = paddedHeight;
        yuv_->format = AV_PIX_FMT_YUV420P;
        // An alignment of 0 lets FFmpeg choose, so the linesize values may be larger than the
        // width.
        if (const int r = Av().av_frame_get_buffer(yuv_.get(), 0); r < 0) {
            error = "out of memory: " + AvError(r);
            return false;
        }
        // The input and output sizes are equal, so the scaler only changes RGB24 to YUV 4:2:0 and
        // does not resize.
        scale_.reset(Av().sws_getContext(paddedWidth, paddedHeight, AV_PIX_FMT_RGB24, paddedWidth, paddedHeight,
                                         AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scale_) {
            error = "cannot set up the colour conversion";
            return false;
        }
        // Zeroed once. Every byte is rewritten by each Prepare, because the copy and the edge
        // repeat together cover each whole row.
        padded_.assign(static_cast<size_t>(paddedWidth) * paddedHeight * 3, 0);
        return true;
    }

    FramePicture picture_;
    formats::PictureInput input_;
    formats::RgbPicture drawn_;
    std::unique_ptr<AVFrame, FrameDeleter> yuv_;
    std::unique_ptr<SwsContext, ScaleDeleter> scale_;
    std::vector<unsigned char> padded_;
};

// The lossless coder's settings: the output's own coder and each decoding thread's are set up alike, so
// that any of them codes a frame into the same packet.
void SetUpLossless(AVCodecContext& codec, unsigned width, unsigned height, AVRational frameRate, bool globalHeader)
{
    // The same millisecond base as the output's coder and stream, so WriteCoded can stamp
    // thread-coded packets directly.
    codec.time_base = kMillisecond;
    codec.framerate = frameRate;
    codec.width = static_cast<int>(width);
    codec.height = static_cast<int>(height);
    codec.pix_fmt = AV_PIX_FMT_GRAY16LE;
    // Level 3 selects FFV1 version 3, and slicecrc asks for a CRC in each slice.
    codec.level = 3;
    // A GOP of 1 makes every frame a key frame. That is what lets coders on separate threads code
    // frames independently of each other.
    codec.gop_size = 1;
    Av().av_opt_set(codec.priv_data, "slicecrc", "1", 0);
    // With the global-header flag the stream headers go to extradata rather than into packets.
    // Setting the flag the same way everywhere keeps the thread coders' packets equal to the
    // output coder's.
    if (globalHeader)
        codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// Copies the frame's centikelvin table into a GRAY16LE picture of its size, making it writable first.
int FillGray16(AVFrame& picture, const DecodedFrame& frame)
{
    // The first call allocates the buffer at this frame's size. Later calls reuse that buffer.
    if (picture.data[0] == nullptr) {
        picture.width = static_cast<int>(frame.width);
        picture.height = static_cast<int>(frame.height);
        picture.format = AV_PIX_FMT_GRAY16LE;
        if (const int r = Av().av_frame_get_buffer(&picture, 0); r < 0)
            return r;
    }
    // The encoder may still hold a reference to the last buffer. If so, making it writable gives a
    // fresh buffer, so a frame already sent is never overwritten.
    if (const int r = Av().av_frame_make_writable(&picture); r < 0)
        return r;
    // Each row is width samples of 2 bytes each, written at the picture's own linesize.
    for (unsigned y = 0; y < frame.height; ++y)
        std::memcpy(picture.data[0] + static_cast<ptrdiff_t>(y) * picture.linesize[0],
                    frame.centikelvin.data() + static_cast<size_t>(y) * frame.width, frame.width * 2u);
    return 0;
}

// Codes a frame of the lossless video on the thread that decoded it. Every FFV1 frame here is a key
// frame whose coding starts from the same state, so a coder of its own per thread writes the very
// packet the output's one coder would, and the threads code frames side by side.
class LosslessPreparer : public FramePreparer {
public:
    LosslessPreparer(unsigned width, unsigned height, AVRational frameRate, bool globalHeader)
        : width_(width), height_(height), frameRate_(frameRate), globalHeader_(globalHeader)
    {
    }

    bool Prepare(DecodedFrame& frame, std::string& error) override
    {
        if (!codec_ && !Start(error))
            return false;
        if (const int r = FillGray16(*picture_, frame); r < 0)
            return Fail(error, "out of memory", r);
        // This pts is never written to the file: WriteCoded replaces it with the frame's real
        // time.
        picture_->pts = 0;
        // The code expects exactly one packet per frame sent. Any negative result, EAGAIN
        // included, fails the frame.
        int result = Av().avcodec_send_frame(codec_.get(), picture_.get());
        if (result >= 0)
            result = Av().avcodec_receive_packet(codec_.get(), packet_.get());
        if (result < 0)
            return Fail(error, "cannot encode", result);
        // The bytes are copied out because packet_ is unreferenced and reused for the next frame.
        frame.coded.assign(packet_->data, packet_->data + packet_->size);
        frame.codedFlags = packet_->flags;
        frame.codedDuration = packet_->duration;
        Av().av_packet_unref(packet_.get());
        return true;
    }

private:
    bool Start(std::string& error)
    {
        // Each thread's coder is opened lazily, on that thread's first frame.
        const AVCodec* codec = Av().avcodec_find_encoder(AV_CODEC_ID_FFV1);
        if (codec == nullptr)
            return Fail(error, "FFmpeg has no FFV1 encoder", 0);
        codec_.reset(Av().avcodec_alloc_context3(codec));
        picture_.reset(Av().av_frame_alloc());
        packet_.reset(Av().av_packet_alloc());
        if (!codec_ || !picture_ || !packet_)
            return Fail(error, "out of memory", 0);
        SetUpLossless(*codec_, width_, height_, frameRate_, globalHeader_);
        // One thread per coder: the parallelism comes from the preparers each coding their own
        // frames.
        codec_->thread_count = 1;
        if (const int r = Av().avcodec_open2(codec_.get(), codec, nullptr); r < 0)
            return Fail(error, "cannot open the encoder", r);
        return true;
    }

    unsigned width_;
    unsigned height_;
    AVRational frameRate_;
    bool globalHeader_;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec_;
    std::unique_ptr<AVFrame, FrameDeleter> picture_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
};

class VideoOutput : public FrameOutput {
public:
    explicit VideoOutput(const ExportOptions& options) : options_(options) {}

    // Only MP4 needs the rendered colour picture. MKV codes the centikelvin table.
    bool NeedsPicture() const override { return options_.format == Format::Mp4; }

    std::unique_ptr<FramePreparer> MakePreparer(_KrDev* handle, bool sideBySide) const override
    {
        // lossless_ is set in Open, so preparers must be made after Open. For MP4 every caller
        // gets a ColourPreparer.
        if (!lossless_)
            return std::make_unique<ColourPreparer>(handle, options_);
        // On one thread the output's own coder codes each frame, on as many threads as the export has.
        if (!sideBySide)
            return nullptr;
        // Copies the open output coder's settings, so every thread codes the same bytes the output
        // coder would.
        return std::make_unique<LosslessPreparer>(static_cast<unsigned>(codec_->width),
                                                  static_cast<unsigned>(codec_->height), codec_->framerate,
                                                  (codec_->flags & AV_CODEC_FLAG_GLOBAL_HEADER) != 0);
    }

    bool Open(const OutputPlan& plan, CreatedFiles& files, std::string& error)
    {
        // Mkv selects FFV1. Any other format takes the H.264 MP4 path.
        lossless_ = options_.format == Format::Mkv;
        if (LoadFfmpeg(error) == nullptr)
            return false;
        Av().av_log_set_level(AV_LOG_ERROR);
        AVFormatContext* raw = nullptr;
        // The container is chosen by name. The file itself is opened later, at the staged path.
        int result = Av().avformat_alloc_output_context2(&raw, nullptr, lossless_ ? "matroska" : "mp4",
                                                         options_.outputPath.c_str());
        if (result < 0 || raw == nullptr)
            return Fail(error, "cannot set up the container", result);
        format_.reset(raw);
        const AVCodec* codec = Av().avcodec_find_encoder(lossless_ ? AV_CODEC_ID_FFV1 : AV_CODEC_ID_H264);
        if (codec == nullptr)
            return Fail(error, lossless_ ? "FFmpeg has no FFV1 encoder" : "FFmpeg has no H.264 encoder", 0);
        codec_.reset(Av().avcodec_alloc_context3(codec));
        stream_ = Av().avformat_new_stream(format_.get(), nullptr);
        frame_.reset(Av().av_frame_alloc());
        packet_.reset(Av().av_packet_alloc());
        if (!codec_ || stream_ == nullptr || !frame_ || !packet_)
            return Fail(error, "out of memory", 0);

        // A plan with no rate falls back to 8.6 fps, which sets the codec rate and, for MP4, the
        // key-frame interval.
        frameRate_ = plan.frameRate > 0 ? plan.frameRate : 8.6;
        // Containers that want codec headers in extradata carry this flag, and it is read from the
        // chosen muxer.
        const bool globalHeader = (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
        codec_->time_base = kMillisecond;
        // A denominator of at most 1000 is used, so 8.6 becomes 43/5.
        codec_->framerate = Av().av_d2q(frameRate_, 1000);
        if (lossless_) {
            SetUpLossless(*codec_, plan.width, plan.height, codec_->framerate, globalHeader);
            // FFV1 codes its slices apart: how many threads code them does not change a byte.
            codec_->thread_count = static_cast<int>(options_.threads);
            codec_->thread_type = FF_THREAD_SLICE;
        } else {
            codec_->pix_fmt = AV_PIX_FMT_YUV420P;
            Av().av_opt_set(codec_->priv_data, "preset", "veryfast", 0);
            Av().av_opt_set(codec_->priv_data, "crf", "18", 0);
            // A key frame about every two seconds: 8.6 * 2 = 17.2 rounds to 17, and the interval
            // is never below 1.
            codec_->gop_size = std::max(1, static_cast<int>(std::lround(frameRate_ * 2)));
            // The size is known with the first picture (the colour bar widens it).
            codec_->width = 0;
            if (globalHeader)
                codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }

        files.Add(options_.outputPath);
        // An empty staged path means staging failed, and the reason is reported through error.
        const std::string path = files.Stage(options_.outputPath, error);
        if (path.empty())
            return false;
        result = Av().avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (result < 0)
            return Fail(error, "cannot create " + options_.outputPath, result);
        // FFV1 takes its size from the plan, so its stream starts now. H.264 waits for its first
        // frame in ColourFrame.
        if (lossless_)
            return StartStream(error);
        return true;
    }

    bool Add(const DecodedFrame& frame, std::string& error) override
    {
        // Strictly rising times: frames stamped in the same millisecond are a millisecond apart.
        int64_t pts = std::llround((frame.stamp.seconds - firstSeconds(frame)) * 1000.0);
        if (lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_)
            pts = lastPts_ + 1;
        lastPts_ = pts;
        // A frame a LosslessPreparer already coded goes straight into the container.
        if (!frame.coded.empty())
            return WriteCoded(frame, pts, error);
        if (lossless_) {
            if (const int r = FillGray16(*frame_, frame); r < 0)
                return Fail(error, "out of memory", r);
        } else if (!ColourFrame(frame, error)) {
            return false;
        }
        frame_->pts = pts;
        return Encode(frame_.get(), error);
    }

    bool Finish(std::string& error) override
    {
        // started_ is set only once the header is written, so an export that wrote no frame stops
        // here.
        if (!started_)
            return Fail(error, "no frame was written", 0);
        // Sending no frame flushes the encoder, draining packets it still holds back, as H.264
        // can.
        if (!Encode(nullptr, error))
            return false;
        int result = Av().av_write_trailer(format_.get());
        if (result < 0)
            return Fail(error, "cannot write " + options_.outputPath, result);
        // Errors from buffered writes are kept in pb->error, so it is checked after the flush as
        // well as after closing.
        Av().avio_flush(format_->pb);
        if (format_->pb->error < 0)
            return Fail(error, "cannot write " + options_.outputPath, format_->pb->error);
        result = Av().avio_closep(&format_->pb);
        if (result < 0)
            return Fail(error, "cannot write " + options_.outputPath, result);
        return true;
    }

private:
    // The first stamp seen becomes time zero for every later pts.
    double firstSeconds(const DecodedFrame& frame)
    {
        if (!haveFirst_) {
            first_ = frame.stamp.seconds;
            haveFirst_ = true;
        }
        return first_;
    }

    bool StartStream(std::string& error)
    {
        // For H.264 this runs only after ColourFrame has set the size.
        int result = Av().avcodec_open2(codec_.get(), codec_->codec, nullptr);
        if (result < 0)
            return Fail(error, "cannot open the encoder", result);
        // The stream's parameters are copied after the encoder opens, so they include any
        // extradata it produced.
        result = Av().avcodec_parameters_from_context(stream_->codecpar, codec_.get());
        if (result < 0)
            return Fail(error, "cannot set up the stream", result);
        stream_->time_base = kMillisecond;
        stream_->avg_frame_rate = codec_->framerate;
        // Writing the header may change the stream's time base. WritePacket rescales each packet
        // to whatever base the stream ends up with.
        result = Av().avformat_write_header(format_.get(), nullptr);
        if (result < 0)
            return Fail(error, "cannot write " + options_.outputPath, result);
        started_ = true;
        return true;
    }

    // Hands the prepared YUV planes to the encoder's frame; the first sets the video's size.
    bool ColourFrame(const DecodedFrame& frame, std::string& error)
    {
        // The first frame fixes the video's size and starts the stream.
        if (!started_) {
            codec_->width = static_cast<int>(frame.yuvWidth);
            codec_->height = static_cast<int>(frame.yuvHeight);
            frame_->width = codec_->width;
            frame_->height = codec_->height;
            frame_->format = AV_PIX_FMT_YUV420P;
            if (const int r = Av().av_frame_get_buffer(frame_.get(), 0); r < 0)
                return Fail(error, "out of memory", r);
            if (!StartStream(error))
                return false;
        }
        // Each ColourPreparer fixes its own size from its first frame, so preparers on different
        // threads could disagree. A mismatch ends the export.
        if (frame.yuvWidth != static_cast<unsigned>(codec_->width) ||
            frame.yuvHeight != static_cast<unsigned>(codec_->height))
            return Fail(error, "the picture changed its size", 0);
        // The encoder may still reference the previous buffer, as in FillGray16.
        if (const int r = Av().av_frame_make_writable(frame_.get()); r < 0)
            return Fail(error, "out of memory", r);
        ForEachPlaneRow(*frame_, frame.yuvWidth, frame.yuvHeight,
                        [&](unsigned char* row, size_t offset, unsigned bytes) {
                            std::memcpy(row, frame.yuv.data() + offset, bytes);
                        });
        return true;
    }

    bool Encode(AVFrame* frame, std::string& error)
    {
        int result = Av().avcodec_send_frame(codec_.get(), frame);
        if (result < 0)
            return Fail(error, "cannot encode", result);
        // Drains every packet that is ready. EAGAIN (more input needed) and EOF (fully flushed)
        // are the normal ways the loop ends.
        while ((result = Av().avcodec_receive_packet(codec_.get(), packet_.get())) >= 0) {
            if (!WritePacket(error))
                return false;
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            return Fail(error, "cannot encode", result);
        return true;
    }

    // A packet a decoding thread coded, stamped as the output's coder would have stamped it.
    bool WriteCoded(const DecodedFrame& frame, int64_t pts, std::string& error)
    {
        const int size = static_cast<int>(frame.coded.size());
        // av_new_packet takes an int size, so the byte count is narrowed first.
        if (const int r = Av().av_new_packet(packet_.get(), size); r < 0)
            return Fail(error, "out of memory", r);
        std::memcpy(packet_->data, frame.coded.data(), frame.coded.size());
        packet_->pts = pts;
        packet_->dts = pts;
        // Duration and flags, the key-frame flag included, come from the thread coder's own
        // packet.
        packet_->duration = frame.codedDuration;
        packet_->flags = frame.codedFlags;
        return WritePacket(error);
    }

    // Writes packet_ (the container takes its data) into the stream.
    bool WritePacket(std::string& error)
    {
        // Converts from the codec's milliseconds to the stream's time base as the muxer set it.
        Av().av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        // The container takes the packet's reference and leaves packet_ blank, ready for reuse.
        if (const int result = Av().av_interleaved_write_frame(format_.get(), packet_.get()); result < 0)
            return Fail(error, "cannot write " + options_.outputPath, result);
        return true;
    }

    const ExportOptions& options_;
    bool lossless_ = false;
    bool started_ = false;
    bool haveFirst_ = false;
    double first_ = 0.0;
    double frameRate_ = 0.0;
    int64_t lastPts_ = AV_NOPTS_VALUE;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> format_;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec_;
    AVStream* stream_ = nullptr;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
};

} // namespace

std::unique_ptr<FrameOutput> MakeVideoOutput(_KrDev*, const ExportOptions& options, const OutputPlan& plan,
                                             CreatedFiles& files, std::string& error)
{
    // If Open fails, nothing is returned and error holds the reason. The device handle is not used
    // here.
    auto output = std::make_unique<VideoOutput>(options);
    if (!output->Open(plan, files, error))
        return nullptr;
    return output;
}

} // namespace korvan::exporter
