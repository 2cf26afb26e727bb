// Start, stop and release of one handle raced on two threads, on cameras (the double) and on
// recordings: after any interleaving either exactly one delivery thread runs or none does, and
// release joins whatever runs (AddressSanitizer and ThreadSanitizer are the judges).
#include "double/double_fixture.h"
#include "double/stream_control.h"
#include "recording_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using korvan::test::EvenRecords;
using korvan::test::TempDir;
using korvan::test::WriteRecording;
using korvan::testing::CameraDouble;
using korvan::testing::DoubleTest;
using korvan::testing::StreamDouble;

// Each round races the same pair of calls again, so a thousand rounds per case give the
// interleavings many chances to differ.
constexpr int kRounds = 1000;

// Camera handles stream from the double's /dev/video0, and Playback handles read the recording
// written in SetUp.
enum class Kind { Camera, Playback };
// StartWithStop races a start against a stop. StopWithStop starts first, then races two stops.
// ReleaseAfterStartWithStop races like StartWithStop and then releases the handle at once.
enum class Race { StartWithStop, StopWithStop, ReleaseAfterStartWithStop };

struct RaceCase {
    const char* name;
    Kind kind;
    Race race;
};

std::ostream& operator<<(std::ostream& out, const RaceCase& c)
{
    return out << c.name;
}

// Shared by every handle, because the callbacks get a null user pointer, so readers compare
// against a snapshot instead of zero.
std::atomic<unsigned> gFrames{0};

void CountFrame(_KrDev*, unsigned char*, unsigned int, void*)
{
    ++gFrames;
}
// FileReadSetup takes an end callback, and this test has nothing to do at the end of a recording.
void IgnoreEnd(_KrDev*, void*) {}

// Runs both calls at once, as nearly as two threads can.
void RunTogether(const std::function<void()>& first, const std::function<void()>& second)
{
    // Each thread decrements and then spins until the count reaches zero, so neither call begins
    // before both threads are running. Spinning rather than blocking keeps the two starts close
    // together.
    std::atomic<int> waiting{2};
    auto run = [&](const std::function<void()>& call) {
        --waiting;
        while (waiting.load() > 0) {
        }
        call();
    };
    // std::cref hands the thread a reference to second, so the std::function is not copied into
    // it.
    std::thread other(run, std::cref(second));
    run(first);
    other.join();
}

class SessionRace : public DoubleTest, public ::testing::WithParamInterface<RaceCase> {
protected:
    void SetUp() override
    {
        DoubleTest::SetUp();
        // A short frame interval makes a stream that wins the race deliver frames soon, and the
        // final check needs that.
        CameraDouble::Configure("camera=0 frames=pattern frame_us=2000");
        recording_ = dir_.Path("race.kri");
        // Written once per test; each playback handle opens this file anew.
        WriteRecording(recording_, EvenRecords(20, 10));
    }

    _KrDev* NewHandle()
    {
        _KrDev* handle = nullptr;
        if (GetParam().kind == Kind::Camera) {
            handle = Open("/dev/video0");
            if (handle) {
                EXPECT_EQ(KrLib_CaptureSetup(handle, 0, CountFrame, nullptr), KR_STATUS_OK);
            }
            return handle;
        }
        // FileReadSetup writes the new handle through &handle, which stays null if setup fails.
        EXPECT_EQ(KrLib_FileReadSetup(&handle, recording_.c_str(), CountFrame, IgnoreEnd, nullptr), KR_STATUS_OK);
        if (handle)
            KrLib_SetFileReadSpeed(handle, 0.0);
        // Only the playback handle goes through Own; the camera handle is returned straight from
        // Open.
        return Own(handle);
    }

    // Settled after the race: streaming with exactly one delivery thread, or idle with none.
    static void ExpectSettled(_KrDev* handle)
    {
        // Reads the handle's internal state and thread-start counters directly, so the check does
        // not depend on what the API reports.
        const KrSessionState state = handle->sessionState.load();
        const bool camera = !handle->isPlayback;
        const uint32_t threads = camera ? handle->captureThreadStarted : handle->playerThreadStarted;
        // Streaming must mean exactly one delivery thread, and for a camera the double must also
        // be streaming.
        if (state == KrSessionState::Streaming) {
            EXPECT_EQ(threads, 1u);
            if (camera) {
                EXPECT_TRUE(StreamDouble::Stats(0).streaming);
            }
        } else {
            // Any state other than Streaming or Idle is fatal. Because an ASSERT only returns from
            // this helper, the round loop checks HasFatalFailure to stop.
            ASSERT_EQ(state, KrSessionState::Idle);
            EXPECT_EQ(threads, 0u);
            if (camera) {
                EXPECT_FALSE(StreamDouble::Stats(0).streaming);
                // An idle camera must have left no buffer mapped in the double.
                EXPECT_EQ(StreamDouble::Mappings(), 0u);
            }
        }
    }

    TempDir dir_;
    std::string recording_;
};

TEST_P(SessionRace, EndsStreamingWithOneThreadOrIdleWithNone)
{
    const RaceCase& c = GetParam();
    // A stopped recording is closed, so each round of a playback handle opens a new one.
    const bool handlePerRound = c.kind == Kind::Playback || c.race == Race::ReleaseAfterStartWithStop;
    _KrDev* handle = handlePerRound ? nullptr : NewHandle();
    // HasFatalFailure stops further rounds after an ASSERT in a helper, which does not leave the
    // test body by itself.
    for (int round = 0; round < kRounds && !HasFatalFailure(); ++round) {
        SCOPED_TRACE(round);
        if (handlePerRound)
            handle = NewHandle();
        ASSERT_NE(handle, nullptr);
        // The sentinel ~0u is not KR_STATUS_OK, so a call that never stored its result fails the
        // checks below.
        std::atomic<unsigned> first{~0u};
        std::atomic<unsigned> second{~0u};
        switch (c.race) {
        case Race::StartWithStop:
        case Race::ReleaseAfterStartWithStop:
            // Whichever call wins, both must report success: a stop before the start is not an
            // error, and neither is a start that is stopped at once.
            RunTogether([&] { first = KrLib_CaptureStart(handle); }, [&] { second = KrLib_CaptureStop(handle); });
            break;
        case Race::StopWithStop:
            // Starting first means both racing stops find the handle streaming.
            ASSERT_EQ(KrLib_CaptureStart(handle), KR_STATUS_OK);
            RunTogether([&] { first = KrLib_CaptureStop(handle); }, [&] { second = KrLib_CaptureStop(handle); });
            break;
        }
        EXPECT_EQ(first.load(), KR_STATUS_OK);
        EXPECT_EQ(second.load(), KR_STATUS_OK);
        if (c.race == Race::ReleaseAfterStartWithStop) {
            Release(handle); // joins a thread left running; one left behind would touch freed memory
            continue;
        }
        // The camera handle is reused in the next round, so after this stop the round must leave
        // it idle. A playback handle is released and replaced.
        ExpectSettled(handle);
        if (c.kind == Kind::Camera) {
            EXPECT_EQ(KrLib_CaptureStop(handle), KR_STATUS_OK);
            ExpectSettled(handle);
        } else {
            Release(handle);
        }
    }
    // After every per-round camera handle was released, the double must report no device file
    // still open.
    if (c.kind == Kind::Camera && c.race == Race::ReleaseAfterStartWithStop) {
        EXPECT_EQ(CameraDouble::Status(0).openFds, 0u);
    }

    // A handle afterwards still delivers frames.
    if (handlePerRound)
        handle = NewHandle();
    // Earlier rounds already added to the shared counter, so three new frames are counted from
    // this snapshot.
    const unsigned before = gFrames.load();
    ASSERT_EQ(KrLib_CaptureStart(handle), KR_STATUS_OK);
    // Polls in 1 ms steps for up to about five seconds.
    for (int i = 0; i < 5000 && gFrames.load() < before + 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(gFrames.load(), before + 3);
    EXPECT_EQ(KrLib_CaptureStop(handle), KR_STATUS_OK);
}

// Every race is run on both kinds of handle.
const RaceCase kRaceCases[] = {
    {"CameraStartWithStop", Kind::Camera, Race::StartWithStop},
    {"CameraStopWithStop", Kind::Camera, Race::StopWithStop},
    {"CameraReleaseAfterStartWithStop", Kind::Camera, Race::ReleaseAfterStartWithStop},
    {"PlaybackStartWithStop", Kind::Playback, Race::StartWithStop},
    {"PlaybackStopWithStop", Kind::Playback, Race::StopWithStop},
    {"PlaybackReleaseAfterStartWithStop", Kind::Playback, Race::ReleaseAfterStartWithStop},
};

// Each case's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Handles, SessionRace, ::testing::ValuesIn(kRaceCases),
                         [](const ::testing::TestParamInfo<RaceCase>& info) { return info.param.name; });

} // namespace
