// Paths that name something other than a regular file: the recording opener and the reflection-
// correction loader refuse a FIFO, a directory or a device with 23, and never block opening one.
#include "support/ready_handle.h"

#include "korvan.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class OutsideFiles : public testing::Test {
protected:
    void SetUp() override
    {
        fifo_ = testing::TempDir() + "outside_files_" + std::to_string(getpid()) + ".fifo";
        unlink(fifo_.c_str());
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    }
    void TearDown() override { unlink(fifo_.c_str()); }

    // A FIFO with no writer would block a plain open for good; the others fail later, at a read.
    std::string Paths(int i) const { return i == 0 ? fifo_ : i == 1 ? testing::TempDir() : "/dev/null"; }

    std::string fifo_;
};

TEST_F(OutsideFiles, RecordingOpenersRefuseWhatIsNotARegularFile)
{
    for (int i = 0; i < 3; ++i) {
        const std::string path = Paths(i);
        _KrDev* handle = nullptr;
        EXPECT_EQ(KrLib_FileReadPassiveSetup(&handle, path.c_str()), KR_STATUS_FILE_IO_ERROR) << path;
        EXPECT_EQ(KrLib_FileReadSetup(
                      &handle, path.c_str(), [](_KrDev*, unsigned char*, unsigned int, void*) {},
                      [](_KrDev*, void*) {}, nullptr),
                  KR_STATUS_FILE_IO_ERROR)
            << path;
        EXPECT_EQ(handle, nullptr);
    }
}

TEST_F(OutsideFiles, ReflectionCorrectionLoaderRefusesWhatIsNotARegularFile)
{
    const korvan::test::HandlePtr handle = korvan::test::MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(KrLib_SetReflectCorrFile(handle.get(), Paths(i).c_str()), KR_STATUS_FILE_IO_ERROR) << Paths(i);
        EXPECT_EQ(handle->reflectCorrData.get(), nullptr);
    }
}

} // namespace
