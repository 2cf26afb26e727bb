// The device list and its hot-plug difference against the camera double: what the scan opens, where
// it stops, how open failures are reported, and which of the caller's handles count as removed.
#include "core/device.h"
#include "double/double_fixture.h"

#include <cerrno>

namespace {

using korvan::testing::CameraDouble;
using korvan::testing::DoubleTest;

// Sentinel stored in hostError before a call; a test that expects it back proves the call never
// wrote that out-parameter.
constexpr unsigned int kUntouched = 0xDEADBEEF;
// A non-null pointer that no real array has, stored in a list out-parameter first so a test can
// tell "set to null" from "left unwritten"; Adopt returns no paths for it and never dereferences
// it.
_KrDev** const kNoList = reinterpret_cast<_KrDev**>(0x1);

class DeviceListTest : public DoubleTest {
protected:
    // Takes the handles of a list into the fixture, frees the array and returns their paths.
    std::vector<std::string> Adopt(_KrDev** list, unsigned int count)
    {
        std::vector<std::string> paths;
        // Both null and kNoList mean no array came back, so there is nothing to take over or free.
        if (!list || list == kNoList)
            return paths;
        for (unsigned int i = 0; i < count; ++i)
            paths.push_back(Own(list[i])->devicePath);
        // Reads one entry past the counted handles, so the array must hold count + 1 entries for
        // this check to stay in bounds.
        EXPECT_EQ(list[count], nullptr) << "the list ends with a null entry";
        // Only the array is freed here; the handles in it now belong to the fixture.
        KrLib_ReleaseArray(list);
        return paths;
    }

    // Sums over indices 0 to 31, every index the double accepts; Status returns a zeroed status
    // for an unconfigured index, so those add nothing.
    static unsigned int OpenDescriptors()
    {
        unsigned int open = 0;
        for (int camera = 0; camera < 32; ++camera)
            open += CameraDouble::Status(camera).openFds;
        return open;
    }
};

TEST_F(DeviceListTest, OpensEveryCameraInOrder)
{
    CameraDouble::Configure("camera=0; camera=1");
    _KrDev** list = kNoList;
    unsigned int count = 0;
    unsigned int hostError = kUntouched;
    // ASSERT rather than EXPECT, so Adopt is never reached with a list the call did not set.
    ASSERT_EQ(KrLib_GetDevices(&list, &count, &hostError), KR_STATUS_OK);
    EXPECT_EQ(count, 2u);
    // Paths come back in index order: video0 before video1.
    EXPECT_EQ(Adopt(list, count), (std::vector<std::string>{"/dev/video0", "/dev/video1"}));
    EXPECT_EQ(hostError, kUntouched);
}

TEST_F(DeviceListTest, NoCameraGivesNotFoundAndAnEmptyList)
{
    _KrDev** list = kNoList;
    // count starts at 99 so the check below proves the call resets it to 0; list is likewise
    // expected to become null rather than stay kNoList.
    unsigned int count = 99;
    unsigned int hostError = kUntouched;
    EXPECT_EQ(KrLib_GetDevices(&list, &count, &hostError), KR_STATUS_DEVICE_NOT_FOUND);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(hostError, kUntouched);
}

// One scan scenario: the double's configuration text, the status expected as a raw number, the
// expected paths in order, and the expected hostError (kUntouched when it must stay unwritten).
struct ScanCase {
    const char* name;
    const char* config;
    unsigned int status;
    std::vector<std::string> paths;
    unsigned int hostError;
};

// gtest prints a parameter through PrintTo; printing only the name keeps failure messages short.
void PrintTo(const ScanCase& c, std::ostream* out)
{
    *out << c.name;
}

class Scan : public DeviceListTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(Scan, OpensWhatItReachesAndReportsTheLastOpenFailure)
{
    const ScanCase& c = GetParam();
    CameraDouble::Configure(c.config);
    _KrDev** list = kNoList;
    unsigned int count = 0;
    unsigned int hostError = kUntouched;
    EXPECT_EQ(KrLib_GetDevices(&list, &count, &hostError), c.status);
    EXPECT_EQ(Adopt(list, count), c.paths);
    EXPECT_EQ(hostError, c.hostError);
    // Each returned handle holds one descriptor, and a camera that was skipped or failed to open
    // must hold none, so the total equals the number of paths.
    EXPECT_EQ(OpenDescriptors(), c.paths.size()) << "failed openings keep no descriptor";
}

// Only the last failure counts: camera 0 failing its firmware check and then camera 1 failing to
// open with EBUSY gives 13 and EBUSY. Swapping the order gives 3 with hostError unwritten, because
// the later failure is not an open failure.
const ScanCase kScanCases[] = {
    {"GoesOnPastAnIndexWithoutSysfs", "camera=1", 0, {"/dev/video1"}, kUntouched},
    {"GoesOnPastAMissingSysfsEntry", "camera=0 sysfs=0; camera=1", 0, {"/dev/video1"}, kUntouched},
    {"GoesOnPastAGap", "camera=0; camera=2", 0, {"/dev/video0", "/dev/video2"}, kUntouched},
    {"ReachesTheLastIndex", "camera=31", 0, {"/dev/video31"}, kUntouched},
    {"SkipsOtherVendors", "camera=0 vendor=0x1234; camera=1", 0, {"/dev/video1"}, kUntouched},
    {"GoesOnAfterAnOpenFailure", "camera=0 open_errno=EBUSY; camera=1", 0, {"/dev/video1"}, kUntouched},
    {"ReportsAnOpenFailure", "camera=0 open_errno=EACCES", 13, {}, EACCES},
    {"ReportsTheMostRecentFailureWhenItIsAnOpen", "camera=0 firmware=0x0001; camera=1 open_errno=EBUSY", 13, {},
     EBUSY},
    {"ForgetsAnOpenFailureFollowedByAnotherFailure", "camera=0 open_errno=EBUSY; camera=1 firmware=0x0001", 3, {},
     kUntouched},
};

// The lambda turns each case's name into the test's suffix, so names must be unique and valid
// identifiers, e.g. Cameras/Scan.OpensWhatItReaches...ReportsTheLastOpenFailure/GoesOnPastAGap.
INSTANTIATE_TEST_SUITE_P(Cameras, Scan, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceListTest, DiffOpensOnlyTheCamerasTheCallerDoesNotHold)
{
    CameraDouble::Configure("camera=0; camera=1");
    _KrDev* held = Open("/dev/video0");
    ASSERT_NE(held, nullptr);

    _KrDev** added = kNoList;
    _KrDev** removed = kNoList;
    unsigned int addedCount = 0;
    // removedCount starts at 99 so the test proves the call resets it.
    unsigned int removedCount = 99;
    unsigned int hostError = kUntouched;
    ASSERT_EQ(KrLib_GetDevicesDiff(&added, &addedCount, &removed, &removedCount, &held, 1, &hostError), 0u);
    EXPECT_EQ(Adopt(added, addedCount), (std::vector<std::string>{"/dev/video1"}));
    EXPECT_EQ(removed, nullptr);
    EXPECT_EQ(removedCount, 0u);
    // The single successful open is the Open above, so the diff recognised video0 among the held
    // handles without opening it again.
    EXPECT_EQ(CameraDouble::Status(0).opens, 1u) << "the held camera is not opened again";
}

TEST_F(DeviceListTest, DiffKeepsAHeldCameraWhenAnotherBeforeItLeaves)
{
    CameraDouble::Configure("camera=0; camera=1");
    _KrDev* held[] = {Open("/dev/video0"), Open("/dev/video1")};
    ASSERT_NE(held[0], nullptr);
    ASSERT_NE(held[1], nullptr);
    // Reappear time -1: camera 0 stays unplugged for the rest of the test.
    CameraDouble::Unplug(0, -1);

    _KrDev** added = kNoList;
    _KrDev** removed = kNoList;
    unsigned int addedCount = 99;
    unsigned int removedCount = 0;
    unsigned int hostError = kUntouched;
    ASSERT_EQ(KrLib_GetDevicesDiff(&added, &addedCount, &removed, &removedCount, held, 2, &hostError), 3u);
    EXPECT_EQ(added, nullptr);
    EXPECT_EQ(addedCount, 0u);
    ASSERT_EQ(removedCount, 1u);
    ASSERT_NE(removed, nullptr);
    // The removed array holds the caller's own handle pointer, not a new handle.
    EXPECT_EQ(removed[0], held[0]) << "only the camera that left; /dev/video1 is still connected";
    EXPECT_EQ(CameraDouble::Status(1).opens, 1u) << "the held camera is not opened again";
    KrLib_ReleaseArray(removed);
}

TEST_F(DeviceListTest, RemovedHandlesComeInPathOrder)
{
    CameraDouble::Configure("camera=1; camera=2");
    _KrDev* second = Open("/dev/video2");
    _KrDev* first = Open("/dev/video1");
    CameraDouble::Unplug(1, -1);
    CameraDouble::Unplug(2, -1);
    _KrDev* unconnected = nullptr;
    // A handle bound to no camera; its device path is empty, and Own hands it to the fixture to
    // release.
    ASSERT_EQ(KrLib_CreateWithoutConnect(&unconnected), KR_STATUS_OK);
    Own(unconnected);
    // Passed deliberately out of path order (video2, unconnected, video1) so the test shows the
    // diff sorting them.
    _KrDev* current[] = {second, unconnected, first};

    _KrDev** added = nullptr;
    _KrDev** removed = nullptr;
    unsigned int addedCount = 0;
    unsigned int removedCount = 0;
    unsigned int hostError = 0;
    // All three count as removed: both cameras are unplugged and the unconnected handle has no
    // camera.
    ASSERT_EQ(KrLib_GetDevicesDiff(&added, &addedCount, &removed, &removedCount, current, 3, &hostError), 3u);
    ASSERT_EQ(removedCount, 3u);
    EXPECT_EQ(removed[0], unconnected); // an empty path sorts first
    EXPECT_EQ(removed[1], first);
    EXPECT_EQ(removed[2], second);
    KrLib_ReleaseArray(removed);
}

TEST_F(DeviceListTest, DiffRefusesMissingOutputs)
{
    CameraDouble::Configure("camera=0");
    _KrDev** added = nullptr;
    unsigned int count = 0;
    unsigned int hostError = 0;
    // Each call lacks one required output (the added array, its count, or hostError), and every
    // one is refused with the same status.
    EXPECT_EQ(KrLib_GetDevicesDiff(nullptr, &count, nullptr, nullptr, nullptr, 0, &hostError), 20u);
    EXPECT_EQ(KrLib_GetDevicesDiff(&added, nullptr, nullptr, nullptr, nullptr, 0, &hostError), 20u);
    EXPECT_EQ(KrLib_GetDevicesDiff(&added, &count, nullptr, nullptr, nullptr, 0, nullptr), 20u);
    // Zero opens: the checks happen before any camera is opened.
    EXPECT_EQ(CameraDouble::Status(0).opens, 0u);
}

} // namespace
