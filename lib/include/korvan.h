/* Public interface of libkorvan: USB thermal cameras on Linux, their frames, temperatures,
 * images and recordings.
 *
 * Handles. A `_KrDev*` is an opaque handle for one camera or one opened recording. Get one from
 * KrLib_GetDeviceByDeviceFile(), KrLib_GetDevices()/KrLib_GetDevicesDiff() or KrLib_FileReadSetup()/
 * KrLib_FileReadPassiveSetup(); the caller owns it and ends it with KrLib_Release(), after which the
 * pointer is invalid. Arrays of handles from the device-list functions are freed with
 * KrLib_ReleaseArray() (the handles inside stay the caller's and are released one by one).
 *
 * Statuses. Every operation that can fail returns an unsigned status (KR_STATUS_OK = 0); the detail of
 * the failing layer stays in the handle until its next call (KrLib_GetHostError(),
 * KrLib_GetFirmwareError(), KrLib_GetSensorError()). No function throws.
 *
 * Threads. A streaming camera delivers frames on a capture thread of its own, a playing recording on
 * a player thread of its own. The pre-processing hook, the frame callback and the end-of-file callback
 * run on that thread. A callback may decode the frame (KrLib_Decode() and friends) and read the
 * handle's getters; it must not stop capture, release its own handle or block for long. The frame
 * bytes belong to the library and are valid only until the callback returns. Calls on one handle from
 * several threads serialise on the handle's locks: start, stop and release of one handle never
 * interleave, and decode settings may be changed on any thread at any time (a decode reads them once,
 * at the start of a frame, so a change applies from the next frame). Discovery, the device list and
 * release must not run on two threads at once, and a handle must not be released while another thread
 * is inside a call on it.
 *
 * Getters answer 0 (or leave their out-parameters alone) for a null handle and work on a handle that
 * is not ready; operations that need the camera answer 4 on one that is not ready.
 */
#ifndef KORVAN_H
#define KORVAN_H

#include <stdint.h>

#if defined(KORVAN_BUILDING_LIBRARY)
#define KORVAN_API __attribute__((visibility("default")))
#else
#define KORVAN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Device handle: one camera or one opened recording; created and freed only by the library. */
typedef struct _KrDev _KrDev;

/* Status codes. 26 (KR_STATUS_MODEL_MISMATCH) has no message of its own. */
enum {
    KR_STATUS_OK = 0,
    KR_STATUS_INTERNAL_ERROR = 1,
    KR_STATUS_NO_MEMORY = 2,
    KR_STATUS_DEVICE_NOT_FOUND = 3,
    KR_STATUS_DEVICE_NOT_READY = 4,
    KR_STATUS_DEVICE_UNSUPPORTED = 5,
    KR_STATUS_NOT_ENOUGH_SIZE = 6,
    KR_STATUS_NOT_YET = 7,
    KR_STATUS_FIRMWARE_ERROR = 10,
    KR_STATUS_SENSOR_ERROR = 11,
    KR_STATUS_V4L2_ERROR = 13,
    KR_STATUS_NULL_POINTER = 20,
    KR_STATUS_INVALID_VALUE = 21,
    KR_STATUS_INVALID_STATE = 22,
    KR_STATUS_FILE_IO_ERROR = 23,
    KR_STATUS_INVALID_FILE_FORMAT = 24,
    KR_STATUS_END_OF_FILE = 25,
    KR_STATUS_MODEL_MISMATCH = 26
};

/* Output modes of KrLib_Decode(): the raw counts, the temperature table, or an image. An image mode
 * is one of the KR_OUTPUT_* image constants (pixel format and colour table) plus a KR_GAIN_* method,
 * e.g. KR_OUTPUT_IRON_RGB24 + KR_GAIN_HISTOGRAM (21). KR_OUTPUT_CENTIKELVIN is the table scaled to
 * hundredths of a kelvin (words saturate at 65535, 655.35 K); it answers 22 while the table holds raw
 * counts (colorize by raw). */
enum {
    KR_OUTPUT_RAW_COUNTS = 0,      /* the frame's counts as little-endian words */
    KR_OUTPUT_TEMP_TABLE = 1,      /* temperature words, little-endian */
    KR_OUTPUT_CENTIKELVIN = 2,     /* temperature words in 0.01 K whatever the model's resolution (below) */
    KR_OUTPUT_GREY8 = 10,          /* one byte a pixel, grey ramp */
    KR_OUTPUT_IRON_RGB24 = 20,     /* three bytes a pixel, iron */
    KR_OUTPUT_IRON_RGB32 = 30,     /* four bytes a pixel, iron */
    KR_OUTPUT_RAINBOW_RGB24 = 40,  /* three bytes a pixel, rainbow */
    KR_OUTPUT_RAINBOW_RGB32 = 50,  /* four bytes a pixel, rainbow */
    KR_OUTPUT_GREY_RGB565 = 60,    /* RGB565 words, grey ramp */
    KR_OUTPUT_IRON_RGB565 = 70,    /* RGB565 words, iron */
    KR_OUTPUT_RAINBOW_RGB565 = 80, /* RGB565 words, rainbow */
    KR_GAIN_MANUAL = 0,            /* the AGC range */
    KR_GAIN_HISTOGRAM = 1,
    KR_GAIN_LINEAR = 2
};

/* Calendar time; dayOfWeek 0 is Sunday. */
typedef struct DateTime {
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
} DateTime;

/* Called for every raw frame on the capture or player thread; `frame` is valid until it returns. */
typedef void (*KrFrameCallback)(_KrDev* handle, unsigned char* frame, unsigned int length, void* userData);
/* Called just before the frame callback with the same frame (the recorder installs one). */
typedef void (*KrPreProcHook)(_KrDev* handle, unsigned char* frame, unsigned int length);
/* Called once on the player thread when a recording reaches its end, and once when reading it fails:
 * then KrLib_GetFileError() is nonzero and KrLib_GetFileReadEOF() 0, and playing has ended (stop or
 * release the handle). A caller waiting for the end of a recording therefore never waits forever. */
typedef void (*KrEofCallback)(_KrDev* handle, void* userData);

/* The named fields of a frame's telemetry block. Temperatures are in hundredths of a kelvin, times in
 * milliseconds since the camera started. */
typedef struct KrTelemetry {
    unsigned int revision;         /* the layout revision the firmware wrote */
    unsigned int time;
    unsigned int status;           /* the camera's status word */
    unsigned int ffcState;         /* 0 to 3; 3 when no flat-field correction is under way */
    unsigned int timeAtFfc;        /* time of the last flat-field correction */
    unsigned int fpaTemp;          /* focal-plane array */
    unsigned int housingTemp;
    unsigned int fpaTempAtFfc;     /* the two temperatures at the last flat-field correction */
    unsigned int housingTempAtFfc;
    unsigned int highResolution;   /* revision 14 only: 1 when the frame's table is in 0.01 K, 0 for 0.1 K */
    unsigned int reserved[6];      /* zero; room for later fields */
} KrTelemetry;

/* Bytes of a telemetry block that KrLib_ReadTelemetry() reads. */
#define KR_TELEMETRY_BLOCK_BYTES 420

/* Errors */
/* A static English message for a status; never null, never to be freed. */
KORVAN_API const char* KrLib_GetErrorMessage(unsigned int code);
/* The errno of the handle's last failed system call (0 when none); any thread. */
KORVAN_API unsigned int KrLib_GetHostError(_KrDev* handle);
/* The camera's error byte from the handle's last failed extension-unit query. */
KORVAN_API unsigned char KrLib_GetFirmwareError(_KrDev* handle);
/* The sensor's status from the handle's last failed sensor command. */
KORVAN_API int KrLib_GetSensorError(_KrDev* handle);

/* Handles */
/* A new handle with no camera (not ready); the caller releases it with KrLib_Release(). */
KORVAN_API unsigned int KrLib_CreateWithoutConnect(_KrDev** out);
/* A new ready handle for a model of the family without a camera (frames made or received elsewhere):
 * the identity, geometry, converter and decode defaults of a camera of `productId` with the supported
 * firmware and the serial's four words (null: zero). `referenceStrip` says whether model 0x2320 uses its
 * reference strip. It decodes, measures and records passively; it has no device file, so calls that
 * need the camera fail. 20 for a null `out`, 5 for a product outside the family; the caller releases it. */
KORVAN_API unsigned int KrLib_CreateForModel(unsigned short productId, const unsigned short* serial,
                                             unsigned int referenceStrip, _KrDev** out);
/* Stops capture or playback, joins their threads, closes files and frees the handle; not from a callback. */
KORVAN_API void KrLib_Release(_KrDev* handle);
/* Marks the handle not ready: later device calls answer 4; release it as usual. */
KORVAN_API void KrLib_Invalidate(_KrDev* handle);
/* 1 when the handle holds an open camera device file. */
KORVAN_API unsigned int KrLib_IsRealDevice(_KrDev* handle);
/* Frees an array returned by the device-list functions (not the handles in it). */
KORVAN_API void KrLib_ReleaseArray(void* array);

/* Discovery, device list and reconnection */
/* Opens the camera at a device path into a new ready handle, which the caller releases. */
KORVAN_API unsigned int KrLib_GetDeviceByDeviceFile(const char* path, _KrDev** handle, unsigned int* hostError);
/* The cameras added and removed since `current`; both arrays are the caller's (KrLib_ReleaseArray()). */
KORVAN_API unsigned int KrLib_GetDevicesDiff(_KrDev*** added, unsigned int* addedCount, _KrDev*** removed,
                                             unsigned int* removedCount, _KrDev** current, int currentCount,
                                             unsigned int* hostError);
/* Every camera present, each a new handle; the array and the handles are the caller's. */
KORVAN_API unsigned int KrLib_GetDevices(_KrDev*** list, unsigned int* count, unsigned int* hostError);
/* Stops capture, asks the camera to re-enumerate and waits up to 5 s for it; the handle is then done with. */
KORVAN_API unsigned int KrLib_Reconnect(_KrDev* handle);

/* Identity and state */
/* This library's version as 0xMMmmpp. */
KORVAN_API unsigned int KrLib_GetLibVersion(void);
/* The newest firmware version this library knows. */
KORVAN_API unsigned int KrLib_GetSupportedFWVersion(void);
/* The camera's USB vendor ID (0 for a null handle); getters need no ready handle. */
KORVAN_API unsigned short KrLib_GetVendorID(_KrDev* handle);
/* The camera's USB product ID, which selects the model. */
KORVAN_API unsigned short KrLib_GetProductID(_KrDev* handle);
/* The camera's USB release number. */
KORVAN_API unsigned short KrLib_GetReleaseNumber(_KrDev* handle);
/* The camera's firmware version. */
KORVAN_API unsigned short KrLib_GetFirmwareVersion(_KrDev* handle);
/* The serial number as one number. */
KORVAN_API unsigned long long KrLib_GetSerialNumberAsUINT64(_KrDev* handle);
/* Writes the four serial-number words into `out`. */
KORVAN_API void KrLib_GetSerialNumber(_KrDev* handle, unsigned short* out);
/* Image width in pixels. */
KORVAN_API unsigned short KrLib_GetFrameWidth(_KrDev* handle);
/* Image height in lines, without the extra (telemetry) lines. */
KORVAN_API unsigned short KrLib_GetFrameHeight(_KrDev* handle);
/* Frame rate denominator chosen at capture set-up (or read from a recording). */
KORVAN_API unsigned int KrLib_GetFrameRateDenominator(_KrDev* handle);
/* Frame rate numerator. */
KORVAN_API unsigned int KrLib_GetFrameRateNumerator(_KrDev* handle);
/* 1 once the capture thread found the camera gone; any thread. */
KORVAN_API unsigned int KrLib_GetDisconnected(_KrDev* handle);
/* Copies the camera's name into the caller's buffer and returns it (null when it does not fit). */
KORVAN_API char* KrLib_GetDeviceName(_KrDev* handle, char* buffer, int length);
/* The name as 16-bit characters into the caller's buffer. */
KORVAN_API unsigned short* KrLib_GetDeviceNameW(_KrDev* handle, unsigned short* buffer, int length);
/* The device file the camera was opened at (e.g. "/dev/video0"; "" for a recording), copied into buffer
 * like the name: cut to length - 1 bytes and terminated. */
KORVAN_API char* KrLib_GetDeviceFile(_KrDev* handle, char* buffer, int length);

/* Sensor commands, configuration, activity */
/* Reads `count` words of a sensor command; ready handle; serialised with other control calls. */
KORVAN_API unsigned int KrLib_CommandGet(_KrDev* handle, unsigned short moduleId, unsigned short commandIdBase,
                                         unsigned short* values, unsigned int count);
/* Writes `count` words of a sensor command; ready handle. */
KORVAN_API unsigned int KrLib_CommandSet(_KrDev* handle, unsigned short moduleId, unsigned short commandIdBase,
                                         const unsigned short* values, unsigned int count);
/* Runs a sensor command that takes no data; ready handle. */
KORVAN_API unsigned int KrLib_CommandRun(_KrDev* handle, unsigned short moduleId, unsigned short commandIdBase);
/* Switches the sensor to high gain; ready handle. */
KORVAN_API unsigned int KrLib_EnableHighGainMode(_KrDev* handle);
/* Writes the camera's configuration word; ready handle. */
KORVAN_API unsigned int KrLib_SetConfig(_KrDev* handle, unsigned short config);
/* Reads the camera's configuration word; ready handle. */
KORVAN_API unsigned int KrLib_GetConfig(_KrDev* handle, unsigned short* config);
/* Reads the camera's activity byte; ready handle. */
KORVAN_API unsigned int KrLib_GetActive(_KrDev* handle, unsigned int* active);

/* Capture (a playback handle starts and stops its player through the same calls) */
/* Chooses the frame rate and the frame callback (with its userData) for the next start; ready handle. */
KORVAN_API unsigned int KrLib_CaptureSetup(_KrDev* handle, unsigned int frameRateMode, KrFrameCallback callback,
                                           void* userData);
/* Starts streaming (camera) or playing (recording) on a library thread; 0 when already started,
 * 22 on a stopped recording. */
KORVAN_API unsigned int KrLib_CaptureStart(_KrDev* handle);
/* Stops and joins the delivery thread; start and stop of one handle serialise; not from a callback. */
KORVAN_API unsigned int KrLib_CaptureStop(_KrDev* handle);
/* Stops as KrLib_CaptureStop() does, also on a lost camera, and forgets the callback. */
KORVAN_API void KrLib_CaptureRelease(_KrDev* handle);

/* Frames lost since the last KrLib_CaptureStart (0 for a recording), readable from any thread. */
/* Frames the driver reported as failed or delivered short; they never reach the callback. */
KORVAN_API unsigned int KrLib_GetFramesLostDriver(_KrDev* handle);
/* Frames the camera skipped: its telemetry clock moved on by more than one frame interval. */
KORVAN_API unsigned int KrLib_GetFramesLostCamera(_KrDev* handle);
/* Frames the driver dropped because the callback kept the buffers longer than the frame interval. */
KORVAN_API unsigned int KrLib_GetFramesLostCallback(_KrDev* handle);

/* Decoding */
/* Checks a raw frame's telemetry against the model (22 on mismatch); ready handle. */
KORVAN_API unsigned int KrLib_DecodeCheck(_KrDev* handle, unsigned char* raw);
/* Ends the frame in progress: the next KrLib_Decode() converts afresh. */
KORVAN_API unsigned int KrLib_FinishDecode(_KrDev* handle);
/* Points into `raw` at the frame's telemetry block (owned by the frame). */
KORVAN_API unsigned char* KrLib_GetTelemetryData(_KrDev* handle, unsigned char* raw);
/* Reads the telemetry of `raw`, a whole raw frame of the handle's model, into `*out`; with a null
 * handle `raw` is a telemetry block itself (KR_TELEMETRY_BLOCK_BYTES readable). 20 for a null `raw` or
 * `out`, 4 for a handle without a model. Takes no lock. */
KORVAN_API unsigned int KrLib_ReadTelemetry(_KrDev* handle, const unsigned char* raw, KrTelemetry* out);
/* Decodes a raw frame into `out` in an output mode (KR_OUTPUT_*); settings are read once, at the start of a frame. */
KORVAN_API unsigned int KrLib_Decode(_KrDev* handle, unsigned char* raw, void* out, unsigned int outSize,
                                     unsigned int stride, unsigned int mode);

/* Decoders. A decoder is a handle that decodes frames of its source's model: it starts with a copy of
 * the source's decode settings, tables, masks, radiometric parameters and isotherms (later changes on
 * either apply to that handle only) and keeps its own frame-to-frame state, so a frame sequence is
 * decoded by one decoder in order. Decoders share no lock: each may decode on a thread of its own
 * while its source streams or plays. Capture, recorder, player, seek and sensor-command calls answer
 * 22 on a decoder and change nothing. The caller releases it with KrLib_Release(), before or after
 * its source. */
/* A new decoder of a ready camera, recording or decoder handle (20 for null pointers, 4 not ready). */
KORVAN_API unsigned int KrLib_DecoderCreate(_KrDev* source, _KrDev** decoder);

/* Decode settings and the temperature table */
/* Circumference correction switch (models that have it); any thread, any time. */
KORVAN_API unsigned int KrLib_GetCircumferenceCorrection(_KrDev* handle);
/* Applies from the next frame decoded, like every decode setting. */
KORVAN_API void KrLib_SetCircumferenceCorrection(_KrDev* handle, unsigned int on);
/* Noise filter switch. */
KORVAN_API unsigned int KrLib_GetNoiseFilter(_KrDev* handle);
/* Switches the noise filter from the next frame. */
KORVAN_API void KrLib_SetNoiseFilter(_KrDev* handle, unsigned int on);
/* Noise filter threshold, 1 to 100. */
KORVAN_API unsigned short KrLib_GetNoiseFilterThreshold(_KrDev* handle);
/* Sets the threshold, held to 1..100. */
KORVAN_API void KrLib_SetNoiseFilterThreshold(_KrDev* handle, unsigned short threshold);
/* Undistortion switch. */
KORVAN_API unsigned int KrLib_GetUndistortion(_KrDev* handle);
/* Switches undistortion from the next frame. */
KORVAN_API void KrLib_SetUndistortion(_KrDev* handle, unsigned int on);
/* Extra lines below the image in a raw frame. */
KORVAN_API unsigned short KrLib_GetFooterLines(_KrDev* handle);
/* Lines of the telemetry block. */
KORVAN_API unsigned short KrLib_GetTelemetryDataLines(_KrDev* handle);
/* The telemetry revision of the model. */
KORVAN_API unsigned char KrLib_GetSupportedTelemetryDataRevision(_KrDev* handle);
/* Columns of the reference strip at the left of the image (0 when none). */
KORVAN_API unsigned short KrLib_GetRefTempRegion(_KrDev* handle);
/* Units per kelvin of the last decoded frame (100 or 10). */
KORVAN_API int KrLib_GetLastTempResolution(_KrDev* handle);
/* Protective-window type (0 none); from the next frame. */
KORVAN_API void KrLib_SetWindowCorrection(_KrDev* handle, unsigned int type, unsigned int unused);
/* Writes the window type into `type`. */
KORVAN_API void KrLib_GetWindowCorrection(_KrDev* handle, unsigned int* type);
/* Orientation switch. */
KORVAN_API unsigned int KrLib_GetUpsideDown(_KrDev* handle);
/* Turns images and tables by 180 degrees from the next frame. */
KORVAN_API void KrLib_SetUpsideDown(_KrDev* handle, unsigned int on);
/* Colour byte order of image outputs (1 BGR). */
KORVAN_API unsigned int KrLib_GetRGBOrder(_KrDev* handle);
/* Sets the colour byte order. */
KORVAN_API void KrLib_SetRGBOrder(_KrDev* handle, unsigned int order);
/* The manual gain range in table units; both pointers or nothing is written. */
KORVAN_API void KrLib_GetDecodeRange(_KrDev* handle, int* low, int* high);
/* Sets the manual gain range; serialised with decoding. */
KORVAN_API void KrLib_SetDecodeRange(_KrDev* handle, int low, int high);
/* The range the automatic gain considers. */
KORVAN_API void KrLib_GetAGCRange(_KrDev* handle, int* low, int* high);
/* Sets that range (a negative low end becomes 0). */
KORVAN_API void KrLib_SetAGCRange(_KrDev* handle, int low, int high);
/* Copies a pixelCount-word mask of the pixels automatic gain counts; 21 when none is set. */
KORVAN_API unsigned int KrLib_SetAGCROIMask(_KrDev* handle, const unsigned int* mask);
/* Whether tables hold raw counts instead of temperatures. */
KORVAN_API unsigned int KrLib_GetColorizeByRaw(_KrDev* handle);
/* Switches raw colouring from the next frame. */
KORVAN_API void KrLib_SetColorizeByRaw(_KrDev* handle, unsigned int on);
/* Subtraction switch. */
KORVAN_API unsigned int KrLib_GetSubtractionTemp(_KrDev* handle);
/* Switches subtraction; off discards the table. */
KORVAN_API void KrLib_SetSubtractionTemp(_KrDev* handle, unsigned int on);
/* Copies the table subtracted from every frame (imageBytes bytes). */
KORVAN_API unsigned int KrLib_SetSubtractionTempTable(_KrDev* handle, const void* table, unsigned int size);
/* Copies the temperature table of the frame in progress (after a successful KrLib_Decode()). */
KORVAN_API unsigned int KrLib_GetTempTable(_KrDev* handle, void* out, unsigned int size);
/* The manual-gain variant of an image mode (0xFFFFFFFF for other modes). */
KORVAN_API unsigned int KrLib_GetManualGainType(int mode);
/* The histogram-gain variant of an image mode. */
KORVAN_API unsigned int KrLib_GetNonLinearAutoGainType(int mode);
/* Same as KrLib_GetNonLinearAutoGainType(). */
KORVAN_API unsigned int KrLib_GetAutoGainType(int mode);
/* The linear-gain variant of an image mode. */
KORVAN_API unsigned int KrLib_GetLinearAutoGainType(int mode);

/* Reflection correction */
/* Starts learning a reflection pattern from the frames decoded next. */
KORVAN_API unsigned int KrLib_ReflectCorrGenStart(_KrDev* handle);
/* Ends learning; `*data` (freed with KrLib_ReflectCorrDataRelease()) holds the block. */
KORVAN_API unsigned int KrLib_ReflectCorrGenStop(_KrDev* handle, unsigned short** data, unsigned int* size);
/* Frees a block from KrLib_ReflectCorrGenStop(). */
KORVAN_API void KrLib_ReflectCorrDataRelease(void* data);
/* Copies a correction block for this model (null removes it); ready handle, like the file form. */
KORVAN_API unsigned int KrLib_SetReflectCorrData(_KrDev* handle, const void* data, unsigned int size);
/* Loads a correction block from a file (null removes it); ready handle. */
KORVAN_API unsigned int KrLib_SetReflectCorrFile(_KrDev* handle, const char* path);

/* Recorder */
/* Creates a recording of this camera's frames; ready camera handle (22 on a playback handle). */
KORVAN_API unsigned int KrLib_FileWriteSetup(_KrDev* handle, const char* path);
/* Creates a recording filled by KrLib_FileWritePassiveAdd() at the given frame rate. */
KORVAN_API unsigned int KrLib_FileWritePassiveSetup(_KrDev* handle, const char* path, unsigned int frameRateNumerator,
                                                    unsigned int frameRateDenominator);
/* Starts recording: frames from the capture thread (or passive adds) are written. */
KORVAN_API unsigned int KrLib_FileWriteStart(_KrDev* handle);
/* Writes one raw frame; 23 once a write failed (nothing more is written). */
KORVAN_API unsigned int KrLib_FileWritePassiveAdd(_KrDev* handle, unsigned char* frame, unsigned int size);
/* As KrLib_FileWritePassiveAdd(), stamped with the caller's time offset (ms from the recording's start)
 * and date and time instead of the clock's, for frames made or received elsewhere. */
KORVAN_API unsigned int KrLib_FileWritePassiveAddStamped(_KrDev* handle, unsigned char* frame, unsigned int size,
                                                         unsigned long long timeOffset, const DateTime* dateTime);
/* Flushes and closes the recording, also for a lost camera: 0 when complete, 23 when a write failed. */
KORVAN_API unsigned int KrLib_FileWriteStop(_KrDev* handle);

/* Player */
/* Opens a recording as a new ready handle played by KrLib_CaptureStart(); the caller releases it. */
KORVAN_API unsigned int KrLib_FileReadSetup(_KrDev** handleOut, const char* path, KrFrameCallback frameCallback,
                                            KrEofCallback eofCallback, void* userData);
/* Opens a recording read frame by frame with KrLib_FileReadPassiveNext(). */
KORVAN_API unsigned int KrLib_FileReadPassiveSetup(_KrDev** handleOut, const char* path);
/* Reads the next frame into `buffer`; 22 until KrLib_CaptureStart() and after the stop. */
KORVAN_API unsigned int KrLib_FileReadPassiveNext(_KrDev* handle, unsigned char* buffer, unsigned int size);
/* Pauses the player thread. */
KORVAN_API void KrLib_FileReadPause(_KrDev* handle);
/* Resumes it; the next frame is delivered at once. */
KORVAN_API void KrLib_FileReadResume(_KrDev* handle);
/* Pacing speed (1 recorded speed, 0 as fast as possible). */
KORVAN_API void KrLib_SetFileReadSpeed(_KrDev* handle, double speed);
/* The pacing speed. */
KORVAN_API double KrLib_GetFileReadSpeed(_KrDev* handle);
/* Time offset of the last record in ms. */
KORVAN_API unsigned long long KrLib_GetFileTimeLength(_KrDev* handle);
/* Time offset of the first record. */
KORVAN_API unsigned long long KrLib_GetFileHeadTimeOffset(_KrDev* handle);
/* Time offset of the frame last delivered (safe in callbacks). */
KORVAN_API unsigned long long KrLib_GetFileCurrentTimeOffset(_KrDev* handle);
/* Frame number of the last record. */
KORVAN_API unsigned int KrLib_GetFileFrames(_KrDev* handle);
/* Frame number of the frame last delivered. */
KORVAN_API unsigned int KrLib_GetFileCurrentFrameNumber(_KrDev* handle);
/* Wall-clock time of the first record. */
KORVAN_API void KrLib_GetFileHeadDateTime(_KrDev* handle, DateTime* out);
/* Wall-clock time of the frame last delivered. */
KORVAN_API void KrLib_GetFileCurrentDateTime(_KrDev* handle, DateTime* out);
/* 1 while paused. */
KORVAN_API unsigned int KrLib_GetFileReadPaused(_KrDev* handle);
/* 1 once the end of the recording was reached (0 after a failure). */
KORVAN_API unsigned int KrLib_GetFileReadEOF(_KrDev* handle);
/* The status that ended playing (23 or 24), 0 while the file is sound. */
KORVAN_API unsigned int KrLib_GetFileError(_KrDev* handle);

/* Seeking and time-based gain control */
/* Moves playback to the last record at or before an offset. */
KORVAN_API unsigned int KrLib_FileReadSeek(_KrDev* handle, unsigned long long timeOffset);
/* Pre-scans the recording for time-based gain (range when `linear`, else a level table); holds
 * the file meanwhile. */
KORVAN_API unsigned int KrLib_FileTimeBasedAGCSetup(_KrDev* handle, unsigned int linear, unsigned int step,
                                                    unsigned long long startOffset, unsigned long long endOffset);
/* Time-based gain switch. */
KORVAN_API unsigned int KrLib_GetTimeBasedAGC(_KrDev* handle);
/* Uses the pre-scanned range or table for automatic gain. */
KORVAN_API void KrLib_SetTimeBasedAGC(_KrDev* handle, unsigned int on);

/* Rendering and export */
KORVAN_API extern const unsigned int g_colTabSize;
/* Entries of every colour table (1024). */
KORVAN_API unsigned int KrLib_GetColorTableSize(unsigned int mode);
/* Copies the colour table of an image mode as 0x00RRGGBB words. */
KORVAN_API void KrLib_GetColorTable(unsigned int mode, unsigned int* table);
/* Expands one-byte grey pixels to 24- or 32-bit pixels. */
KORVAN_API unsigned int KrLib_Gray8ToRGB(const unsigned char* gray, unsigned int width, unsigned int height,
                                         unsigned char* out, unsigned int outSize, unsigned int stride,
                                         unsigned int bytesPerPixel);
/* Scales an image up three times. */
KORVAN_API unsigned int KrLib_Magnify3(const unsigned char* src, unsigned int width, unsigned int height,
                                       unsigned char* out, unsigned int outSize, unsigned int bytesPerPixel,
                                       unsigned int skipColumns);
/* Writes a table or frame as text to `path` (or stdout when null). */
KORVAN_API unsigned int KrLib_DumpFrame(_KrDev* handle, const char* path, const unsigned short* data,
                                        unsigned int dataSize, const unsigned char* telemetry,
                                        const DateTime* stamp, unsigned int asTemperature);

/* Measurement: regions and their statistics.
 * A region is a point (1 vertex), a rectangle or an ellipse (2 vertices: opposite corners of the
 * bounding box, inclusive), a polygon (3 to KR_REGION_MAX_VERTICES vertices, even-odd rule, a pixel
 * counts when its centre is inside) or a line (2 vertices: a temperature profile along its Bresenham
 * pixels). Regions are clipped to the frame; one that keeps no pixel answers KR_STATUS_INVALID_VALUE.
 * Median and percentiles are nearest-rank: percentile p of n pixels is the word of rank
 * max(1, ceil(p / 100 * n)) in ascending order; the median is percentile 50. */
enum {
    KR_REGION_POINT = 0,
    KR_REGION_RECTANGLE = 1,
    KR_REGION_ELLIPSE = 2,
    KR_REGION_POLYGON = 3,
    KR_REGION_LINE = 4
};
#define KR_REGION_MAX_VERTICES 64

/* A region in pixel coordinates (x to the right, y down, 0-based); `count` vertices are used. */
typedef struct KrRegion {
    unsigned int kind;
    unsigned int count;
    int x[KR_REGION_MAX_VERTICES];
    int y[KR_REGION_MAX_VERTICES];
} KrRegion;

/* Statistics of an area region, in table words and in kelvin (word / resolution). Minimum and maximum
 * positions are the first in row order on ties. */
typedef struct KrRegionStats {
    unsigned int pixels;
    unsigned int minX, minY, maxX, maxY;
    unsigned short minWord, maxWord, medianWord;
    double meanWord, stdWord; /* standard deviation of the population */
    double minKelvin, maxKelvin, meanKelvin, stdKelvin, medianKelvin;
} KrRegionStats;

/* Statistics of a region of the handle's current temperature table (call between KrLib_Decode() and
 * KrLib_FinishDecode(); 22 before a decode). A null `region` is the whole frame. `percentiles` (0 to
 * 100) may be null when `count` is 0; `percentileKelvin` receives `count` values. A line region answers
 * 21 (see KrLib_MeasureLine() and KrLib_MeasureLineStats()). Takes the decode lock. */
KORVAN_API unsigned int KrLib_MeasureRegion(_KrDev* handle, const KrRegion* region, const double* percentiles,
                                            unsigned int count, double* percentileKelvin, KrRegionStats* stats);
/* The same on a caller's table of width x height words of 1/resolution K; needs no handle. A null
 * `region` is the whole table. */
KORVAN_API unsigned int KrLib_MeasureTableRegion(const unsigned short* table, unsigned int width, unsigned int height,
                                                 int resolution, const KrRegion* region, const double* percentiles,
                                                 unsigned int count, double* percentileKelvin, KrRegionStats* stats);
/* Temperatures in kelvin along a line region of the handle's current table, in order from its first
 * vertex; `pixels` receives the number of pixels on the clipped line (6 when `capacity` is smaller). */
KORVAN_API unsigned int KrLib_MeasureLine(_KrDev* handle, const KrRegion* line, double* kelvin, unsigned int capacity,
                                          unsigned int* pixels);
/* The same on a caller's table. */
KORVAN_API unsigned int KrLib_MeasureTableLine(const unsigned short* table, unsigned int width, unsigned int height,
                                               int resolution, const KrRegion* line, double* kelvin,
                                               unsigned int capacity, unsigned int* pixels);
/* Statistics of the pixels along a line region of the handle's current table, in a KrRegionStats:
 * minimum and maximum positions are the first along the line from its first vertex. */
KORVAN_API unsigned int KrLib_MeasureLineStats(_KrDev* handle, const KrRegion* line, KrRegionStats* stats);
/* The same on a caller's table. */
KORVAN_API unsigned int KrLib_MeasureTableLineStats(const unsigned short* table, unsigned int width,
                                                    unsigned int height, int resolution, const KrRegion* line,
                                                    KrRegionStats* stats);

/* Radiometric parameters of a handle, applied by KrLib_Decode() to every later frame (outputs, tables
 * and statistics alike). The defaults (emissivity 1, transmission 1, calibration gain 1 offset 0)
 * leave every table as the sensor reports it. Setters answer 21 outside their range and change
 * nothing; they may be called while another thread decodes (the next frame uses them). */
KORVAN_API unsigned int KrLib_SetEmissivity(_KrDev* handle, double emissivity); /* 0.01 to 1 */
KORVAN_API double KrLib_GetEmissivity(_KrDev* handle);
/* Reflected apparent temperature in kelvin (default 293.15). */
KORVAN_API unsigned int KrLib_SetReflectedTemp(_KrDev* handle, double kelvin);
KORVAN_API double KrLib_GetReflectedTemp(_KrDev* handle);
/* A window or atmosphere between camera and object: transmission 0.01 to 1, its temperature in kelvin
 * (default 1 and 293.15). */
KORVAN_API unsigned int KrLib_SetTransmission(_KrDev* handle, double transmission, double kelvin);
KORVAN_API unsigned int KrLib_GetTransmission(_KrDev* handle, double* transmission, double* kelvin);
/* The sensor's spectral band in micrometres (default 8 to 14). */
KORVAN_API unsigned int KrLib_SetSpectralBand(_KrDev* handle, double lowMicrons, double highMicrons);
KORVAN_API unsigned int KrLib_GetSpectralBand(_KrDev* handle, double* lowMicrons, double* highMicrons);
/* A user calibration T' = gain * T + offset (kelvin), applied after the emissivity step. */
KORVAN_API unsigned int KrLib_SetCalibration(_KrDev* handle, double gain, double offsetKelvin);
KORVAN_API unsigned int KrLib_GetCalibration(_KrDev* handle, double* gain, double* offsetKelvin);
/* Pixels of the last decoded frame whose signal gave no physical object temperature (clamped to 0). */
KORVAN_API unsigned int KrLib_GetRadiometricClampCount(_KrDev* handle);

/* Units: kelvin, degrees Celsius, degrees Fahrenheit. */
enum { KR_UNIT_KELVIN = 0, KR_UNIT_CELSIUS = 1, KR_UNIT_FAHRENHEIT = 2 };
KORVAN_API double KrLib_KelvinToUnit(double kelvin, unsigned int unit);
KORVAN_API double KrLib_UnitToKelvin(double value, unsigned int unit);
/* "K", "C" or "F"; null for an unknown unit. */
KORVAN_API const char* KrLib_GetUnitSymbol(unsigned int unit);
/* Parses "K", "C" or "F" (either case) into *unit; 21 otherwise. */
KORVAN_API unsigned int KrLib_ParseUnit(const char* text, unsigned int* unit);

/* Isotherms: up to KR_MAX_ISOTHERMS bands per handle; image output modes paint a pixel whose
 * temperature lies in [lowKelvin, highKelvin] with the band's colour (0xRRGGBB; the first band that
 * holds it wins). Grey, raw and table modes are unchanged. All off by default. */
#define KR_MAX_ISOTHERMS 4
KORVAN_API unsigned int KrLib_SetIsotherm(_KrDev* handle, unsigned int index, unsigned int on, double lowKelvin,
                                          double highKelvin, unsigned int rgb);
/* Any of the out-parameters may be null. */
KORVAN_API unsigned int KrLib_GetIsotherm(_KrDev* handle, unsigned int index, unsigned int* on, double* lowKelvin,
                                          double* highKelvin, unsigned int* rgb);

#ifdef __cplusplus
} /* extern "C" */

/* Smooths a per-frame quantity over the last n values; answers the newest value until n are stored. */
class KORVAN_API MovingAvg {
public:
    MovingAvg();
    explicit MovingAvg(int n);
    ~MovingAvg();
    MovingAvg(const MovingAvg&) = delete;
    MovingAvg& operator=(const MovingAvg&) = delete;

    void Init(int n);
    void Put(double v);
    double Get();

private:
    int windowLength_;
    int nextSlot_;
    int count_;
    double* values_;
};

/* Lens-distortion correction of a temperature table through a precomputed bilinear sampling table. */
class KORVAN_API Undistortion {
public:
    struct Entry {
        int32_t x;
        int32_t y;
        double w0;
        double w1;
        double w2;
        double w3;
    };

    Undistortion();
    ~Undistortion();
    Undistortion(const Undistortion&) = delete;
    Undistortion& operator=(const Undistortion&) = delete;

    int Setup(unsigned int width, unsigned int height, double strength);
    int SetStrength(double strength);
    void Transform(unsigned short* dst, const unsigned short* src);

private:
    double strength_;
    unsigned int width_;
    unsigned int height_;
    unsigned char* table_; /* the sampling table, its entries' fields in columns */
};

/* Abstract mutex. */
class KORVAN_API PMutex {
public:
    virtual ~PMutex();
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

/* Abstract condition variable, waited on with a PMutex held. */
class KORVAN_API PCond {
public:
    virtual ~PCond();
    /* True when woken by NotifyAll, false on time-out or signal; the mutex is held again on return. */
    virtual bool Wait(PMutex* mutex, unsigned int timeoutMs) = 0;
    virtual void NotifyAll() = 0;
};

/* A non-recursive POSIX mutex. */
class KORVAN_API PInProcMutex : public PMutex {
public:
    PInProcMutex();
    ~PInProcMutex() override;
    PInProcMutex(const PInProcMutex&) = delete;
    PInProcMutex& operator=(const PInProcMutex&) = delete;
    void Lock() override;
    void Unlock() override;

private:
    friend class PInProcCond;
    union {
        long double align_;
        unsigned char storage_[64]; /* a pthread_mutex_t, kept opaque so users need no POSIX headers */
    };
};

/* A condition variable that never loses a notification sent after the waiter released its mutex. */
class KORVAN_API PInProcCond : public PCond {
public:
    PInProcCond();
    ~PInProcCond() override;
    PInProcCond(const PInProcCond&) = delete;
    PInProcCond& operator=(const PInProcCond&) = delete;
    bool Wait(PMutex* mutex, unsigned int timeoutMs) override;
    void NotifyAll() override;

private:
    int32_t waiterCount_;
    PInProcMutex countGuard_;
    union {
        long double align_;
        unsigned char storage_[64]; /* pthread_mutex_t */
    } waitMutex_;
    union {
        long double align_;
        unsigned char storage_[64]; /* pthread_cond_t */
    } condition_;
};
#endif /* __cplusplus */

#endif /* KORVAN_H */
