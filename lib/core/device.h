// The device handle record: one per camera or opened recording. Library-internal.
#ifndef KORVAN_CORE_DEVICE_H
#define KORVAN_CORE_DEVICE_H

#if !defined(KORVAN_BUILDING_LIBRARY) && !defined(KORVAN_INTERNAL_TESTS)
#error "lib/core/device.h is internal to libkorvan; include <korvan.h> instead"
#endif

#include "korvan.h"

#include "core/frame_loss_counts.h"
#include "core/owned.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <pthread.h>

// Converter from raw sensor words to temperature words (type A, B or D).
using KrTempConverter = unsigned int (*)(_KrDev* handle, unsigned char* raw, unsigned char* out,
                                         unsigned int outSize);

// Which converter the model table chose; the converter functions plug into tempConverter.
enum class KrConverterKind : uint8_t { None, TypeA, TypeB, TypeD };

// What a handle stands for: a camera or an opened recording, or a decoder of another handle's frames
// (KrLib_DecoderCreate), which has a model and decode state but no capture session, player, recorder
// or camera to command.
enum class KrHandleKind : uint8_t { Device, Decoder };

// The life of a handle's capture session (camera streaming or recording playing):
//   Idle --start--> Starting --thread runs--> Streaming --stop--> Stopping --joined--> Idle
//   Starting/Streaming --camera lost (capture thread)--> Lost --stop or release--> Idle
// Start, stop, release and reconnect take sessionLock for their whole transition, so they never
// interleave; the capture thread only ever moves a delivering session to Lost.
enum class KrSessionState : uint32_t { Idle, Starting, Streaming, Stopping, Lost };

// The life of a player (lib/file/play_state.h moves it):
//   Idle --start--> Playing <--pause/resume--> Paused
//   Playing/Paused --end of file--> AtEnd/PausedAtEnd --seek--> Playing/Paused
//   any running state --read failure--> Failed; any running state, Failed too --stop--> Stopped
// A pause at the end of the file is remembered (PausedAtEnd), so that a seek back lands paused.
enum class KrPlayState : uint32_t { Idle, Playing, Paused, AtEnd, PausedAtEnd, Failed, Stopped };

// One memory-mapped streaming buffer.
struct KrCaptureBuffer {
    void* address;
    size_t length;
};

// The 24-byte device information block as the camera returns it (little-endian on the wire).
struct KrDeviceInfo {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t releaseNumber;
    uint16_t firmwareVersion;
    uint16_t serialWords[4];
    uint8_t infoFlags;
    uint8_t reserved[7];
};
static_assert(sizeof(KrDeviceInfo) == 24, "device information block is 24 bytes");

// Time stamp at the head of every recorded frame's trailer.
#pragma pack(push, 1)
struct KrFrameStamp {
    uint64_t timeOffset;
    uint32_t frameNumber;
    DateTime dateTime;
};
#pragma pack(pop)
static_assert(sizeof(KrFrameStamp) == 28, "frame stamp is 28 bytes");

// A value written and read from any thread under a lock of its own: the frame stamp the player (or
// a seek) writes and the getters read, the extended information the recorder writes into a header.
// Not a handle lock, because the end-of-file callback, which may call the getters and setters, runs
// under fileLock.
template <typename T>
class KrLockedValue {
public:
    T Load() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return value_;
    }
    void Store(const T& value)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        value_ = value;
    }
    template <typename Change>
    void Update(Change change)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        change(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// The 128 bytes of extended device information an application may keep with a camera's recordings.
using KrExtInfo = std::array<uint8_t, 128>;

// One entry of a gain-control level table: the first level of a histogram bin and the levels it spans.
struct KrLevelEntry {
    uint32_t base;
    uint32_t slope;
};

struct KrRefPoint {
    uint16_t x;
    uint16_t y;
};

struct ReadContext; // the player's working buffers (lib/file)
// Frees the player's working buffers (defined beside the player).
struct KrReadContextDelete {
    void operator()(ReadContext* context) const;
};
namespace korvan {
class RecordingFileWriter; // the one writer of the recording format (lib/file)
}
// Closes and frees the recorder's writer (defined beside the recorder).
struct KrRecordingWriterDelete {
    void operator()(korvan::RecordingFileWriter* writer) const;
};

// The settings one decode runs with, copied from the handle at the decode's start under decodeLock;
// every step of that decode reads them here, so a setting changed meanwhile applies from the next
// frame and never to half of this one. A further group of decode settings joins as a struct member
// of its own at the end.
struct KrDecodeSnapshot {
    bool circumferenceCorrection; // switched on, and no protective window
    bool undistortion;
    bool noiseFilter;
    uint32_t noiseFilterThreshold;
    bool upsideDown;
    bool colorizeByRaw;
    uint32_t windowCorrection;
    bool subtraction;
};

// The radiometric parameters of a handle (lib/decode/radiometry.h), under decodeLock.
struct KrRadiometry {
    double emissivity = 1.0;
    double reflectedKelvin = 293.15;
    double transmission = 1.0;
    double atmosphereKelvin = 293.15;
    double bandLowMicrons = 8.0;
    double bandHighMicrons = 14.0;
    double calibrationGain = 1.0;
    double calibrationOffset = 0.0;
    bool operator==(const KrRadiometry&) const = default;
};

// The tables the radiometric step looks words up in, built for `builtFor` at `builtResolution`.
// bandRadiance depends on the band and resolution only.
struct KrRadiometricTables {
    korvan::MallocArray<double> bandRadiance;  // 65536 words
    korvan::MallocArray<uint16_t> objectWords; // 65536 words: apparent word to object word
    KrRadiometry builtFor;
    int32_t builtResolution;    // 0: nothing built
    double bandLowMicrons, bandHighMicrons;
    int32_t bandResolution;     // 0: bandRadiance not built
    uint32_t clampBelow;        // apparent words below this have no physical object temperature
};

// One isotherm band of the image output modes, under decodeLock.
struct KrIsotherm {
    uint32_t on;
    double lowKelvin;
    double highKelvin;
    uint32_t rgb; // 0xRRGGBB
};

// Every resource of the record is held by a member that owns it (malloc'd buffers through
// MallocArray, objects through unique_ptr, the device through UniqueFd, the locks by value), so the
// record's destructor releases them all. KrLib_Release first ends what runs: the capture session, the
// player and the recorder, whose threads and files need an orderly stop.
struct _KrDev {
    // 1. Operating-system state
    korvan::UniqueFd deviceFd;
    void* captureUserData;
    KrFrameCallback captureCallback;
    std::atomic<KrPreProcHook> preProcHook;
    pthread_t captureThread;
    uint32_t captureThreadStarted; // a thread was created and not yet joined
    KrCaptureBuffer* captureBuffers;
    uint32_t captureBufferCount;
    pthread_t playerThread;
    uint32_t playerThreadStarted;
    char devicePath[256];
    char deviceName[256];
    uint16_t deviceNameW[256];

    // 2. Device information
    KrDeviceInfo deviceInfo;
    KrLockedValue<KrExtInfo> extInfo;
    uint64_t serialNumber;

    // 3. Handle state and control
    KrHandleKind kind; // fixed at creation
    std::atomic<uint32_t> ready;
    uint32_t commandPollMs;
    std::atomic<uint32_t> disconnected;
    PInProcMutex controlLock;
    uint32_t frameRateDenominator;
    uint32_t frameRateNumerator;
    KrFrameLoss frameLoss; // counts of the current (or last) capture session
    std::mutex sessionLock; // serialises start, stop, release and reconnect of the capture session
    std::atomic<KrSessionState> sessionState; // changed under sessionLock, or by the capture thread to Lost

    // 4. Frame geometry
    uint32_t width;
    uint32_t height;
    uint32_t extraLines;
    uint32_t telemetryLines;
    uint32_t pixelCount;
    uint32_t imageBytes;
    uint32_t frameBytes;

    // 5. Error group
    // Atomic: calls that take no lock clear the group while another thread may set it.
    std::atomic<uint32_t> hostError;
    std::atomic<int32_t> sensorError;
    std::atomic<uint8_t> firmwareError;

    // 6. Decoding, guarded by decodeLock. The single-word switches are atomics that any thread may
    // set; a decode reads them once, into decodeSnapshot.
    PInProcMutex decodeLock;
    KrDecodeSnapshot decodeSnapshot;
    korvan::MallocArray<uint16_t> tempTable;
    uint32_t decoded;
    std::atomic<uint32_t> subtractionTemp;
    korvan::MallocArray<uint16_t> subtractionTable;
    uint32_t subtractionTableSet;
    korvan::MallocArray<uint8_t> levelBuffer;
    korvan::MallocArray<uint32_t> agcRoiMask;
    bool agcRoiMaskFull; // every entry of agcRoiMask is set: statistics need not read it
    int32_t decodeRangeLow;
    int32_t decodeRangeHigh;
    int32_t agcRangeLow;
    int32_t agcRangeHigh;
    korvan::MallocArray<double> circumferenceTable;
    korvan::MallocArray<uint8_t> correctedFrame;
    korvan::MallocArray<uint16_t> tempBuf2;
    uint32_t circumferenceTableReady;
    std::atomic<uint32_t> circumferenceCorrection;
    uint32_t circumferenceAvailable;
    std::atomic<uint32_t> noiseFilter;
    std::atomic<uint32_t> noiseFilterThreshold;
    std::atomic<uint32_t> colorizeByRaw;
    std::atomic<uint32_t> timeBasedAGC;
    uint32_t timeBasedRangeValid;
    uint32_t timeBasedTableValid;
    uint32_t timeBasedMin;
    uint32_t timeBasedMax;
    uint32_t timeBasedTableMin;
    uint32_t timeBasedTableMax;
    korvan::MallocArray<KrLevelEntry> timeBasedTable; // 32 entries
    KrTempConverter tempConverter;
    KrConverterKind converterKind;
    uint16_t refTempRegion;
    uint8_t telemetryRevision;
    int32_t tempResolution;
    KrRefPoint refPoints[3];
    MovingAvg refSensorAvg[3];
    MovingAvg refPixelAvg[3];
    std::atomic<uint32_t> refTempEnabled;
    uint32_t refHold;
    double refBaseline;
    std::atomic<uint32_t> upsideDown;
    std::atomic<uint32_t> rgbOrder;
    std::atomic<uint32_t> windowCorrection;
    std::unique_ptr<MovingAvg> windowFpaAvg;
    std::unique_ptr<Undistortion> undistortion;
    std::atomic<uint32_t> undistortionEnabled;
    double undistortionStrength;
    uint32_t reflectCorrGenerating;
    korvan::MallocArray<double> reflectAccum;
    uint32_t reflectFrames;
    korvan::MallocArray<uint16_t> reflectCorrData;
    KrRadiometry radiometry;
    KrRadiometricTables radiometricTables;
    uint32_t radiometricClamped; // pixels of the last decoded frame clamped to word 0
    KrIsotherm isotherms[KR_MAX_ISOTHERMS];

    // 7. Recording and playback, guarded by fileLock
    korvan::FilePtr fileStream; // the recording the player reads
    uint32_t passiveMode;
    uint32_t isPlayback;
    std::atomic<KrPlayState> playState; // changed under fileLock, by korvan::PlayTransition only
    std::atomic<uint32_t> playerParked;  // the player thread waits in its pause wait or at the end of the file
    std::atomic<uint32_t> pacingRestart; // restart pacing at the next frame the player reads
    std::unique_ptr<ReadContext, KrReadContextDelete> readContext;
    std::atomic<uint64_t> timeBase; // recorder: wall-clock ms of its first frame; player: recorded offset
    uint32_t frameCounter;
    uint64_t dataStart;
    uint64_t lastRecordPos;
    uint64_t headTimeOffset;
    DateTime headDateTime;
    KrFrameStamp pendingStamp;
    KrLockedValue<KrFrameStamp> currentStamp;
    uint64_t fileTimeLength;
    uint32_t fileFrames;
    std::atomic<uint32_t> fileError;
    std::unique_ptr<korvan::RecordingFileWriter, KrRecordingWriterDelete> recordingWriter; // the recorder's file
    double readSpeed;
    PInProcMutex fileLock;
    PInProcCond pauseAckCond;
    PInProcCond fileWakeCond;
    KrFrameCallback fileFrameCallback;
    KrEofCallback fileEofCallback;
    void* fileUserData;
    // What produced the time-based gain data, so that the other pre-scan can reuse it.
    uint32_t rangeStep;
    uint64_t rangeStart;
    uint64_t rangeEnd;
    uint32_t histStep;
    uint64_t histStart;
    uint64_t histEnd;
};

#endif // KORVAN_CORE_DEVICE_H
