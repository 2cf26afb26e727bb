// The coloured frames as JPEG pictures, made once per frame on a thread of their own for every
// stream client at once, so that neither capture nor one client waits for another.
#include "jpeg_stream.h"

#include <turbojpeg.h>

#include <chrono>
#include <cstring>

namespace korvan::view {
namespace {

constexpr unsigned kWaitMs = 500;
constexpr size_t kSpareBuffers = 4; // pictures still being sent to slow clients

} // namespace

JpegEncoder::JpegEncoder() : encoder_(tjInitCompress()) {}

JpegEncoder::~JpegEncoder()
{
    if (encoder_)
        tjDestroy(encoder_);
}

bool JpegEncoder::Encode(const ViewFrame& frame, unsigned scale, int quality, std::vector<unsigned char>& jpeg)
{
    if (!encoder_)
        return false;
    std::vector<unsigned char>& scaled = scaled_;
    const unsigned channels = frame.channels;
    const unsigned width = frame.width * scale;
    const unsigned height = frame.height * scale;
    const unsigned char* pixels = frame.image.data();
    if (scale > 1) {
        scaled.resize(static_cast<size_t>(width) * height * channels);
        for (unsigned y = 0; y < height; ++y) {
            const unsigned char* src = frame.image.data() + static_cast<size_t>(y / scale) * frame.width * channels;
            unsigned char* dst = scaled.data() + static_cast<size_t>(y) * width * channels;
            for (unsigned x = 0; x < width; ++x)
                std::memcpy(dst + static_cast<size_t>(x) * channels, src + static_cast<size_t>(x / scale) * channels,
                            channels);
        }
        pixels = scaled.data();
    }
    const int subsampling = channels == 1 ? TJSAMP_GRAY : TJSAMP_420;
    jpeg.resize(tjBufSize(static_cast<int>(width), static_cast<int>(height), subsampling));
    unsigned char* out = jpeg.data();
    unsigned long size = jpeg.size();
    const int status = tjCompress2(encoder_, pixels, static_cast<int>(width), 0, static_cast<int>(height),
                                   channels == 1 ? TJPF_GRAY : TJPF_RGB, &out, &size, subsampling, quality,
                                   TJFLAG_NOREALLOC | TJFLAG_FASTDCT);
    if (status != 0)
        return false;
    jpeg.resize(size);
    return true;
}

JpegStream::JpegStream(FrameHub& hub, unsigned scale, int quality)
    : hub_(hub), scale_(scale), quality_(quality), thread_([this] { Run(); })
{
}

JpegStream::~JpegStream()
{
    Stop();
}

void JpegStream::Stop()
{
    stopping_.store(true);
    {
        std::lock_guard lock(mutex_);
    }
    encoded_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

JpegBytes JpegStream::WaitNewer(uint64_t after, unsigned timeoutMs, uint64_t& number)
{
    std::unique_lock lock(mutex_);
    encoded_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return stopping_.load() || (latest_ && latestNumber_ > after); });
    if (stopping_.load() || !latest_ || latestNumber_ <= after)
        return nullptr;
    number = latestNumber_;
    return latest_;
}

// Buffers go round a small pool; one still held by a client that sends slowly is left to it and a
// fresh one takes its place.
void JpegStream::Run()
{
    ViewFrame frame;
    JpegEncoder encoder;
    std::vector<std::shared_ptr<std::vector<unsigned char>>> pool(kSpareBuffers);
    size_t next = 0;
    while (!stopping_.load()) {
        if (!hub_.WaitNewer(frame.number, kWaitMs, frame)) {
            if (hub_.Closed())
                break; // a closed hub answers at once: waiting on would spin
            continue;
        }
        std::shared_ptr<std::vector<unsigned char>>& slot = pool[next];
        next = (next + 1) % pool.size();
        if (!slot || slot.use_count() > 1)
            slot = std::make_shared<std::vector<unsigned char>>();
        if (!encoder.Encode(frame, scale_, quality_, *slot))
            continue;
        {
            std::lock_guard lock(mutex_);
            latest_ = slot;
            latestNumber_ = frame.number;
        }
        encoded_.notify_all();
    }
}

} // namespace korvan::view
