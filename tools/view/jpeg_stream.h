// The coloured frames as JPEG pictures, made once per frame on a thread of their own for every
// stream client at once, so that neither capture nor one client waits for another.
#ifndef KORVAN_TOOLS_VIEW_JPEG_STREAM_H
#define KORVAN_TOOLS_VIEW_JPEG_STREAM_H

#include "frame_hub.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvan::view {

using JpegBytes = std::shared_ptr<const std::vector<unsigned char>>;

// Encodes frames' pictures, reusing its encoder and buffers from one frame to the next.
class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Magnifies `frame`'s picture `scale` times by pixel repetition (crisp edges) and encodes it
    // into `jpeg`. False when the encoder fails.
    bool Encode(const ViewFrame& frame, unsigned scale, int quality, std::vector<unsigned char>& jpeg);

private:
    void* encoder_;
    std::vector<unsigned char> scaled_;
};

class JpegStream {
public:
    JpegStream(FrameHub& hub, unsigned scale, int quality);
    ~JpegStream();
    JpegStream(const JpegStream&) = delete;
    JpegStream& operator=(const JpegStream&) = delete;

    // The newest picture once its frame number is above `after`; null after `timeoutMs` without
    // one or once stopping. `number` receives its frame number.
    JpegBytes WaitNewer(uint64_t after, unsigned timeoutMs, uint64_t& number);

    void Stop();

private:
    void Run();

    FrameHub& hub_;
    unsigned scale_;
    int quality_;
    std::mutex mutex_;
    std::condition_variable encoded_;
    JpegBytes latest_;
    uint64_t latestNumber_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_JPEG_STREAM_H
