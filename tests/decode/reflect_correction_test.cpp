// Reflection correction: generation, the block format and its load checks, files, and the decode step.
#include "decode/reflect_correction.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using korvan::ReflectCorrStep;
using korvan::test::HandlePtr;
using korvan::test::MakeReadyHandle;

constexpr uint16_t kLargeProduct = 0x2302; // 160 x 120, resolution 100
constexpr uint16_t kOtherProduct = 0x2304;

// A block in the file format for `handle`, every correction word `word`.
std::vector<unsigned char> MakeBlock(const _KrDev* handle, int16_t word, uint16_t productId)
{
    // Eight header bytes come first: the magic at 0 to 3, two reserved bytes at 4 and 5 left zero,
    // and the product id low byte first at 6 and 7. One 16-bit word per pixel follows, so the
    // large product's block is 160 * 120 * 2 + 8 = 38408 bytes.
    std::vector<unsigned char> block(handle->pixelCount * 2 + 8);
    block[0] = 'K';
    block[1] = 'R';
    block[2] = 'R';
    block[3] = 'C';
    block[6] = productId & 0xFF;
    block[7] = productId >> 8;
    // Each word is stored low byte first. The cast through uint16_t keeps the two's-complement
    // bits of a negative word, so -5 becomes 0xFFFB and is written as FB then FF.
    for (size_t i = 8; i < block.size(); i += 2) {
        block[i] = static_cast<uint16_t>(word) & 0xFF;
        block[i + 1] = static_cast<uint16_t>(word) >> 8;
    }
    return block;
}

// Skips the 8 header bytes and assembles the pixel's word low byte first, then reads it as signed,
// so FB FF gives 0xFFFB, which is -5.
int16_t BlockWord(const unsigned short* block, size_t pixel)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(block) + 8 + 2 * pixel;
    return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

// Lets a block returned by a stop be freed by the library's own release call when the test's
// pointer goes out of scope.
struct BlockRelease {
    void operator()(unsigned short* block) const { KrLib_ReflectCorrDataRelease(block); }
};
using BlockPtr = std::unique_ptr<unsigned short, BlockRelease>;

class ReflectCorrection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test in this fixture runs on a ready handle for the 160 x 120 product unless it
        // makes another.
        handle_ = MakeReadyHandle(kLargeProduct);
        ASSERT_TRUE(handle_);
        table_.assign(handle_->pixelCount, 0);
    }

    _KrDev* handle() { return handle_.get(); }

    // Runs the decode step on a table of `base` everywhere except the given pixels, `frames` times.
    void Accumulate(uint16_t base, std::vector<std::pair<size_t, uint16_t>> pixels = {}, int frames = 1)
    {
        for (int f = 0; f < frames; ++f) {
            // The table is rebuilt before every frame because the decode step may rewrite it in
            // place when a correction is loaded.
            table_.assign(handle_->pixelCount, base);
            for (auto [index, word] : pixels)
                table_[index] = word;
            ReflectCorrStep(handle(), table_.data());
        }
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. `data` starts null, so a failed stop yields an empty pointer.
    BlockPtr Stop(unsigned* size = nullptr)
    {
        unsigned short* data = nullptr;
        unsigned blockSize = 0;
        EXPECT_EQ(KrLib_ReflectCorrGenStop(handle(), &data, &blockSize), KR_STATUS_OK);
        if (size)
            *size = blockSize;
        return BlockPtr(data);
    }

    HandlePtr handle_;
    std::vector<uint16_t> table_;
};

TEST_F(ReflectCorrection, FormatSizeFollowsThePixelCount)
{
    // 160 * 120 * 2 + 8 = 38408.
    EXPECT_EQ(KrLib_Priv_GetReflectCorrFmtSize(handle()), 38408u);
    // Product 0x2301 is sized at 80 x 60, which gives 9608 bytes.
    const HandlePtr small = MakeReadyHandle(0x2301);
    EXPECT_EQ(KrLib_Priv_GetReflectCorrFmtSize(small.get()), 80u * 60 * 2 + 8);
}

TEST_F(ReflectCorrection, UniformSceneGivesZeroCorrection)
{
    ASSERT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
    // Every pixel equals the scene mean in every frame, so no pixel has a deviation to correct.
    Accumulate(29315, {}, 3);
    unsigned size = 0;
    const BlockPtr block = Stop(&size);
    ASSERT_TRUE(block);
    ASSERT_EQ(size, 38408u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.get());
    EXPECT_EQ(std::string(bytes, bytes + 4), "KRRC");
    // The two reserved bytes come back zero.
    EXPECT_EQ(bytes[4] | bytes[5], 0);
    EXPECT_EQ(bytes[6] | (bytes[7] << 8), kLargeProduct);
    for (size_t i = 0; i < handle()->pixelCount; ++i)
        ASSERT_EQ(BlockWord(block.get(), i), 0) << "pixel " << i;
    // A successful stop both ends generation and frees the accumulator.
    EXPECT_EQ(handle()->reflectCorrGenerating, 0u);
    EXPECT_EQ(handle()->reflectAccum, nullptr);
}

// One pixel 0.05 K above the mean and one 0.05 K below: v = 5.5 -> 5 and v = -4.5 -> -4.
TEST_F(ReflectCorrection, WarmAndColdPixelsGetTruncatedCorrections)
{
    ASSERT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
    // The two deviations cancel, so the scene mean stays at 30000 and only pixels 10 and 500
    // differ from it.
    Accumulate(30000, {{10, 30005}, {500, 29995}}, 4);
    const BlockPtr block = Stop();
    ASSERT_TRUE(block);
    EXPECT_EQ(BlockWord(block.get(), 10), -5);
    EXPECT_EQ(BlockWord(block.get(), 500), 4);
    EXPECT_EQ(BlockWord(block.get(), 0), 0);
    EXPECT_EQ(BlockWord(block.get(), handle()->pixelCount - 1), 0);
}

TEST_F(ReflectCorrection, SecondStartKeepsTheFirstSums)
{
    ASSERT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
    Accumulate(30000, {{7, 30010}});
    // A start while already generating returns success without clearing anything, so frame
    // counting continues from 1.
    ASSERT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
    EXPECT_EQ(handle()->reflectFrames, 1u);
    Accumulate(30000);
    const BlockPtr block = Stop();
    ASSERT_TRUE(block);
    EXPECT_EQ(BlockWord(block.get(), 7), -5); // 0.10 K over two frames
}

TEST_F(ReflectCorrection, StopWithoutFramesOrGenerationIsInvalidState)
{
    unsigned short* data = nullptr;
    unsigned size = 0;
    ASSERT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
    // A stop after a start but before any frame fails. It still ends generation and frees the
    // accumulator.
    EXPECT_EQ(KrLib_ReflectCorrGenStop(handle(), &data, &size), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(handle()->reflectCorrGenerating, 0u);
    EXPECT_EQ(handle()->reflectAccum, nullptr);

    // After a completed stop, a second stop makes no block.
    ASSERT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
    Accumulate(30000);
    BlockPtr block = Stop();
    // The first stop ended generation, so this stop finds nothing to finish.
    EXPECT_EQ(KrLib_ReflectCorrGenStop(handle(), &data, &size), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(data, nullptr);
}

TEST_F(ReflectCorrection, NullArgumentsAreInvalidValuesAndChangeNothing)
{
    unsigned short* data = nullptr;
    unsigned size = 0;
    EXPECT_EQ(KrLib_ReflectCorrGenStart(nullptr), 21u);
    EXPECT_EQ(KrLib_ReflectCorrGenStop(nullptr, &data, &size), KR_STATUS_INVALID_VALUE);
    ASSERT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
    EXPECT_EQ(KrLib_ReflectCorrGenStop(handle(), nullptr, &size), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_ReflectCorrGenStop(handle(), &data, nullptr), KR_STATUS_INVALID_VALUE);
    // Stops refused for null outputs leave generation running.
    EXPECT_EQ(handle()->reflectCorrGenerating, 1u);
    EXPECT_EQ(KrLib_SetReflectCorrData(nullptr, nullptr, 0), 20u);
    EXPECT_EQ(KrLib_SetReflectCorrFile(nullptr, nullptr), KR_STATUS_NULL_POINTER);
    // Releasing a null block is expected to return without effect.
    KrLib_ReflectCorrDataRelease(nullptr);
}

// The decode step applies a loaded correction modulo 2^16, and not while generating.
TEST_F(ReflectCorrection, StepAppliesLoadedCorrectionOutsideGeneration)
{
    const auto block = MakeBlock(handle(), -5, kLargeProduct);
    ASSERT_EQ(KrLib_SetReflectCorrData(handle(), block.data(), block.size()), 0u);
    // Pixel 3 holds 2, so adding -5 goes below zero.
    Accumulate(30000, {{3, 2}});
    EXPECT_EQ(table_[0], 29995);
    // 2 - 5 = -3, which modulo 65536 is 65533.
    EXPECT_EQ(table_[3], 65533); // wraps

    ASSERT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
    Accumulate(30000);
    // While generating, the step only accumulates and leaves the table uncorrected.
    EXPECT_EQ(table_[0], 30000);
    // The generated block is held only so that it is released; it does not replace the loaded
    // correction.
    BlockPtr made = Stop();
    Accumulate(30000);
    EXPECT_EQ(table_[0], 29995) << "the correction stays in force through generation";
}

// The length passed to the load is the block's size plus `sizeDelta`. An offset of 0 means no
// corruption, so byte 0 cannot be corrupted by a case. `status` is the expected return.
struct LoadCase {
    const char* name;
    int sizeDelta;
    size_t corruptOffset; // 0: none
    unsigned char corruptValue;
    uint16_t productId;
    unsigned status;
};

// gtest calls this to name a parameter in failure messages.
void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReflectCorrLoad : public ReflectCorrection, public ::testing::WithParamInterface<LoadCase> {};

// Each failing check returns its status and leaves the correction in force; reserved bytes are free.
TEST_P(ReflectCorrLoad, ChecksInOrder)
{
    const LoadCase& c = GetParam();
    // A block of 7 is loaded first so that a failed load can be seen to leave it in force.
    const auto inForce = MakeBlock(handle(), 7, kLargeProduct);
    ASSERT_EQ(KrLib_SetReflectCorrData(handle(), inForce.data(), inForce.size()), 0u);

    auto block = MakeBlock(handle(), -3, c.productId);
    if (c.corruptOffset)
        block[c.corruptOffset] = c.corruptValue;
    EXPECT_EQ(KrLib_SetReflectCorrData(handle(), block.data(), block.size() + c.sizeDelta), c.status);
    ASSERT_NE(handle()->reflectCorrData, nullptr);
    // Pixel 100 shows which block is in force: -3 after a successful load, otherwise still 7.
    EXPECT_EQ(static_cast<int16_t>(handle()->reflectCorrData[100]), c.status == 0 ? -3 : 7);
}

// "sizeBeforeMagic" and "magicBeforeProduct" each break two checks at once, so the status returned
// shows which check runs first. Size comes before magic, and magic before product. The reserved
// bytes are never checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReflectCorrLoad,
    ::testing::Values(LoadCase{"ok", 0, 0, 0, kLargeProduct, 0}, LoadCase{"short", -2, 0, 0, kLargeProduct, 21},
                      LoadCase{"long", 2, 0, 0, kLargeProduct, 21},
                      LoadCase{"magic", 0, 3, 'X', kLargeProduct, 24},
                      LoadCase{"sizeBeforeMagic", -2, 1, 'X', kLargeProduct, 21},
                      LoadCase{"otherProduct", 0, 0, 0, kOtherProduct, 26},
                      LoadCase{"magicBeforeProduct", 0, 2, 'X', kOtherProduct, 24},
                      LoadCase{"reserved4", 0, 4, 0xFF, kLargeProduct, 0},
                      LoadCase{"reserved5", 0, 5, 0x7E, kLargeProduct, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class ReflectCorrFile : public ReflectCorrection {
protected:
    void SetUp() override
    {
        ReflectCorrection::SetUp();
        // The directory name carries the process id and the test name so that concurrent runs and
        // tests do not share files.
        dir_ = std::filesystem::temp_directory_path() /
               ("korvan_reflect_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const char* name, const void* bytes, size_t size)
    {
        const std::string path = (dir_ / name).string();
        // The temporary stream is destroyed at the end of this statement, which closes and flushes
        // the file before its path is returned.
        std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(ReflectCorrFile, RoundTripThroughAFile)
{
    ASSERT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
    Accumulate(30000, {{42, 30005}, {4242, 29995}}, 2);
    unsigned size = 0;
    const BlockPtr block = Stop(&size);
    ASSERT_TRUE(block);
    const std::string path = Write("made.krc", block.get(), size);

    // Loads the block just written from disk, rather than from memory.
    ASSERT_EQ(KrLib_SetReflectCorrFile(handle(), path.c_str()), KR_STATUS_OK);
    Accumulate(30000, {{42, 30005}, {4242, 29995}});
    EXPECT_EQ(table_[42], 30000);
    // Pixel 4242 was 5 below the mean and gets +4, matching the truncation seen in memory.
    EXPECT_EQ(table_[4242], 29999);
    EXPECT_EQ(table_[0], 30000);

    // A null path removes the correction, and later frames pass through unchanged.
    EXPECT_EQ(KrLib_SetReflectCorrFile(handle(), nullptr), KR_STATUS_OK);
    EXPECT_EQ(handle()->reflectCorrData, nullptr);
    Accumulate(30000, {{42, 30005}});
    EXPECT_EQ(table_[42], 30005);
}

TEST_F(ReflectCorrFile, UnusableFilesLeaveTheCorrectionInForce)
{
    const auto inForce = MakeBlock(handle(), 7, kLargeProduct);
    ASSERT_EQ(KrLib_SetReflectCorrData(handle(), inForce.data(), inForce.size()), 0u);

    auto bad = MakeBlock(handle(), 1, kLargeProduct);
    // One byte short of the format size.
    const std::string shortFile = Write("short.krc", bad.data(), bad.size() - 1);
    auto longer = bad;
    longer.push_back(0);
    const std::string longFile = Write("long.krc", longer.data(), longer.size()); // not read past its size
    // Corrupting the first magic byte only after the short and long files were written keeps those
    // two failures about size alone.
    bad[0] = 'X';
    const std::string badMagic = Write("magic.krc", bad.data(), bad.size());
    const auto other = MakeBlock(handle(), 1, kOtherProduct);
    const std::string otherFile = Write("other.krc", other.data(), other.size());

    const struct {
        std::string path;
        unsigned status;
    } cases[] = {
        {(dir_ / "missing.krc").string(), 23},
        {dir_.string(), 23}, // a directory has no file size
        {shortFile, 24},
        {longFile, 24},
        {badMagic, 24},
        {otherFile, 26},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KrLib_SetReflectCorrFile(handle(), c.path.c_str()), c.status) << c.path;
        // Word 0 of the block in force is still 7 after each refused file.
        EXPECT_EQ(handle()->reflectCorrData[0], 7) << c.path;
    }
}

TEST_F(ReflectCorrFile, NotReadyHandleRefusesEvenRemoval)
{
    const auto inForce = MakeBlock(handle(), 7, kLargeProduct);
    ASSERT_EQ(KrLib_SetReflectCorrData(handle(), inForce.data(), inForce.size()), 0u);
    const std::string path = Write("good.krc", inForce.data(), inForce.size());
    // Once the handle is no longer ready, both a load and a removal are refused, and the block
    // already loaded stays.
    KrLib_Invalidate(handle());
    EXPECT_EQ(KrLib_SetReflectCorrFile(handle(), nullptr), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KrLib_SetReflectCorrFile(handle(), path.c_str()), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_NE(handle()->reflectCorrData, nullptr);
}

} // namespace
