/* Streaming part of the camera double's control interface. Frames, streaming faults and pacing are set
 * with the configuration text of camera_double.h; these keys follow "camera=N":
 *   frames=scene|pattern       what the camera shows: the scene simulator's frames of its product (the
 *                              default; the fixed pattern of frame_pattern.h for a product the simulator
 *                              cannot make), or always the fixed pattern
 *   scene_seed=N               seed of the simulated scene and its noise (default 1)
 *   buffers=N                  buffers granted for any nonzero request (default 2; 0 grants none)
 *   frame_us=US                one frame every US microseconds instead of the interval asked for
 *   unplug_after_frames=K      the camera leaves right after the library dequeued its K-th frame
 *   unplug_after_ms=MS         the camera leaves MS ms after streaming was turned on
 *   replug_after=MS|never      a camera that left by one of the two keys above comes back MS ms later
 *                              (default never); with them it leaves again in every new session
 *   fail_ioctl=REQ:E[:AFTER[:TIMES]]  request REQ (S_FMT, S_PARM, REQBUFS, QUERYBUF, QBUF, DQBUF,
 *                              STREAMON, STREAMOFF) fails with errno E, after AFTER successes, TIMES times
 *   fail_mmap=INDEX:E          mapping buffer INDEX fails with errno E (once)
 *   buffer_bytes=N             S_FMT's sizeimage and QUERYBUF's length say N bytes (a driver granting
 *                              buffers shorter than the frame; 0, the default: the frame size)
 *   short_frames=AFTER:COUNT   after AFTER whole frames, COUNT frames report half a frame in bytesused
 *   pause=AFTER:MS             after AFTER frames the camera sends nothing for MS ms
 *   skip_frames=AFTER:COUNT    after AFTER frames the camera's clock and frame number move on by COUNT
 *                              frames it never sends (the driver's sequence shows no gap)
 *   stall=AFTER:MS             after AFTER frames the camera sends nothing for MS ms while its clock
 *                              and frame number run on
 *   error_frames=AFTER:COUNT   after AFTER dequeued frames the next COUNT buffers come back flagged
 *                              V4L2_BUF_FLAG_ERROR
 *   record_requests=0|1        0: the double keeps no log of the camera's streaming and extension-unit
 *                              requests, so that a long run does not grow it (default 1)
 *   signal=SIG:COUNT           signal SIG goes to the thread waiting in poll, COUNT times, at most
 *                              once per frame period
 * A camera that leaves by a scripted unplug reports POLLERR|POLLHUP to a waiting poll, fails later
 * requests with ENODEV, and its device file and sysfs entry vanish (at the next call that reaches the
 * camera, which is the waiting poll when a capture thread runs). Frames of either kind carry the frame
 * number where frame_pattern.h puts it.
 */
#ifndef KORVAN_TESTS_DOUBLE_STREAM_CONTROL_H
#define KORVAN_TESTS_DOUBLE_STREAM_CONTROL_H

#include "double/stream_types.h"

#include <cstddef>

extern "C" {
/* Counts of camera N's current streaming session (zeros when none); 0, or -1 for an unknown camera. */
int korvan_double_stream_stats(int camera, korvan_double::StreamStats* out);
/* Copies up to capacity streaming requests camera N received, oldest first; returns how many there are. */
size_t korvan_double_stream_requests(int camera, korvan_double::StreamRequest* out, size_t capacity);
void korvan_double_stream_clear_requests(int camera);
/* Buffer mappings the application holds on any camera now. */
size_t korvan_double_stream_mappings(void);
}

#include <dlfcn.h>

#include <stdexcept>
#include <vector>

namespace korvan::testing {

// Reaches the streaming part of the preloaded double from a test (looked up at run time, like
// CameraDouble).
class StreamDouble {
public:
    static korvan_double::StreamStats Stats(int camera)
    {
        korvan_double::StreamStats stats{};
        Fn<decltype(&korvan_double_stream_stats)>("korvan_double_stream_stats")(camera, &stats);
        return stats;
    }

    static std::vector<korvan_double::StreamRequest> Requests(int camera)
    {
        auto get = Fn<decltype(&korvan_double_stream_requests)>("korvan_double_stream_requests");
        std::vector<korvan_double::StreamRequest> requests(get(camera, nullptr, 0));
        requests.resize(get(camera, requests.data(), requests.size()));
        return requests;
    }

    // The requests of one kind, in order.
    static std::vector<korvan_double::StreamRequest> Requests(int camera, unsigned long request)
    {
        std::vector<korvan_double::StreamRequest> matching;
        for (const auto& entry : Requests(camera))
            if (entry.request == request)
                matching.push_back(entry);
        return matching;
    }

    static void ClearRequests(int camera)
    {
        Fn<decltype(&korvan_double_stream_clear_requests)>("korvan_double_stream_clear_requests")(camera);
    }

    static size_t Mappings() { return Fn<decltype(&korvan_double_stream_mappings)>("korvan_double_stream_mappings")(); }

private:
    template <typename F>
    static F Fn(const char* name)
    {
        void* symbol = dlsym(RTLD_DEFAULT, name);
        if (!symbol)
            throw std::runtime_error("the camera double is not preloaded");
        return reinterpret_cast<F>(symbol);
    }
};

} // namespace korvan::testing

#endif /* KORVAN_TESTS_DOUBLE_STREAM_CONTROL_H */
