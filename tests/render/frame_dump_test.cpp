// The frame text dump: exact layout at both resolutions, the FCS column, standard output, refusals.
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using korvan::test::FrameBuilder;
using korvan::test::HandlePtr;
using korvan::test::MakeReadyHandle;

// Column heads exactly as the dump writes them, padding included.
const char kHeader[] = "                  SYSTIME       TIME   TIME_FFC FCS   FPAT FPATFC   HOUT HOUTFC\n";
// Built from the frame set up in SetUp. The clock part comes from stamp_'s fifth to eighth fields
// and its milliseconds (05/07:08:09.042), while year and month are not printed. A time at FFC of
// 0xFFFFFFFF prints as −1, and status byte 0x30 gives FCS 3. The four temperatures are hundredths
// of a kelvin, so 30123 prints as 301.23.
const char kTelemetry[] = "TELEMETRY 05/07:08:09.042     123456         -1   3 301.23 299.50 305.00 300.01\n";

class FrameDump : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = MakeReadyHandle(0x2302);
        ASSERT_TRUE(handle_);
        // With 3 × 2 pixels, the six values in data_ fill the frame and take 12 bytes.
        handle_->width = 3; // a small frame keeps the expected text readable
        handle_->height = 2;
        frame_.SetTime(123456).SetTimeAtFfc(0xFFFFFFFF).SetExtraByte(7, 0x30);
        frame_.SetFpaTemp(30123).SetFpaTempAtFfc(29950).SetHousingTemp(30500).SetHousingTempAtFfc(30001);
        // The process id and test name keep parallel runs and tests from sharing a file. Removing
        // the file first lets RefusalsCreateNoFile see that no file appeared.
        path_ = (std::filesystem::temp_directory_path() /
                 ("korvan_dump_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt"))
                    .string();
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // Unless a block is given, it uses the telemetry of frame_, which each test can alter.
    unsigned Dump(const unsigned short* data, unsigned dataSize, unsigned asTemperature,
                  const unsigned char* telemetry = nullptr)
    {
        return KrLib_DumpFrame(handle_.get(), path_.c_str(), data, dataSize, telemetry ? telemetry : frame_.telemetry(),
                               &stamp_, asTemperature);
    }

    std::string Written() const
    {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    HandlePtr handle_;
    FrameBuilder frame_{80, 60, 4};
    DateTime stamp_{2024, 3, 2, 5, 7, 8, 9, 42};
    std::string path_;
    // Two rows of three readings. 65535 checks the top of the range and 0 the bottom.
    std::vector<unsigned short> data_{29315, 0, 65535, 1, 2931, 300};
};

// A resolution of 100 divides each reading by 100 (29315 → 293.15), 10 divides by 10 (29315 →
// 2931.50), and asTemperature 0 prints the raw counts. Each value is followed by a space, with a
// newline after each row of three.
TEST_F(FrameDump, ExactTextAtBothResolutionsAndAsCounts)
{
    const struct {
        int resolution;
        unsigned asTemperature;
        const char* rows;
    } cases[] = {
        {100, 1, "293.15 0.00 655.35 \n0.01 29.31 3.00 \n"},
        {10, 1, "2931.50 0.00 6553.50 \n0.10 293.10 30.00 \n"},
        {10, 0, "29315 0 65535 \n1 2931 300 \n"},
    };
    for (const auto& c : cases) {
        handle_->tempResolution = c.resolution;
        ASSERT_EQ(Dump(data_.data(), 12, c.asTemperature), 0u);
        EXPECT_EQ(Written(), std::string(kHeader) + kTelemetry + c.rows) << "resolution " << c.resolution;
    }
}

// 0xCF has both bits clear, so FCS is 0, while 0x3F keeps both bits set, so FCS is 3. The other
// bits do not leak in.
TEST_F(FrameDump, FcsIsBitsFourAndFiveOfTheStatusByte)
{
    const std::pair<unsigned char, char> cases[] = {{0x00, '0'}, {0x10, '1'}, {0x20, '2'}, {0x30, '3'},
                                                    {0xCF, '0'}, {0x3F, '3'}};
    // A zero-width frame writes no data rows, so a data size of 0 is accepted and only the header
    // and telemetry remain.
    handle_->width = 0;
    for (auto [statusByte, fcs] : cases) {
        frame_.SetExtraByte(7, statusByte);
        ASSERT_EQ(Dump(data_.data(), 0, 0), 0u);
        std::string expected = kTelemetry;
        // Offset 50 is the FCS digit in the telemetry line.
        expected[50] = fcs;
        EXPECT_EQ(Written(), kHeader + expected) << int{statusByte};
    }
}

// Every refusal must return before the output file is opened.
TEST_F(FrameDump, RefusalsCreateNoFile)
{
    const unsigned short* data = data_.data();
    const struct {
        const char* what;
        _KrDev* handle;
        const unsigned short* data;
        unsigned dataSize;
        const unsigned char* telemetry;
        unsigned status;
    } cases[] = {
        {"one byte short", handle_.get(), data, 11, frame_.telemetry(), 6},
        {"null telemetry", handle_.get(), data, 12, nullptr, 21},
        {"null data", handle_.get(), nullptr, 12, frame_.telemetry(), 21},
        {"null handle", nullptr, data, 12, frame_.telemetry(), 21},
    };
    for (const auto& c : cases) {
        // A size of 11 against the 12 bytes needed returns 6. Each null argument returns 21.
        EXPECT_EQ(KrLib_DumpFrame(c.handle, path_.c_str(), c.data, c.dataSize, c.telemetry, &stamp_, 1), c.status)
            << c.what;
        EXPECT_FALSE(std::filesystem::exists(path_)) << c.what;
    }
    const std::string unreachable = path_ + ".d/frame.txt";
    // A file in a directory that does not exist cannot be opened and returns 23, the same status
    // as a write that fails later.
    EXPECT_EQ(KrLib_DumpFrame(handle_.get(), unreachable.c_str(), data, 12, frame_.telemetry(), &stamp_, 1), 23u);
    // A file that takes nothing (a full disk) is a failure, seen only when the stream is flushed.
    EXPECT_EQ(KrLib_DumpFrame(handle_.get(), "/dev/full", data, 12, frame_.telemetry(), &stamp_, 1), 23u);
}

TEST_F(FrameDump, NoPathWritesToStandardOutputWithTheTimeNow)
{
    handle_->tempResolution = 100;
    ::testing::internal::CaptureStdout();
    // A null stamp makes the dump use the current time, so the regex allows any digits in the
    // clock field.
    ASSERT_EQ(KrLib_DumpFrame(handle_.get(), nullptr, data_.data(), 12, frame_.telemetry(), nullptr, 1), 0u);
    // Text printed after the dump must still reach the captured output, which shows that the dump
    // left standard output open.
    std::printf("still open\n");
    const std::string text = ::testing::internal::GetCapturedStdout();
    const std::regex layout(std::string(kHeader) +
                            R"(TELEMETRY \d\d/\d\d:\d\d:\d\d\.\d\d\d +123456 +-1 +3 301\.23 299\.50 305\.00 300\.01\n)"
                            R"(293\.15 0\.00 655\.35 \n0\.01 29\.31 3\.00 \nstill open\n)");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

} // namespace
