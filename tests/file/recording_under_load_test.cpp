// Recording under load: thousands of frames of the camera double recorded through the capture hook
// while another thread decodes, then played back: every frame once, in order, byte for byte.
#include "core/internal.h"
#include "double/camera_double.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using korvan::testing::CameraDouble;
using korvan::test::HandlePtr;

// kFrames is the least number of frames the test waits for. kCapacity is the number of frame slots
// the witness keeps, and the test later asserts that no more frames than that were seen.
constexpr size_t kFrames = 3000;
constexpr size_t kCapacity = 4000;

// Keeps a copy of every frame the callback sees and hands it to a decoding thread.
class Witness {
public:
    // copies_ is sized once for kCapacity frames and never resized, so the pointers returned by
    // Copy stay valid. The decoding thread is started last, from the last-declared member, so
    // every field it touches already exists.
    explicit Witness(_KrDev* handle)
        : handle_(handle), frameBytes_(handle->frameBytes), copies_(kCapacity * frameBytes_),
          table_(handle->imageBytes), decoder_([this] { Decode(); })
    {
    }
    // Joins the decoder even when an assertion leaves the test early. Finish may run twice because
    // the join is guarded by joinable().
    ~Witness() { Finish(); }

    // Trampoline for KrLib_CaptureSetup: the `self` passed there is the Witness, and the handle
    // argument is ignored.
    static void Callback(_KrDev*, unsigned char* frame, unsigned int length, void* self)
    {
        static_cast<Witness*>(self)->Seen(frame, length);
    }

    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns false if fewer than `count` frames arrive within 120 seconds.
        return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return seen_ >= count; });
    }

    // Ends the decoding thread once it has decoded everything queued.
    void Finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (decoder_.joinable())
            decoder_.join();
    }

    size_t Seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // Read without the mutex. These values are meaningful only after Finish has joined the
    // decoding thread.
    size_t Decoded() const { return decoded_; }
    size_t DecodeFailures() const { return decodeFailures_; }
    bool LengthsOk() const { return lengthsOk_; }
    // `i` must be below kCapacity and below the number of frames seen, or the slot holds no frame.
    const uint8_t* Copy(size_t i) const { return copies_.data() + i * frameBytes_; }

private:
    void Seen(const unsigned char* frame, unsigned int length)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Sticky: one short frame keeps this false for the rest of the run.
        lengthsOk_ = lengthsOk_ && length >= frameBytes_;
        // Frames past kCapacity are counted but neither copied nor queued, so Decoded would fall
        // below Seen. The test rules that out with its kCapacity bound.
        if (seen_ < kCapacity) {
            std::memcpy(copies_.data() + seen_ * frameBytes_, frame, frameBytes_);
            queue_.push_back(seen_);
        }
        ++seen_;
        changed_.notify_all();
    }

    void Decode()
    {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Returns only when done_ is set and the queue is empty, so every queued frame is
                // decoded before the thread ends.
                changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                index = queue_.front();
                queue_.pop_front();
            }
            // The slot is read outside the lock. This works because each slot is written once,
            // before its index is queued, and later writes go to other slots.
            auto* frame = const_cast<uint8_t*>(Copy(index));
            if (KrLib_Decode(handle_, frame, table_.data(), static_cast<unsigned>(table_.size()), 0, 1) == 0)
                ++decoded_;
            else
                ++decodeFailures_;
            // Called after every decode, whether it succeeded or failed.
            KrLib_FinishDecode(handle_);
        }
    }

    _KrDev* handle_;
    const size_t frameBytes_;
    std::vector<uint8_t> copies_;
    std::vector<uint8_t> table_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<size_t> queue_;
    size_t seen_ = 0;
    bool done_ = false;
    bool lengthsOk_ = true;
    size_t decoded_ = 0;        // decoding thread only, read after Finish
    size_t decodeFailures_ = 0; // likewise
    std::thread decoder_;
};

TEST(RecordingUnderLoad, EveryCapturedFrameIsPlayedBackOnceInOrderByteForByte)
{
    ASSERT_TRUE(CameraDouble::Loaded()) << "run with the camera double preloaded";
    CameraDouble::Configure("camera=0 frames=pattern product=0x2301 frame_us=1000"); // load, not content
    // The process id keeps parallel runs from sharing one recording file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("korvan-under-load-" + std::to_string(getpid()) + ".kri")).string();
    size_t seen = 0;
    {
        _KrDev* opened = nullptr;
        unsigned int hostError = 0;
        ASSERT_EQ(KrLib_GetDeviceByDeviceFile("/dev/video0", &opened, &hostError), KR_STATUS_OK);
        HandlePtr camera(opened);
        // Declared after `camera`, so it is destroyed first and its thread is joined while the
        // handle is still open.
        Witness witness(opened);
        ASSERT_EQ(KrLib_CaptureSetup(opened, 1, Witness::Callback, &witness), KR_STATUS_OK);
        ASSERT_EQ(KrLib_FileWriteSetup(opened, path.c_str()), KR_STATUS_OK);
        ASSERT_EQ(KrLib_FileWriteStart(opened), KR_STATUS_OK); // before capture: the recorder is independent of it
        ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
        EXPECT_TRUE(witness.WaitFor(kFrames));
        // Stopping capture first: every frame the hook wrote then also reached the callback.
        ASSERT_EQ(KrLib_CaptureStop(opened), KR_STATUS_OK);
        ASSERT_EQ(KrLib_FileWriteStop(opened), KR_STATUS_OK);
        // Joins the decoder here so that the decode counters can be read.
        witness.Finish();
        seen = witness.Seen();
        ASSERT_GE(seen, kFrames);
        ASSERT_LE(seen, kCapacity);
        EXPECT_TRUE(witness.LengthsOk());
        EXPECT_EQ(witness.DecodeFailures(), 0u);
        EXPECT_EQ(witness.Decoded(), seen);

        _KrDev* played = nullptr;
        ASSERT_EQ(KrLib_FileReadPassiveSetup(&played, path.c_str()), KR_STATUS_OK);
        HandlePtr player(played);
        // The recording holds exactly the frames the callback saw, no more and no fewer.
        EXPECT_EQ(KrLib_GetFileFrames(played), seen);
        EXPECT_EQ(KrLib_GetFrameRateDenominator(played), 10u);
        ASSERT_EQ(KrLib_CaptureStart(played), KR_STATUS_OK);
        std::vector<uint8_t> frame(played->frameBytes);
        size_t matching = 0;
        for (size_t i = 0; i < seen; ++i) {
            ASSERT_EQ(KrLib_FileReadPassiveNext(played, frame.data(), played->frameBytes), KR_STATUS_OK);
            ASSERT_EQ(KrLib_GetFileReadEOF(played), 0u) << "ended after " << i << " frames";
            // Frame numbers count from 1, so frame i of the copies is frame number i + 1.
            EXPECT_EQ(KrLib_GetFileCurrentFrameNumber(played), i + 1);
            // Counted rather than asserted per frame, so a mismatch reports once instead of
            // thousands of times.
            matching += std::memcmp(frame.data(), witness.Copy(i), frame.size()) == 0 ? 1 : 0;
        }
        EXPECT_EQ(matching, seen);
        // One read past the last frame still returns OK but sets the end-of-file flag.
        EXPECT_EQ(KrLib_FileReadPassiveNext(played, frame.data(), played->frameBytes), KR_STATUS_OK);
        EXPECT_EQ(KrLib_GetFileReadEOF(played), 1u);
        EXPECT_EQ(KrLib_CaptureStop(played), KR_STATUS_OK);
    }
    // Runs after the scope has closed both handles and the witness.
    std::filesystem::remove(path);
}

} // namespace
