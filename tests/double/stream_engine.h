// The streaming side of one double camera: format, buffers, frame production, poll and faults.
#ifndef KORVAN_TESTS_DOUBLE_STREAM_ENGINE_H
#define KORVAN_TESTS_DOUBLE_STREAM_ENGINE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

#include "double/scene_frames.h"
#include "double/stream_types.h"

namespace korvan_double {

class StreamEngine {
public:
    StreamEngine(StreamModel model, const StreamFaults& faults);
    ~StreamEngine(); // production stops, driver memory goes (the application's mappings stay valid)
    StreamEngine(const StreamEngine&) = delete;
    StreamEngine& operator=(const StreamEngine&) = delete;

    StreamFaults Faults();
    void SetFaults(const StreamFaults& faults);

    // Video4Linux2 requests; each returns 0 or the errno the driver would answer.
    int Ioctl(unsigned long request, void* arg);
    // Maps a buffer for the application; returns MAP_FAILED with *error set on failure.
    void* Mmap(size_t length, int prot, int flags, long long offset, int* error);

    // Poll support: the descriptor is readable whenever Revents would report something.
    int WaitFd() const { return wakeFd_; }
    short Revents(short requested);
    void BeginWait(pthread_t waiter);
    void EndWait(bool interrupted);

    // The camera left the bus (the library sees POLLERR|POLLHUP, then ENODEV).
    void Unplug();
    // True once after a scripted unplug fired: the caller makes the device file and sysfs vanish.
    // The producing thread never does it itself, so it never waits for the double's lock.
    bool TakeScriptedUnplug();

    StreamStats Stats();
    std::vector<StreamRequest> Requests();
    void ClearRequests();

private:
    struct Buffer {
        unsigned char* memory; // the double's own view of the buffer
        bool queued;
        bool done;
        uint32_t sequence;
    };
    using Clock = std::chrono::steady_clock;

    int Dispatch(unsigned long request, void* arg, StreamRequest& record, std::unique_lock<std::mutex>& lock);
    int SetFormat(v4l2_format* format, StreamRequest& record);
    int SetParameters(v4l2_streamparm* parameters, StreamRequest& record);
    int RequestBuffers(v4l2_requestbuffers* request, StreamRequest& record);
    int QueryBuffer(v4l2_buffer* buffer, StreamRequest& record);
    int QueueBuffer(v4l2_buffer* buffer, StreamRequest& record);
    int DequeueBuffer(v4l2_buffer* buffer, StreamRequest& record);
    int StreamOn(const int* type);
    int StreamOff(const int* type, std::unique_lock<std::mutex>& lock);
    void FillDescriptor(uint32_t index, v4l2_buffer* buffer) const;
    bool InjectedFailure(unsigned long request, int* error);
    void FreeBuffers();
    void StopProducer(std::unique_lock<std::mutex>& lock);
    void Produce();
    void PrepareFrame(std::unique_lock<std::mutex>& lock);
    bool Tick(Clock::time_point now); // false: the camera unplugged itself
    bool CameraSkips(Clock::time_point now); // true while a scripted stall keeps the camera silent
    void SkipCameraFrames(uint32_t count);
    void UnplugLocked();
    void SyncWake();
    Clock::duration FramePeriod() const;

    const StreamModel model_;
    const size_t frameBytes_;
    const size_t bufferStride_; // page-aligned distance between buffers in the backing memory

    std::mutex mutex_;
    std::condition_variable producerWake_;
    StreamFaults faults_;
    std::vector<StreamRequest> requests_;
    StreamStats stats_{};
    bool formatSet_ = false;
    uint32_t timePerFrameNumerator_ = 30;
    uint32_t timePerFrameDenominator_ = 259;
    std::vector<Buffer> buffers_;
    int memoryFd_ = -1;
    unsigned char* memory_ = nullptr;
    size_t memoryBytes_ = 0;
    std::deque<uint32_t> queued_;
    std::deque<uint32_t> done_;
    bool streaming_ = false;
    bool unplugged_ = false;
    bool unplugPending_ = false;
    bool scriptedUnplug_ = false;
    uint32_t nextSequence_ = 0;    // the driver's count of frames that started
    uint32_t nextFrameNumber_ = 0; // the camera's own, which also counts frames it skipped
    uint32_t clockAheadMs_ = 0;    // pattern frames: skipped frames added to the wall-clock TIME
    bool skipDone_ = false;
    bool stallStarted_ = false;
    Clock::time_point stallEnd_{};
    Clock::time_point streamStart_{};
    Clock::time_point pauseEnd_{};
    bool pauseStarted_ = false;
    std::thread producer_;
    std::unique_ptr<SceneFrames> scene_; // used by the producing thread only
    bool stopProducer_ = false;
    int wakeFd_ = -1;
    bool wakeSignalled_ = false;
    bool waiterPresent_ = false;
    pthread_t waiter_{};
};

} // namespace korvan_double

#endif // KORVAN_TESTS_DOUBLE_STREAM_ENGINE_H
