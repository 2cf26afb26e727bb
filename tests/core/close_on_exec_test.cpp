// A program using the library starts a child while a camera streams, a recording is written and
// another is played: the child inherits none of the library's descriptors.
#include "double/camera_double.h"
#include "support/tool_process.h"

#include "korvan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::string TempPath(const char* name)
{
    return testing::TempDir() + "close_on_exec_" + std::to_string(getpid()) + "_" + name;
}

// What the descriptors of a freshly started shell point at, one per line (the one its own listing
// opened is gone by the time it is looked at, hence the final true).
std::string ChildDescriptors()
{
    const korvan::test::ToolResult r = korvan::test::RunTool(
        "/bin/sh", {"-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done; true"}, {"LD_PRELOAD="});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST(CloseOnExec, ChildSeesNoCameraNorRecording)
{
    ASSERT_TRUE(korvan::testing::CameraDouble::Loaded());
    korvan::testing::CameraDouble::Configure("camera=0 product=0x2301 frame_us=10000");
    const std::string played = TempPath("played.kri");
    const std::string written = TempPath("written.kri");
    _KrDev* camera = nullptr;
    unsigned int hostError = 0;
    ASSERT_EQ(KrLib_GetDeviceByDeviceFile("/dev/video0", &camera, &hostError), KR_STATUS_OK);
    ASSERT_EQ(KrLib_CaptureSetup(camera, 0, [](_KrDev*, unsigned char*, unsigned int, void*) {}, nullptr), KR_STATUS_OK);
    ASSERT_EQ(KrLib_CaptureStart(camera), KR_STATUS_OK);
    for (const std::string& path : {played, written}) {
        ASSERT_EQ(KrLib_FileWriteSetup(camera, path.c_str()), KR_STATUS_OK);
        ASSERT_EQ(KrLib_FileWriteStart(camera), KR_STATUS_OK);
        // Until a few whole records are on disk (a sanitizer build starts slowly).
        std::error_code error;
        for (int i = 0; i < 1000 && std::filesystem::file_size(path, error) < 40000; ++i)
            std::this_thread::sleep_for(10ms);
        if (path == played) {
            ASSERT_EQ(KrLib_FileWriteStop(camera), KR_STATUS_OK);
        }
    }
    _KrDev* player = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&player, played.c_str()), KR_STATUS_OK);

    const std::string descriptors = ChildDescriptors();
    EXPECT_EQ(descriptors.find("korvan-double-video"), std::string::npos) << descriptors;
    EXPECT_EQ(descriptors.find(played), std::string::npos) << descriptors;
    EXPECT_EQ(descriptors.find(written), std::string::npos) << descriptors;

    KrLib_Release(player);
    EXPECT_EQ(KrLib_FileWriteStop(camera), KR_STATUS_OK);
    KrLib_CaptureStop(camera);
    KrLib_Release(camera);
    unlink(played.c_str());
    unlink(written.c_str());
}

} // namespace
