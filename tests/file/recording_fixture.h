// Recordings made for the tests: temporary files, frames marked with their record index, and records
// with chosen stamps, written through the library's own record writer.
#ifndef KORVAN_TESTS_FILE_RECORDING_FIXTURE_H
#define KORVAN_TESTS_FILE_RECORDING_FIXTURE_H

#include "file/recording_format.h"
#include "support/ready_handle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::test {

constexpr uint16_t kProduct80 = 0x2301;  // 80 x 60, 4 extra lines, revision 14
constexpr uint16_t kProduct160 = 0x2304; // 160 x 120, 2 extra lines, revision 14

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A raw frame of the model whose image words all hold `word` and whose first word holds `mark`,
// so a delivered frame tells which record it came from.
std::vector<uint8_t> MarkedFrame(const _KrDev* model, uint16_t mark, uint16_t word = 30000);
uint16_t FrameMark(const uint8_t* frame);

// The stamp one record of a test recording carries.
struct RecordStamp {
    uint64_t timeOffset;
    uint32_t frameNumber;
};

// Records with the given stamps; frame i carries mark i + 1 (see MarkedFrame).
std::vector<RecordStamp> EvenRecords(unsigned count, uint64_t intervalMs, uint64_t headOffset = 0);

// Writes a recording of the product with one frame per frame description. `frames`, when given, supplies the
// frames instead (one per description). The header carries 259/30 frames per second unless said otherwise.
struct RecordingOptions {
    uint16_t productId = kProduct80;
    uint32_t rateNumerator = 259;
    uint32_t rateDenominator = 30;
    std::vector<std::vector<uint8_t>> frames;
};
void WriteRecording(const std::string& path, const std::vector<RecordStamp>& records,
                    const RecordingOptions& options = {});

// The model handle of a product, for geometry.
HandlePtr ModelHandle(uint16_t productId = kProduct80);

} // namespace korvan::test

#endif // KORVAN_TESTS_FILE_RECORDING_FIXTURE_H
