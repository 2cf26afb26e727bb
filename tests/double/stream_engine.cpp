// The streaming side of one double camera: format, buffers, frame production, poll and faults.
#include "double/stream_engine.h"

#include "double/frame_pattern.h"
#include "double/stream_mappings.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <utility>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace korvan_double {
namespace {

// Upper bound on how many buffers one REQBUFS can grant, whatever the faults ask for.
constexpr uint32_t kMaxBuffers = 32;

bool IsCapture(uint32_t type)
{
    return type == V4L2_BUF_TYPE_VIDEO_CAPTURE;
}

// Rounds up to a multiple of the system page size; with 4096-byte pages, 614400 stays 614400 and
// 614401 becomes 618496.
size_t PageAligned(size_t bytes)
{
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

// YUYV uses two bytes per pixel, counted over height plus the extra lines; for example 640 wide,
// 480 high and 2 extra lines gives 640*2*482 = 616960 frame bytes, which PageAligned turns into a
// 618496-byte stride.
StreamEngine::StreamEngine(StreamModel model, const StreamFaults& faults)
    : model_(model),
      frameBytes_(static_cast<size_t>(model.width) * 2 * (model.height + model.extraLines)),
      bufferStride_(PageAligned(frameBytes_)),
      faults_(faults),
      wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // A fresh engine is not streaming, so this makes the wake eventfd readable at once, matching
    // the POLLERR that Revents reports.
    std::lock_guard lock(mutex_);
    SyncWake();
}

StreamEngine::~StreamEngine()
{
    // The producer is joined before the buffers are freed, so Tick cannot paint into freed memory;
    // application mappings stay registered but lose their owner.
    std::unique_lock lock(mutex_);
    StopProducer(lock);
    FreeBuffers();
    lock.unlock();
    OrphanMappings(this);
    if (wakeFd_ >= 0)
        RawClose(wakeFd_);
}

StreamFaults StreamEngine::Faults()
{
    std::lock_guard lock(mutex_);
    return faults_;
}

void StreamEngine::SetFaults(const StreamFaults& faults)
{
    std::lock_guard lock(mutex_);
    // Changing a pause, skip or stall setting re-arms that one-shot fault; a setting that is left
    // unchanged keeps its fired state.
    if (faults.pauseAfterFrames != faults_.pauseAfterFrames || faults.pauseMs != faults_.pauseMs)
        pauseStarted_ = false;
    if (faults.skipAfterFrames != faults_.skipAfterFrames || faults.skipCount != faults_.skipCount)
        skipDone_ = false;
    if (faults.stallAfterFrames != faults_.stallAfterFrames || faults.stallMs != faults_.stallMs)
        stallStarted_ = false;
    faults_ = faults;
    // Lets a waiting producer recheck its wake condition under the new faults.
    producerWake_.notify_all();
}

int StreamEngine::Ioctl(unsigned long request, void* arg)
{
    std::unique_lock lock(mutex_);
    // Every request gets a record with its error, including injected failures and ENODEV after
    // unplug, but the record is kept only when recordRequests is on.
    StreamRequest record{};
    record.request = request;
    int error = 0;
    // Injected failures are checked before the unplugged state, so a scripted errno still comes
    // back after an unplug.
    if (!InjectedFailure(request, &error))
        error = unplugged_ ? ENODEV : Dispatch(request, arg, record, lock);
    record.error = error;
    if (faults_.recordRequests)
        requests_.push_back(record);
    return error;
}

int StreamEngine::Dispatch(unsigned long request, void* arg, StreamRequest& record,
                           std::unique_lock<std::mutex>& lock)
{
    // Rejecting a null argument here covers every handler, including the int dereference for
    // STREAMON and STREAMOFF.
    if (!arg)
        return EFAULT;
    switch (request) {
    case VIDIOC_S_FMT:
        return SetFormat(static_cast<v4l2_format*>(arg), record);
    case VIDIOC_S_PARM:
        return SetParameters(static_cast<v4l2_streamparm*>(arg), record);
    case VIDIOC_REQBUFS:
        return RequestBuffers(static_cast<v4l2_requestbuffers*>(arg), record);
    case VIDIOC_QUERYBUF:
        return QueryBuffer(static_cast<v4l2_buffer*>(arg), record);
    case VIDIOC_QBUF:
        return QueueBuffer(static_cast<v4l2_buffer*>(arg), record);
    case VIDIOC_DQBUF:
        return DequeueBuffer(static_cast<v4l2_buffer*>(arg), record);
    case VIDIOC_STREAMON:
        // STREAMON and STREAMOFF pass a pointer to the buffer type rather than a struct, so the
        // record's type is filled in here.
        record.type = static_cast<uint32_t>(*static_cast<int*>(arg));
        return StreamOn(static_cast<int*>(arg));
    case VIDIOC_STREAMOFF:
        record.type = static_cast<uint32_t>(*static_cast<int*>(arg));
        // StreamOff needs the lock because joining the producer requires releasing the mutex.
        return StreamOff(static_cast<int*>(arg), lock);
    default:
        return ENOTTY;
    }
}

// Only the configured request is affected: the first failAfter matching calls pass and count it
// down, then the next failTimes calls fail with failErrno. For example, failAfter 2 and failTimes
// 1 means calls 1 and 2 succeed, call 3 fails and call 4 succeeds. The counters live in faults_,
// so Faults() shows what remains.
bool StreamEngine::InjectedFailure(unsigned long request, int* error)
{
    if (faults_.failRequest != request || faults_.failTimes == 0)
        return false;
    if (faults_.failAfter > 0) {
        --faults_.failAfter;
        return false;
    }
    --faults_.failTimes;
    *error = faults_.failErrno;
    return true;
}

// Accepts only YUYV of the model's width x (height + extra lines), and reports what it set.
int StreamEngine::SetFormat(v4l2_format* format, StreamRequest& record)
{
    v4l2_pix_format& pix = format->fmt.pix;
    // The record keeps what the application asked for, before any check or rewrite.
    record.type = format->type;
    record.width = pix.width;
    record.height = pix.height;
    record.pixelFormat = pix.pixelformat;
    record.field = pix.field;
    record.bytesPerLine = pix.bytesperline;
    record.sizeImage = pix.sizeimage;
    if (!IsCapture(format->type) || pix.pixelformat != V4L2_PIX_FMT_YUYV || pix.width != model_.width ||
        pix.height != model_.height + model_.extraLines)
        return EINVAL;
    // This comes after the shape checks, so a wrong format while streaming still answers EINVAL.
    if (streaming_ || !buffers_.empty())
        return EBUSY;
    pix.field = V4L2_FIELD_NONE;
    pix.bytesperline = model_.width * 2;
    // A bufferBytes fault changes only the advertised size image and buffer length; DequeueBuffer
    // still reports frameBytes_ as bytesused.
    pix.sizeimage = faults_.bufferBytes != 0 ? faults_.bufferBytes : static_cast<uint32_t>(frameBytes_);
    pix.colorspace = V4L2_COLORSPACE_SRGB;
    formatSet_ = true;
    return 0;
}

int StreamEngine::SetParameters(v4l2_streamparm* parameters, StreamRequest& record)
{
    record.type = parameters->type;
    v4l2_fract& interval = parameters->parm.capture.timeperframe;
    record.timePerFrameNumerator = interval.numerator;
    record.timePerFrameDenominator = interval.denominator;
    if (!IsCapture(parameters->type))
        return EINVAL;
    // A zero numerator or denominator leaves the stored interval alone; either way the current
    // interval is written back, so a zero interval works as a query.
    if (interval.numerator != 0 && interval.denominator != 0) {
        timePerFrameNumerator_ = interval.numerator;
        timePerFrameDenominator_ = interval.denominator;
    }
    interval = {timePerFrameNumerator_, timePerFrameDenominator_};
    parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    return 0;
}

int StreamEngine::RequestBuffers(v4l2_requestbuffers* request, StreamRequest& record)
{
    record.type = request->type;
    record.memory = request->memory;
    record.count = request->count;
    if (!IsCapture(request->type) || request->memory != V4L2_MEMORY_MMAP)
        return EINVAL;
    if (streaming_)
        return EBUSY;
    // Buffers the application still maps cannot be freed or replaced.
    if (!buffers_.empty() && LiveMappingsOf(this) > 0)
        return EBUSY;
    // The old buffers are freed before the count is looked at, so a count of 0 releases everything
    // and returns 0, and a later failure leaves no buffers at all.
    FreeBuffers();
    if (request->count > 0) {
        if (!formatSet_)
            return EINVAL;
        // The granted count comes from the faults, not from the request, capped at kMaxBuffers;
        // for example grantedBuffers 40 yields 32 buffers. A value of 0 grants none and still
        // succeeds with count 0.
        const uint32_t count = std::min(faults_.grantedBuffers, kMaxBuffers);
        if (count > 0) {
            // All buffers share one memfd at multiples of bufferStride_, and the double writes
            // frames through its own mapping memory_.
            memoryBytes_ = bufferStride_ * count;
            memoryFd_ = memfd_create("korvan-double-buffers", MFD_CLOEXEC);
            if (memoryFd_ < 0 || ftruncate(memoryFd_, static_cast<off_t>(memoryBytes_)) != 0)
                return ENOMEM;
            void* memory = RawMmap(nullptr, memoryBytes_, PROT_READ | PROT_WRITE, MAP_SHARED, memoryFd_, 0);
            if (memory == MAP_FAILED)
                return ENOMEM;
            memory_ = static_cast<unsigned char*>(memory);
            for (uint32_t i = 0; i < count; ++i)
                buffers_.push_back({memory_ + bufferStride_ * i, false, false, 0});
        }
    }
    // The application learns the granted count through the count it passed in.
    request->count = static_cast<uint32_t>(buffers_.size());
    record.granted = request->count;
    return 0;
}

// The offset is the page-aligned start that Mmap checks against; with a 618496-byte stride, index
// 2 has offset 1236992. MAPPED is always set, plus QUEUED or DONE according to the entry.
void StreamEngine::FillDescriptor(uint32_t index, v4l2_buffer* buffer) const
{
    const Buffer& entry = buffers_[index];
    buffer->index = index;
    buffer->length = faults_.bufferBytes != 0 ? faults_.bufferBytes : static_cast<uint32_t>(frameBytes_);
    buffer->m.offset = static_cast<uint32_t>(bufferStride_ * index);
    buffer->flags = V4L2_BUF_FLAG_MAPPED;
    if (entry.queued)
        buffer->flags |= V4L2_BUF_FLAG_QUEUED;
    if (entry.done)
        buffer->flags |= V4L2_BUF_FLAG_DONE;
    buffer->field = V4L2_FIELD_NONE;
}

int StreamEngine::QueryBuffer(v4l2_buffer* buffer, StreamRequest& record)
{
    record.type = buffer->type;
    record.memory = buffer->memory;
    record.index = buffer->index;
    if (!IsCapture(buffer->type) || buffer->index >= buffers_.size())
        return EINVAL;
    FillDescriptor(buffer->index, buffer);
    return 0;
}

int StreamEngine::QueueBuffer(v4l2_buffer* buffer, StreamRequest& record)
{
    record.type = buffer->type;
    record.memory = buffer->memory;
    record.index = buffer->index;
    if (!IsCapture(buffer->type) || buffer->memory != V4L2_MEMORY_MMAP || buffer->index >= buffers_.size())
        return EINVAL;
    Buffer& entry = buffers_[buffer->index];
    // A buffer that is queued, or filled but not yet dequeued, cannot be queued again.
    if (entry.queued || entry.done)
        return EINVAL;
    entry.queued = true;
    // The producer fills buffers from the front of queued_, in the order they were queued.
    queued_.push_back(buffer->index);
    FillDescriptor(buffer->index, buffer);
    return 0;
}

int StreamEngine::DequeueBuffer(v4l2_buffer* buffer, StreamRequest& record)
{
    record.type = buffer->type;
    record.memory = buffer->memory;
    // Dequeuing before STREAMON answers EINVAL; while streaming with nothing filled it answers
    // EAGAIN, as a nonblocking descriptor would.
    if (!IsCapture(buffer->type) || buffer->memory != V4L2_MEMORY_MMAP || !streaming_)
        return EINVAL;
    if (done_.empty())
        return EAGAIN;
    // Buffers come back in the order the producer filled them.
    const uint32_t index = done_.front();
    done_.pop_front();
    Buffer& entry = buffers_[index];
    entry.done = false;
    FillDescriptor(index, buffer);
    buffer->bytesused = static_cast<uint32_t>(frameBytes_);
    buffer->sequence = entry.sequence;
    // Once framesDequeued reaches errorAfterFrames, the next errorCount dequeues carry the ERROR
    // flag, and each one uses up part of the count.
    if (faults_.errorAfterFrames >= 0 && faults_.errorCount > 0 &&
        stats_.framesDequeued >= static_cast<uint32_t>(faults_.errorAfterFrames)) {
        --faults_.errorCount;
        buffer->flags |= V4L2_BUF_FLAG_ERROR;
    }
    record.index = index;
    // The dequeues numbered shortFrom through shortFrom+count-1, counted from 0, report half the
    // bytes; with shortAfterFrames 3 and count 2, the fourth and fifth dequeues are short.
    const int64_t shortFrom = faults_.shortAfterFrames;
    if (shortFrom >= 0 && stats_.framesDequeued >= shortFrom && stats_.framesDequeued < shortFrom + faults_.shortFrameCount)
        buffer->bytesused = static_cast<uint32_t>(frameBytes_ / 2);
    ++stats_.framesDequeued;
    // The unplug is only marked pending here; the producer carries it out when it wakes, and
    // clearing done_ drops frames that were filled but not delivered.
    if (faults_.unplugAfterFrames >= 0 && stats_.framesDequeued >= static_cast<uint32_t>(faults_.unplugAfterFrames)) {
        // The camera leaves right after this frame; what it had not yet handed over is gone.
        unplugPending_ = true;
        for (uint32_t lost : done_)
            buffers_[lost].done = false;
        done_.clear();
        producerWake_.notify_all();
    }
    // This may clear the wake descriptor if this dequeue emptied done_.
    SyncWake();
    return 0;
}

int StreamEngine::StreamOn(const int* type)
{
    // STREAMON needs buffers; a repeated STREAMON succeeds without starting a second producer.
    if (!IsCapture(static_cast<uint32_t>(*type)) || buffers_.empty())
        return EINVAL;
    if (streaming_)
        return 0;
    streaming_ = true;
    // Base time for unplugAfterMs and for the pattern frames' time stamp.
    streamStart_ = Clock::now();
    stopProducer_ = false;
    producer_ = std::thread([this] { Produce(); });
    SyncWake();
    return 0;
}

int StreamEngine::StreamOff(const int* type, std::unique_lock<std::mutex>& lock)
{
    if (!IsCapture(static_cast<uint32_t>(*type)))
        return EINVAL;
    // STREAMOFF also succeeds when not streaming. The producer's loop condition sees streaming_
    // turn false and exits, and StopProducer then joins it with the lock dropped, so other calls
    // may run meanwhile.
    streaming_ = false;
    // Every buffer goes back to the application, filled or not.
    for (Buffer& entry : buffers_)
        entry.queued = entry.done = false;
    queued_.clear();
    done_.clear();
    SyncWake();
    StopProducer(lock);
    return 0;
}

void* StreamEngine::Mmap(size_t length, int prot, int flags, long long offset, int* error)
{
    std::lock_guard lock(mutex_);
    int failure = unplugged_ ? ENODEV : 0;
    // A negative offset becomes an out-of-range index and so gets EINVAL. The offset must be
    // exactly a buffer's start and the length at most one stride; with a 618496-byte stride,
    // offset 618496 is buffer 1 and offset 618500 is rejected.
    const auto index = offset >= 0 ? static_cast<size_t>(offset) / bufferStride_ : buffers_.size();
    if (!failure && (index >= buffers_.size() || static_cast<size_t>(offset) != index * bufferStride_ ||
                     length == 0 || length > bufferStride_ || (flags & MAP_SHARED) == 0))
        failure = EINVAL;
    // One-shot: failMmapIndex is reset to -1 once it fires.
    if (!failure && faults_.failMmapIndex >= 0 && index == static_cast<size_t>(faults_.failMmapIndex)) {
        faults_.failMmapIndex = -1;
        failure = faults_.failMmapErrno;
    }
    // The application gets its own mapping of the memfd, separate from memory_, and it is
    // registered so that RequestBuffers and the unmap path can find it. Only MAP_SHARED is passed
    // on; any other flags the caller gave are dropped.
    void* address = failure ? MAP_FAILED : RawMmap(nullptr, length, prot, MAP_SHARED, memoryFd_, offset);
    if (address == MAP_FAILED) {
        *error = failure ? failure : errno;
        return MAP_FAILED;
    }
    RegisterMapping(address, length, this);
    return address;
}

short StreamEngine::Revents(short requested)
{
    std::lock_guard lock(mutex_);
    short events = 0;
    // Unplug takes precedence over not streaming; while streaming with nothing filled, no event is
    // reported.
    if (unplugged_)
        events = POLLERR | POLLHUP;
    else if (!streaming_)
        events = POLLERR; // as a driver answers outside streaming
    else if (!done_.empty())
        events = requested & (POLLIN | POLLRDNORM);
    return events;
}

void StreamEngine::BeginWait(pthread_t waiter)
{
    std::lock_guard lock(mutex_);
    // Only the most recent waiter is remembered, as the target of the signal fault in Tick.
    waiter_ = waiter;
    waiterPresent_ = true;
}

void StreamEngine::EndWait(bool interrupted)
{
    std::lock_guard lock(mutex_);
    waiterPresent_ = false;
    if (interrupted)
        ++stats_.pollsInterrupted;
}

void StreamEngine::Unplug()
{
    std::lock_guard lock(mutex_);
    UnplugLocked();
}

bool StreamEngine::TakeScriptedUnplug()
{
    std::lock_guard lock(mutex_);
    return std::exchange(scriptedUnplug_, false);
}

void StreamEngine::UnplugLocked()
{
    // Streaming state and buffers stay, but the producer loop exits on unplugged_, and Ioctl
    // answers ENODEV from now on.
    unplugged_ = true;
    unplugPending_ = false;
    done_.clear();
    producerWake_.notify_all();
    SyncWake();
}

StreamStats StreamEngine::Stats()
{
    std::lock_guard lock(mutex_);
    StreamStats stats = stats_;
    // These fields are taken from the live state at snapshot time rather than from stats_.
    stats.buffersAllocated = static_cast<uint32_t>(buffers_.size());
    stats.streaming = streaming_;
    stats.unplugged = unplugged_;
    return stats;
}

std::vector<StreamRequest> StreamEngine::Requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void StreamEngine::ClearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Only the double's own mapping and descriptor are released; application mappings of the memfd
// remain usable. Callers reach this when not streaming or after the producer has stopped.
void StreamEngine::FreeBuffers()
{
    buffers_.clear();
    queued_.clear();
    done_.clear();
    if (memory_)
        RawMunmap(memory_, memoryBytes_);
    if (memoryFd_ >= 0)
        RawClose(memoryFd_);
    memory_ = nullptr;
    memoryFd_ = -1;
    memoryBytes_ = 0;
}

void StreamEngine::StopProducer(std::unique_lock<std::mutex>& lock)
{
    if (!producer_.joinable())
        return;
    stopProducer_ = true;
    producerWake_.notify_all();
    // Moving the thread out first makes a second StopProducer see nothing joinable; the lock is
    // released because Produce needs the mutex to finish.
    std::thread producer = std::move(producer_);
    lock.unlock();
    producer.join();
    lock.lock();
}

StreamEngine::Clock::duration StreamEngine::FramePeriod() const
{
    // A framePeriodUs fault overrides the interval; otherwise, for example, 1/30 gives
    // 1000000*1/30 = 33333 µs after integer division.
    if (faults_.framePeriodUs > 0)
        return std::chrono::microseconds(faults_.framePeriodUs);
    return std::chrono::microseconds(1'000'000ULL * timePerFrameNumerator_ / timePerFrameDenominator_);
}

// Runs while streaming is on: one frame per period into the oldest queued buffer.
void StreamEngine::Produce()
{
    std::unique_lock lock(mutex_);
    // Deadlines advance from the first one rather than from the wake time, so work done per frame
    // does not stretch the period.
    Clock::time_point due = Clock::now() + FramePeriod();
    while (!stopProducer_ && streaming_ && !unplugged_) {
        // Prepares the next scene frame before waiting, so it is ready when the deadline comes.
        PrepareFrame(lock);
        // Wakes early only to stop or to carry out a pending unplug.
        producerWake_.wait_until(lock, due, [this] { return stopProducer_ || !streaming_ || unplugged_ || unplugPending_; });
        if (stopProducer_ || !streaming_ || unplugged_)
            break;
        // A pending unplug, or Tick reporting the unplugAfterMs deadline, unplugs here;
        // scriptedUnplug_ is left for TakeScriptedUnplug's caller, and the thread ends.
        if (unplugPending_ || !Tick(Clock::now())) {
            UnplugLocked();
            scriptedUnplug_ = true;
            return;
        }
        due += FramePeriod();
        // For example, if due is already 100 ms in the past, the next frame comes one period from
        // now instead of several firing at once.
        if (due < Clock::now())
            due = Clock::now() + FramePeriod(); // fell behind (a slow machine): do not burst
    }
}

// Makes the scene's next frame ahead of its time, without holding the lock.
void StreamEngine::PrepareFrame(std::unique_lock<std::mutex>& lock)
{
    if (!faults_.sceneFrames)
        return;
    // The seed is read under the lock; scene_ is touched only by this thread, is created on first
    // use with the seed current at that time, and is not rebuilt when the seed changes later.
    const uint32_t seed = faults_.sceneSeed;
    lock.unlock();
    if (!scene_)
        scene_ = std::make_unique<SceneFrames>(model_, seed);
    scene_->Prepare();
    lock.lock();
}

bool StreamEngine::Tick(Clock::time_point now)
{
    const auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(now - streamStart_);
    // Counted from STREAMON, independent of how many frames were made.
    if (faults_.unplugAfterMs >= 0 && sinceStart.count() >= faults_.unplugAfterMs)
        return false;

    // Sends one signal per tick while a waiter is registered, until signalCount runs out.
    if (faults_.signalCount > 0 && faults_.signalNumber != 0 && waiterPresent_) {
        --faults_.signalCount;
        ++stats_.signalsSent;
        pthread_kill(waiter_, faults_.signalNumber);
    }

    // The pause starts once produced plus dropped frames reach pauseAfterFrames; while it lasts,
    // neither the sequence nor the frame number advances.
    if (faults_.pauseAfterFrames >= 0 && !pauseStarted_ &&
        stats_.framesProduced + stats_.framesDropped >= static_cast<uint32_t>(faults_.pauseAfterFrames)) {
        pauseStarted_ = true;
        pauseEnd_ = now + std::chrono::milliseconds(faults_.pauseMs);
    }
    if (pauseStarted_ && now < pauseEnd_)
        return true; // the camera sends nothing meanwhile
    if (CameraSkips(now))
        return true;

    // Both numbers advance even when no buffer is queued, so a dropped frame shows up as a
    // sequence gap.
    const uint32_t sequence = nextSequence_++;
    const uint32_t frameNumber = nextFrameNumber_++;
    // The scene frame is used only when scene_ exists and Prepare returns true; otherwise the
    // pattern frame is painted.
    const bool scene = faults_.sceneFrames && scene_ && scene_->Prepare();
    if (queued_.empty()) {
        ++stats_.framesDropped;
        if (scene)
            scene_->Drop();
        return true;
    }
    const uint32_t index = queued_.front();
    queued_.pop_front();
    Buffer& entry = buffers_[index];
    if (scene)
        scene_->Paint(frameNumber, entry.memory);
    else
        PaintFrame(model_, frameNumber, static_cast<uint32_t>(sinceStart.count()) + clockAheadMs_, entry.memory);
    entry.queued = false;
    entry.done = true;
    entry.sequence = sequence;
    done_.push_back(index);
    ++stats_.framesProduced;
    SyncWake();
    return true;
}

// The scripted skip and stall of the camera's own frames; true while the stall lasts.
bool StreamEngine::CameraSkips(Clock::time_point now)
{
    // Paused and stalled ticks are not counted here, only produced and dropped frames.
    const uint32_t framesSoFar = stats_.framesProduced + stats_.framesDropped;
    // One-shot: the frame number jumps by skipCount with no time passing, and the pattern clock
    // moves ahead by skipCount whole-millisecond periods; with skipCount 3 and a 33333 µs period
    // that adds 99 ms.
    if (faults_.skipAfterFrames >= 0 && !skipDone_ && framesSoFar >= static_cast<uint32_t>(faults_.skipAfterFrames)) {
        skipDone_ = true;
        SkipCameraFrames(faults_.skipCount);
        clockAheadMs_ += static_cast<uint32_t>(
            faults_.skipCount * std::chrono::duration_cast<std::chrono::milliseconds>(FramePeriod()).count());
    }
    // One-shot: the camera stays silent for stallMs, and the frame number jumps ahead by the whole
    // periods that fit, for example 500 ms / 33333 µs = 15 frames.
    if (faults_.stallAfterFrames >= 0 && !stallStarted_ &&
        framesSoFar >= static_cast<uint32_t>(faults_.stallAfterFrames)) {
        stallStarted_ = true;
        stallEnd_ = now + std::chrono::milliseconds(faults_.stallMs);
        // Pattern frames read the wall clock, which runs on by itself.
        SkipCameraFrames(static_cast<uint32_t>(std::chrono::milliseconds(faults_.stallMs) / FramePeriod()));
    }
    // This stays true on every tick until stallEnd_ is reached.
    return stallStarted_ && now < stallEnd_;
}

void StreamEngine::SkipCameraFrames(uint32_t count)
{
    nextFrameNumber_ += count;
    if (faults_.sceneFrames && scene_)
        scene_->Skip(count);
}

// Keeps the wake descriptor readable exactly while a poll would report an event.
void StreamEngine::SyncWake()
{
    // If eventfd creation failed, poll support is simply skipped.
    if (wakeFd_ < 0)
        return;
    // Same condition as Revents, without the requested-events mask.
    const bool wanted = unplugged_ || !streaming_ || !done_.empty();
    // The remembered state keeps the counter at most 1: one write when an event becomes due, and
    // one read that resets the eventfd when it stops being due.
    if (wanted == wakeSignalled_)
        return;
    uint64_t value = 1;
    if (wanted)
        (void)!write(wakeFd_, &value, sizeof value);
    else
        (void)!read(wakeFd_, &value, sizeof value);
    wakeSignalled_ = wanted;
}

} // namespace korvan_double
