// Recordings made for the tests.
#include "recording_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvan::test {

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty vector, which the tests use to tell that no
    // file was created.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Truncates the file, so rewriting one path in a loop leaves only the latest bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

HandlePtr ModelHandle(uint16_t productId)
{
    return MakeReadyHandle(productId);
}

std::vector<uint8_t> MarkedFrame(const _KrDev* model, uint16_t mark, uint16_t word)
{
    FrameBuilder frame = FrameFor(model);
    // Fills every image word first and then overwrites word 0 with the mark, so the fill cannot
    // erase the mark.
    frame.FillImage(word);
    frame.SetPixelIndex(0, mark);
    return frame.bytes();
}

uint16_t FrameMark(const uint8_t* frame)
{
    // Reads the mark back from the first two bytes, high byte first.
    return static_cast<uint16_t>(frame[0] << 8 | frame[1]);
}

std::vector<RecordStamp> EvenRecords(unsigned count, uint64_t intervalMs, uint64_t headOffset)
{
    std::vector<RecordStamp> records;
    for (unsigned i = 0; i < count; ++i)
        records.push_back({headOffset + i * intervalMs, i + 1});
    return records;
}

void WriteRecording(const std::string& path, const std::vector<RecordStamp>& records,
                    const RecordingOptions& options)
{
    HandlePtr model = ModelHandle(options.productId);
    ASSERT_TRUE(model);
    // The rate is set on the model before Open so that the identity taken from it carries the rate
    // into the header.
    model->frameRateNumerator = options.rateNumerator;
    model->frameRateDenominator = options.rateDenominator;
    RecordingFileWriter writer;
    // An ASSERT in a void function returns on failure, so a failed open writes nothing further.
    ASSERT_EQ(writer.Open(path.c_str(), RecordingIdentityOf(model.get())), 0u);
    for (size_t i = 0; i < records.size(); ++i) {
        // Records beyond the supplied frames fall back to marked frames with mark i + 1.
        std::vector<uint8_t> frame = i < options.frames.size()
                                         ? options.frames[i]
                                         : MarkedFrame(model.get(), static_cast<uint16_t>(i + 1));
        KrFrameStamp stamp{};
        stamp.timeOffset = records[i].timeOffset;
        stamp.frameNumber = records[i].frameNumber;
        // Every record gets the same date except the seventh field, which cycles with the index.
        // The last field, 250, is what the head date-time test reads as the millisecond.
        stamp.dateTime = DateTime{2024, 5, 3, 15, 12, 30, static_cast<uint16_t>(i % 60), 250};
        ASSERT_EQ(writer.Add(frame.data(), stamp), 0u);
    }
    ASSERT_EQ(writer.Close(), 0u);
}

} // namespace korvan::test
