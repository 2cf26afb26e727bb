// The recording file format: the header line, the frame record and its stamp, written and read.
//
// A recording is one text header line, then records of equal size back to back:
//   "FRAME\n" | the raw frame (frameBytes) | trailer (2 x width bytes: the 28-byte stamp, then zeros)
// Numbers in the stamp are little-endian. The header line is made by one format string.
//
// Writers. Every writer of the format goes through the functions below, so the library's recorder
// and any other producer of recordings (the scene simulator) write byte-identical files. A tool
// linked against the internal static library writes a recording with camera-time stamps like this:
//
//   korvan::RecordingIdentity id = korvan::RecordingIdentityOf(handle); // model geometry, rate, IDs
//   // ... or fill the fields yourself; frameRateNumerator/Denominator must be set either way
//   korvan::RecordingFileWriter writer;
//   if (writer.Open(path, id) != KR_STATUS_OK) ...                      // creates, writes the header
//   KrFrameStamp stamp{timeOffsetMs, frameNumber, dateTime};            // first record: offset 0, number 1
//   if (writer.Add(frame, stamp) != KR_STATUS_OK) ...                    // frame = frameBytes bytes
//   if (writer.Close() != KR_STATUS_OK) ...                             // flushes; 23 on failure
//
// Readers. ParseRecordingHeader checks one header line; the player applies the result to a handle.
// Every function here treats the bytes as untrusted and reports a malformed file as status 24.
#ifndef KORVAN_FILE_RECORDING_FORMAT_H
#define KORVAN_FILE_RECORDING_FORMAT_H

#include "core/device.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace korvan {

constexpr char kFrameMarker[] = "FRAME\n";
constexpr uint32_t kFrameMarkerSize = 6;
constexpr uint32_t kFrameStampSize = 28;
constexpr uint32_t kDeviceInfoSize = 24;
constexpr uint32_t kExtInfoSize = 128;
// The header line is read with this many bytes at most; a longer line is cut there.
constexpr size_t kHeaderLineLimit = 1023;
// A header line shorter than this (newline included) cannot be a recording.
constexpr size_t kHeaderLineMinimum = 60;
// Files of library versions up to 1.9.1 carry the identity as one D token only.
constexpr uint32_t kLastVersionWithOnlyD = 0x10901;

// What a header line says about the recorded camera.
struct RecordingIdentity {
    uint32_t width = 0;
    uint32_t height = 0;     // image lines, without the extra lines
    uint32_t extraLines = 0;
    uint32_t frameRateNumerator = 0;
    uint32_t frameRateDenominator = 0;
    uint32_t libraryVersion = 0;             // written as the V token
    uint8_t deviceInfo[kDeviceInfoSize] = {}; // the device information block as the camera sends it
    uint8_t extInfo[kExtInfoSize] = {};
};

// The identity of a handle as the recorder writes it: geometry, frame rate, this library's version,
// deviceInfo in its little-endian form and extInfo.
RecordingIdentity RecordingIdentityOf(const _KrDev* handle);

// The device information block in its little-endian byte form, and back.
void EncodeDeviceInfo(const KrDeviceInfo& info, uint8_t out[kDeviceInfoSize]);
KrDeviceInfo DecodeDeviceInfo(const uint8_t bytes[kDeviceInfoSize]);

// Bytes of one record: marker, frame, trailer.
inline uint64_t RecordSize(uint32_t width, uint32_t frameBytes)
{
    return kFrameMarkerSize + static_cast<uint64_t>(frameBytes) + 2ull * width;
}

// Writes the header line with one formatted write. 0, or 23 when the write fails.
unsigned int WriteRecordingHeader(FILE* stream, const RecordingIdentity& identity);

// The 28-byte stamp at the head of a trailer, little-endian whatever the host.
void PutFrameStamp(uint8_t* trailer, const KrFrameStamp& stamp);
KrFrameStamp GetFrameStamp(const uint8_t* trailer);

// Writes one record: the marker, frameBytes bytes of frame and the whole trailer, whose first 28
// bytes hold the stamp (PutFrameStamp) and the rest zeros. 0, or 23 when a write fails; a failed
// record may be partly written, so the caller must not write another record into the same file.
unsigned int WriteRecord(FILE* stream, const uint8_t* frame, uint32_t frameBytes, const uint8_t* trailer,
                         uint32_t trailerSize);

// A self-contained writer of one recording file, for producers outside the recorder.
class RecordingFileWriter {
public:
    RecordingFileWriter() = default;
    ~RecordingFileWriter();
    RecordingFileWriter(const RecordingFileWriter&) = delete;
    RecordingFileWriter& operator=(const RecordingFileWriter&) = delete;

    // Creates (or truncates) the file and writes the header: 0, 21 for a zero width, 22 when a file
    // is already open, 23 when the file cannot be created or written, 2 without memory.
    unsigned int Open(const char* path, const RecordingIdentity& identity);
    // Appends one record of frameBytes bytes with the given stamp: 0, 22 when no file is open,
    // 23 when a write failed now or before (nothing more is written after a failure).
    unsigned int Add(const uint8_t* frame, const KrFrameStamp& stamp);
    // Flushes and closes: 0, or 23 when a write or the close failed. Closing nothing gives 0.
    unsigned int Close();

private:
    FILE* stream_ = nullptr;
    std::unique_ptr<uint8_t[]> trailer_;
    uint32_t trailerSize_ = 0;
    uint32_t frameBytes_ = 0;
    unsigned int error_ = KR_STATUS_OK;
};

// A parsed header line.
struct RecordingHeader {
    uint32_t width = 0;          // W
    uint32_t lines = 0;          // H: image lines + extra lines + 1 (the trailer line)
    uint32_t frameRateNumerator = 0;
    uint32_t frameRateDenominator = 0;
    uint32_t version = 0;        // V
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool hasDeviceInfo = false;  // an N token was read
    uint8_t deviceInfo[kDeviceInfoSize] = {};
    uint64_t serialNumber = 0;   // from S, or bytes 8 to 15 of N
    uint32_t extInfoSize = 0;    // bytes given by the E token
    uint8_t extInfo[kExtInfoSize] = {};
};

// Parses one header line of `length` bytes (the newline included when there is one). 0 or 24.
unsigned int ParseRecordingHeader(const char* line, size_t length, RecordingHeader* out);

// Reads the header line from the stream's current position: at most kHeaderLineLimit bytes, up to
// and including the first newline. 0, 24 when nothing could be read, 23 on a read error.
unsigned int ReadHeaderLine(FILE* stream, char* line, size_t* length);

// Fills a handle from a parsed header: frame rate, deviceInfo (vendor and product ID), serial number
// and extInfo. The model table is applied by the caller.
void ApplyRecordingHeader(_KrDev* handle, const RecordingHeader& header);

} // namespace korvan

#endif // KORVAN_FILE_RECORDING_FORMAT_H
