// What tests set and read on the streaming side of a double camera: model, faults, record, counts.
#ifndef KORVAN_TESTS_DOUBLE_STREAM_TYPES_H
#define KORVAN_TESTS_DOUBLE_STREAM_TYPES_H

#include <cstdint>

#include <linux/videodev2.h>

namespace korvan_double {

// Frame geometry and telemetry revision of a camera model, as its firmware sends them.
struct StreamModel {
    uint32_t width;
    uint32_t height;
    uint32_t extraLines;
    uint8_t telemetryRevision;
    uint16_t productId;
};

// Geometry by product ID, as the camera family defines it: 160 x 120 with 2 extra lines for
// 0x2302 to 0x2305, 80 x 60 with 4 otherwise; revision 10 for type A 0x2302, 9 for the other
// type A models, 14 for type B and D.
inline StreamModel StreamModelForProduct(uint16_t productId)
{
    if (productId >= 0x2302 && productId <= 0x2305)
        return {160, 120, 2, static_cast<uint8_t>(productId == 0x2302 ? 10 : 14), productId};
    const bool typeBOrD = productId == 0x2301 || productId == 0x2320;
    return {80, 60, 4, static_cast<uint8_t>(typeBOrD ? 14 : 9), productId};
}

// Where the double writes its frame number: a 32-bit telemetry value (low-order word first) at this
// byte offset from the start of the first extra line, in a word no reader of the kit uses.
constexpr unsigned kFrameNumberOffset = 12;

// Content, faults and pacing of one camera's stream. Defaults: a well-behaved camera showing a scene.
struct StreamFaults {
    bool sceneFrames = true;       // the scene simulator's frames; false: the fixed pattern
    uint32_t sceneSeed = 1;
    uint32_t grantedBuffers = 2;   // buffers granted for any nonzero request
    uint32_t framePeriodUs = 0;    // 0: the frame interval the library asked for
    int32_t unplugAfterFrames = -1; // unplug once the library has dequeued this many frames
    int32_t unplugAfterMs = -1;     // unplug this long after streaming was turned on
    int32_t replugAfterMs = -1;     // a scripted unplug comes back after this long; -1 never
    unsigned long failRequest = 0;  // a VIDIOC_ request that fails with failErrno ...
    int failErrno = 0;
    uint32_t failAfter = 0;         // ... once this many calls of it have succeeded ...
    uint32_t failTimes = 1;         // ... this many times in a row
    int32_t failMmapIndex = -1;     // mapping this buffer fails with failMmapErrno
    int failMmapErrno = 0;
    int32_t pauseAfterFrames = -1;  // after this many frames the camera sends nothing for pauseMs
    uint32_t pauseMs = 0;
    uint32_t bufferBytes = 0;       // buffer length that S_FMT and QUERYBUF report; 0: the frame size
    int32_t shortAfterFrames = -1;  // after this many whole frames, shortFrameCount frames report
    uint32_t shortFrameCount = 0;   // half a frame in bytesused
    int32_t skipAfterFrames = -1;   // after this many frames the camera's clock and frame number move on
    uint32_t skipCount = 0;         // by this many frames it never sends (the driver sees no gap)
    int32_t stallAfterFrames = -1;  // after this many frames the camera sends nothing for stallMs while
    uint32_t stallMs = 0;           // its clock runs on
    int32_t errorAfterFrames = -1;  // after this many dequeued frames the next errorCount buffers come
    uint32_t errorCount = 0;        // back flagged as failed
    bool recordRequests = true;     // false: no log of streaming or extension-unit requests (long runs)
    int signalNumber = 0;           // sent to the thread waiting in poll, at most one per frame period,
    uint32_t signalCount = 0;       // this many times
};

// One streaming request the double received.
struct StreamRequest {
    unsigned long request; // VIDIOC_ number
    uint32_t type;
    uint32_t memory;
    uint32_t count;        // REQBUFS: asked for (the reply is in granted)
    uint32_t granted;
    uint32_t index;        // QUERYBUF, QBUF; DQBUF: the index handed out
    uint32_t width;        // S_FMT
    uint32_t height;
    uint32_t pixelFormat;
    uint32_t field;
    uint32_t bytesPerLine;
    uint32_t sizeImage;
    uint32_t timePerFrameNumerator; // S_PARM
    uint32_t timePerFrameDenominator;
    int error;             // errno answered; 0 = success
};

struct StreamStats {
    uint32_t framesProduced;  // filled into a queued buffer
    uint32_t framesDropped;   // due while no buffer was queued
    uint32_t framesDequeued;
    uint32_t buffersAllocated; // driver buffers now held (0 after REQBUFS 0)
    uint32_t signalsSent;
    uint32_t pollsInterrupted; // waits that ended with EINTR
    bool streaming;
    bool unplugged;
};

} // namespace korvan_double

#endif // KORVAN_TESTS_DOUBLE_STREAM_TYPES_H
