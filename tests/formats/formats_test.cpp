// The format writers: memory and file give the same bytes, independent readers get the values back,
// and a write that fails says so.
#include "support/tool_process.h"

#include "png_writer.h"
#include "thermal_picture.h"
#include "tiff_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using korvan::formats::Bytes;

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/korvan_formats_XXXXXX";
        // mkdtemp rewrites the XXXXXX of the local buffer in place and returns that buffer, so
        // path_ must copy the name before the buffer goes out of scope at the end of the
        // constructor.
        path_ = mkdtemp(pattern);
    }
    // Removes the folder and everything written into it when the test ends, so files from one test
    // never meet another.
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The {} is the end-of-stream iterator, so this reads every byte of the file; a file that
    // cannot be opened gives an empty result.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

template <typename T>
void WriteRaw(const std::string& path, const std::vector<T>& values)
{
    std::ofstream out(path, std::ios::binary);
    // The values go out in host byte order with no header, the plain form that ReadBack is given
    // as the expected values.
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// Runs the read-back script with python3 and returns standard output followed by standard error,
// so a test that expects exactly "ok\n" also fails when the script prints any warning or error.
std::string ReadBack(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {KORVAN_READ_BACK_SCRIPT};
    all.insert(all.end(), args.begin(), args.end());
    const korvan::test::ToolResult result = korvan::test::RunTool("/usr/bin/python3", all);
    return result.out + result.err;
}

constexpr unsigned kWidth = 7;
constexpr unsigned kHeight = 5;
constexpr unsigned kPages = 3;

// Words that use all 16 bits and differ on every page, row and column.
std::vector<uint16_t> Words()
{
    // 7 × 5 × 3 = 105 words, page after page, row after row.
    std::vector<uint16_t> words(kWidth * kHeight * kPages);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(27315 + i * 977 % 40000);
    // The first two words are set to the extremes, 0 and 65535.
    words[0] = 0;
    words[1] = 65535;
    return words;
}

TEST(TiffWriter, StackReadsBackWithItsImageJCalibrationFromFileAndMemoryAlike)
{
    TempDir dir;
    const std::vector<uint16_t> words = Words();
    korvan::formats::TiffLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.pages = kPages;
    layout.frameInterval = 0.115;
    std::string error;
    auto file = korvan::formats::TiffWriter::ToFile(dir.Path("stack.tif"), layout, error);
    Bytes memory;
    // One layout goes both to a file and to a memory buffer, so the two outputs can be compared
    // byte for byte.
    auto encoder = korvan::formats::TiffWriter::ToMemory(memory, layout, error);
    ASSERT_TRUE(file && encoder) << error;
    for (unsigned p = 0; p < kPages; ++p) {
        // Page p starts p × 35 words into the buffer; page 2 starts at word 70.
        ASSERT_TRUE(file->AddPage(words.data() + p * kWidth * kHeight, error)) << error;
        ASSERT_TRUE(encoder->AddPage(words.data() + p * kWidth * kHeight, error)) << error;
    }
    ASSERT_TRUE(file->Finish(error)) << error;
    ASSERT_TRUE(encoder->Finish(error)) << error;
    EXPECT_EQ(ReadFile(dir.Path("stack.tif")), memory);

    WriteRaw(dir.Path("expected.u16"), words);
    // After the format tag come the TIFF, the expected raw words, then pages, width and height: 3,
    // 7 and 5 here.
    EXPECT_EQ(ReadBack({"u16", dir.Path("stack.tif"), dir.Path("expected.u16"), "3", "7", "5"}), "ok\n");
    // The description built from the layout must carry the frame interval exactly as it was set.
    EXPECT_NE(korvan::formats::ImageJDescription(layout).find("finterval=0.115\n"), std::string::npos);
}

TEST(TiffWriter, FloatPageKeepsEveryValue)
{
    TempDir dir;
    std::vector<float> values(kWidth * kHeight);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = -40.125f + static_cast<float>(i) * 3.3f;
    korvan::formats::TiffLayout layout;
    layout.samples = korvan::formats::TiffSamples::Float32;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.unitSymbol = "C";
    std::string error;
    ASSERT_TRUE(korvan::formats::WriteTiff(dir.Path("float.tif"), layout, values.data(), error)) << error;
    WriteRaw(dir.Path("expected.f32"), values);
    EXPECT_EQ(ReadBack({"f32", dir.Path("float.tif"), dir.Path("expected.f32"), "1", "7", "5"}), "ok\n");
}

TEST(PngWriter, SixteenBitPngKeepsEveryWordFromFileAndMemoryAlike)
{
    TempDir dir;
    const std::vector<uint16_t> words = Words();
    // Only the first page, 35 words, goes into the PNG, so the expected file below is cut to
    // kWidth × kHeight words.
    const auto image = korvan::formats::CentikelvinPng(words.data(), kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(korvan::formats::WritePng(dir.Path("words.png"), image, error)) << error;
    Bytes memory;
    ASSERT_TRUE(korvan::formats::EncodePng(memory, image, error)) << error;
    EXPECT_EQ(ReadFile(dir.Path("words.png")), memory);
    WriteRaw(dir.Path("expected.u16"), std::vector<uint16_t>(words.begin(), words.begin() + kWidth * kHeight));
    // png16 takes only width and height, with no page count.
    EXPECT_EQ(ReadBack({"png16", dir.Path("words.png"), dir.Path("expected.u16"), "7", "5"}), "ok\n");
}

// Every writer reports a full disk and an unwritable place instead of claiming success.
TEST(FormatWriters, ReportFailedWrites)
{
    const std::vector<uint16_t> words = Words();
    std::vector<unsigned char> rgb(kWidth * kHeight * 3, 128);
    korvan::formats::PictureInput picture;
    picture.rgb = rgb.data();
    picture.width = kWidth;
    picture.height = kHeight;
    korvan::formats::TiffLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    // /dev/full opens but fails every write for lack of space, while the second path has no parent
    // folder, so opening it fails; each writer must return false and leave a message in both
    // cases.
    for (const std::string path : {"/dev/full", "/nonexistent/dir/out"}) {
        std::string error;
        EXPECT_FALSE(korvan::formats::WriteTiff(path, layout, words.data(), error)) << path;
        EXPECT_FALSE(error.empty());
        // The message is cleared between writers, so each writer has to set its own.
        error.clear();
        EXPECT_FALSE(korvan::formats::WritePng(path, korvan::formats::CentikelvinPng(words.data(), kWidth, kHeight),
                                               error))
            << path;
        EXPECT_FALSE(error.empty());
        error.clear();
        EXPECT_FALSE(korvan::formats::WritePicture(path, picture, error)) << path;
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
