// Opening a camera by its device file against the camera double: which paths are refused, every
// failure of the opening step, and the identity a handle gets.
#include "double/double_fixture.h"

#include <cerrno>
#include <cstring>

namespace {

using korvan::testing::CameraDouble;
using korvan::testing::DoubleTest;

// One refused opening: double configuration, path to open, expected status as a raw number, and
// expected hostError.
struct OpenCase {
    const char* name;
    const char* config;
    const char* path;
    unsigned int status;
    unsigned int hostError; // kUntouched: the out-parameter is not written
};

void PrintTo(const OpenCase& c, std::ostream* out)
{
    *out << c.name;
}

// Same sentinel as in the device-list tests; OpenCase's hostError field refers to it.
constexpr unsigned int kUntouched = 0xDEADBEEF;

class OpenFailure : public DoubleTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailure, ReturnsNoHandle)
{
    const OpenCase& c = GetParam();
    CameraDouble::Configure(c.config);
    // A non-null handle value that a failing call must leave in place.
    _KrDev* sentinel = reinterpret_cast<_KrDev*>(0x1);
    _KrDev* handle = sentinel;
    unsigned int hostError = kUntouched;
    EXPECT_EQ(KrLib_GetDeviceByDeviceFile(c.path, &handle, &hostError), c.status);
    EXPECT_EQ(handle, sentinel);
    EXPECT_EQ(hostError, c.hostError);
    // Every case configures camera 0, so its descriptor count alone shows that a failed opening
    // closed what it opened.
    EXPECT_EQ(CameraDouble::Status(0).openFds, 0u) << "no descriptor may stay open";
}

// The product rows bound the accepted family: 0x22FF and 0x2400 are refused, while 0x2300, 0x2301
// and 0x2310 open in the tests below. Firmware 0x00FF is refused with 5, and 0x0100 is accepted.
const OpenCase kOpenFailures[] = {
    {"BarePrefix", "camera=0", "/dev/video", 3, kUntouched},
    {"LetterAfterPrefix", "camera=0", "/dev/videoA", 3, kUntouched},
    {"ById", "camera=0", "/dev/v4l/by-id/usb-camera-video-index0", 3, kUntouched},
    {"NotAVideoDevice", "camera=0", "/dev/null", 3, kUntouched},
    {"NoSuchDevice", "camera=0", "/dev/video1", 3, kUntouched},
    {"Unplugged", "camera=0 present=0", "/dev/video0", 3, kUntouched},
    {"NoSysfsEntry", "camera=0 sysfs=0", "/dev/video0", 3, kUntouched},
    {"OtherVendor", "camera=0 vendor=0x1234", "/dev/video0", 3, kUntouched},
    {"ProductOutsideFamily", "camera=0 product=0x2400", "/dev/video0", 3, kUntouched},
    {"ProductBelowFamily", "camera=0 product=0x22FF", "/dev/video0", 3, kUntouched},
    {"Busy", "camera=0 open_errno=EBUSY", "/dev/video0", 13, EBUSY},
    {"NotPermitted", "camera=0 open_errno=EACCES", "/dev/video0", 13, EACCES},
    {"InformationUnreadable", "camera=0 fail=1:EIO", "/dev/video0", 13, 0},
    {"FirmwareBelowOne", "camera=0 firmware=0x00FF", "/dev/video0", 5, 0},
};

INSTANTIATE_TEST_SUITE_P(Paths, OpenFailure, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoubleTest, NullArgumentsAreRefused)
{
    CameraDouble::Configure("camera=0");
    _KrDev* handle = nullptr;
    unsigned int hostError = 0;
    // Each call passes null for exactly one argument: path, handle out-parameter, or hostError.
    EXPECT_EQ(KrLib_GetDeviceByDeviceFile(nullptr, &handle, &hostError), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_GetDeviceByDeviceFile("/dev/video0", nullptr, &hostError), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_GetDeviceByDeviceFile("/dev/video0", &handle, nullptr), KR_STATUS_NULL_POINTER);
    // No open happened, so null arguments are rejected before the device file is touched.
    EXPECT_EQ(CameraDouble::Status(0).opens, 0u);
}

TEST_F(DoubleTest, AnOpenedCameraCarriesTheIdentityItReports)
{
    // sysfs shows 0x2301; the information block reports 0x2302, which picks the model.
    CameraDouble::Configure("camera=3 product=0x2301 info_product=0x2302 name=\"Lab Camera\" release=0x0207 "
                            "firmware=0x0100 serial=0x1234,0x5678,0x9ABC,0xDEF0 flags=0x5A");
    _KrDev* handle = Open("/dev/video3");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KrLib_IsRealDevice(handle), 1u);
    EXPECT_EQ(KrLib_GetVendorID(handle), KORVAN_VENDOR_ID);
    EXPECT_EQ(KrLib_GetProductID(handle), 0x2302);
    EXPECT_EQ(KrLib_GetReleaseNumber(handle), 0x0207);
    EXPECT_EQ(KrLib_GetFirmwareVersion(handle), 0x0100);
    // Serial words 0x1234, 0x5678, 0x9ABC and 0xDEF0 are assembled with W0 in the lowest 16 bits:
    // 0xDEF0'9ABC'5678'1234.
    EXPECT_EQ(KrLib_GetSerialNumberAsUINT64(handle), 0xDEF09ABC56781234ull);
    EXPECT_EQ(KrLib_GetFrameWidth(handle), 160);
    EXPECT_EQ(KrLib_GetFrameHeight(handle), 120);
    char name[64] = {};
    // The call returns the caller's buffer, which EXPECT_STREQ compares directly.
    EXPECT_STREQ(KrLib_GetDeviceName(handle, name, sizeof name), "Lab Camera");

    // Opening read the information block and nothing else; release closes the device file.
    std::vector<korvan_double_xu_record> queries = Queries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].selector, 1);
    EXPECT_EQ(queries[0].size, 24);
    // The open handle holds exactly one descriptor until Release closes it.
    EXPECT_EQ(CameraDouble::Status(3).openFds, 1u);
    Release(handle);
    EXPECT_EQ(CameraDouble::Status(3).openFds, 0u);
}

TEST_F(DoubleTest, AProductNameOfMoreThan63CharactersIsCutWithoutLosingACharacter)
{
    const std::string longName(70, 'x');
    CameraDouble::Configure("camera=0 name=" + longName);
    _KrDev* handle = Open("/dev/video0");
    ASSERT_NE(handle, nullptr);
    char name[128] = {};
    // The 128-byte buffer is larger than needed, so the cut to 63 characters comes from the stored
    // name, not from the caller's buffer size.
    EXPECT_EQ(std::string(KrLib_GetDeviceName(handle, name, sizeof name)), std::string(63, 'x'));
}

TEST_F(DoubleTest, OnlyProduct2310GetsItsClockSetOnOpening)
{
    CameraDouble::Configure("camera=0 product=0x2310; camera=1 product=0x2301; camera=2 product=0x2300");
    ASSERT_NE(Open("/dev/video0"), nullptr);
    ASSERT_NE(Open("/dev/video1"), nullptr);
    ASSERT_NE(Open("/dev/video2"), nullptr);
    // clockWrites counts clock blocks written: only 0x2310 gets one; 0x2301 and 0x2300 get none.
    EXPECT_EQ(CameraDouble::Status(0).clockWrites, 1u);
    EXPECT_EQ(CameraDouble::Status(1).clockWrites, 0u);
    EXPECT_EQ(CameraDouble::Status(2).clockWrites, 0u);
}

TEST_F(DoubleTest, AClockThatCannotBeSetDoesNotStopTheOpening)
{
    // Every query of selector 12 fails with EPIPE; the opening still yields a handle with the
    // right product ID.
    CameraDouble::Configure("camera=0 product=0x2310 fail=12:EPIPE");
    _KrDev* handle = Open("/dev/video0");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KrLib_GetProductID(handle), 0x2310);
}

TEST_F(DoubleTest, FirmwareOneIsTheLowestAccepted)
{
    CameraDouble::Configure("camera=0 firmware=0x0100");
    // Together with the FirmwareBelowOne row (0x00FF refused), this pins the lower bound at
    // exactly 0x0100.
    EXPECT_NE(Open("/dev/video0"), nullptr);
}

} // namespace
