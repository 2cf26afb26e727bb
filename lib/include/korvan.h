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
 * several threads serialise on the handle's locks; discovery, the device list and release must not
 * run on two threads at once, and a handle must not be released while another thread is inside a call
 * on it.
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
/* Called on the player thread when a recording reaches its end. */
typedef void (*KrEofCallback)(_KrDev* handle, void* userData);

/* Errors */
KORVAN_API const char* KrLib_GetErrorMessage(unsigned int code);
KORVAN_API unsigned int KrLib_GetHostError(_KrDev* handle);
KORVAN_API unsigned char KrLib_GetFirmwareError(_KrDev* handle);
KORVAN_API int KrLib_GetSensorError(_KrDev* handle);

/* Handles */
KORVAN_API unsigned int KrLib_CreateWithoutConnect(_KrDev** out);
KORVAN_API void KrLib_Release(_KrDev* handle);
KORVAN_API void KrLib_Invalidate(_KrDev* handle);
KORVAN_API unsigned int KrLib_IsRealDevice(_KrDev* handle);
KORVAN_API void KrLib_ReleaseArray(void* array);

/* Discovery, device list and reconnection */
KORVAN_API unsigned int KrLib_GetDeviceByDeviceFile(const char* path, _KrDev** handle, unsigned int* hostError);
KORVAN_API unsigned int KrLib_GetDevicesDiff(_KrDev*** added, unsigned int* addedCount, _KrDev*** removed,
                                             unsigned int* removedCount, _KrDev** current, int currentCount,
                                             unsigned int* hostError);
KORVAN_API unsigned int KrLib_GetDevices(_KrDev*** list, unsigned int* count, unsigned int* hostError);
KORVAN_API unsigned int KrLib_Reconnect(_KrDev* handle);

/* Identity and state */
KORVAN_API unsigned int KrLib_GetLibVersion(void);
KORVAN_API unsigned int KrLib_GetSupportedFWVersion(void);
KORVAN_API unsigned short KrLib_GetVendorID(_KrDev* handle);
KORVAN_API unsigned short KrLib_GetProductID(_KrDev* handle);
KORVAN_API unsigned short KrLib_GetReleaseNumber(_KrDev* handle);
KORVAN_API unsigned short KrLib_GetFirmwareVersion(_KrDev* handle);
KORVAN_API unsigned long long KrLib_GetSerialNumberAsUINT64(_KrDev* handle);
KORVAN_API void KrLib_GetSerialNumber(_KrDev* handle, unsigned short* out);
KORVAN_API unsigned short KrLib_GetFrameWidth(_KrDev* handle);
KORVAN_API unsigned short KrLib_GetFrameHeight(_KrDev* handle);
KORVAN_API unsigned int KrLib_GetFrameRateDenominator(_KrDev* handle);
KORVAN_API unsigned int KrLib_GetFrameRateNumerator(_KrDev* handle);
KORVAN_API unsigned int KrLib_GetDisconnected(_KrDev* handle);
KORVAN_API char* KrLib_GetDeviceName(_KrDev* handle, char* buffer, int length);
KORVAN_API unsigned short* KrLib_GetDeviceNameW(_KrDev* handle, unsigned short* buffer, int length);
/* The device file the camera was opened at (e.g. "/dev/video0"; "" for a recording), copied into buffer
 * like the name: cut to length - 1 bytes and terminated. */
KORVAN_API char* KrLib_GetDeviceFile(_KrDev* handle, char* buffer, int length);

/* Sensor commands, configuration, activity */
KORVAN_API unsigned int KrLib_CommandGet(_KrDev* handle, unsigned short moduleId, unsigned short commandIdBase,
                                         unsigned short* values, unsigned int count);
KORVAN_API unsigned int KrLib_CommandSet(_KrDev* handle, unsigned short moduleId, unsigned short commandIdBase,
                                         const unsigned short* values, unsigned int count);
KORVAN_API unsigned int KrLib_CommandRun(_KrDev* handle, unsigned short moduleId, unsigned short commandIdBase);
KORVAN_API unsigned int KrLib_EnableHighGainMode(_KrDev* handle);
KORVAN_API unsigned int KrLib_SetConfig(_KrDev* handle, unsigned short config);
KORVAN_API unsigned int KrLib_GetConfig(_KrDev* handle, unsigned short* config);
KORVAN_API unsigned int KrLib_GetActive(_KrDev* handle, unsigned int* active);

/* Capture (a playback handle starts and stops its player through the same calls) */
KORVAN_API unsigned int KrLib_CaptureSetup(_KrDev* handle, unsigned int frameRateMode, KrFrameCallback callback,
                                           void* userData);
KORVAN_API unsigned int KrLib_CaptureStart(_KrDev* handle);
KORVAN_API unsigned int KrLib_CaptureStop(_KrDev* handle);
KORVAN_API void KrLib_CaptureRelease(_KrDev* handle);

/* Frames lost since the last KrLib_CaptureStart (0 for a recording), readable from any thread. */
/* Frames the driver reported as failed or delivered short; they never reach the callback. */
KORVAN_API unsigned int KrLib_GetFramesLostDriver(_KrDev* handle);
/* Frames the camera skipped: its telemetry clock moved on by more than one frame interval. */
KORVAN_API unsigned int KrLib_GetFramesLostCamera(_KrDev* handle);
/* Frames the driver dropped because the callback kept the buffers longer than the frame interval. */
KORVAN_API unsigned int KrLib_GetFramesLostCallback(_KrDev* handle);

/* Decoding */
KORVAN_API unsigned int KrLib_DecodeCheck(_KrDev* handle, unsigned char* raw);
KORVAN_API unsigned int KrLib_FinishDecode(_KrDev* handle);
KORVAN_API unsigned char* KrLib_GetTelemetryData(_KrDev* handle, unsigned char* raw);
KORVAN_API unsigned int KrLib_Decode(_KrDev* handle, unsigned char* raw, void* out, unsigned int outSize,
                                     unsigned int stride, unsigned int mode);

/* Decode settings and the temperature table */
KORVAN_API unsigned int KrLib_GetCircumferenceCorrection(_KrDev* handle);
KORVAN_API void KrLib_SetCircumferenceCorrection(_KrDev* handle, unsigned int on);
KORVAN_API unsigned int KrLib_GetNoiseFilter(_KrDev* handle);
KORVAN_API void KrLib_SetNoiseFilter(_KrDev* handle, unsigned int on);
KORVAN_API unsigned short KrLib_GetNoiseFilterThreshold(_KrDev* handle);
KORVAN_API void KrLib_SetNoiseFilterThreshold(_KrDev* handle, unsigned short threshold);
KORVAN_API unsigned int KrLib_GetUndistortion(_KrDev* handle);
KORVAN_API void KrLib_SetUndistortion(_KrDev* handle, unsigned int on);
KORVAN_API unsigned short KrLib_GetFooterLines(_KrDev* handle);
KORVAN_API unsigned short KrLib_GetTelemetryDataLines(_KrDev* handle);
KORVAN_API unsigned char KrLib_GetSupportedTelemetryDataRevision(_KrDev* handle);
KORVAN_API unsigned short KrLib_GetRefTempRegion(_KrDev* handle);
KORVAN_API int KrLib_GetLastTempResolution(_KrDev* handle);
KORVAN_API void KrLib_SetWindowCorrection(_KrDev* handle, unsigned int type, unsigned int unused);
KORVAN_API void KrLib_GetWindowCorrection(_KrDev* handle, unsigned int* type);
KORVAN_API unsigned int KrLib_GetUpsideDown(_KrDev* handle);
KORVAN_API void KrLib_SetUpsideDown(_KrDev* handle, unsigned int on);
KORVAN_API unsigned int KrLib_GetRGBOrder(_KrDev* handle);
KORVAN_API void KrLib_SetRGBOrder(_KrDev* handle, unsigned int order);
KORVAN_API void KrLib_GetDecodeRange(_KrDev* handle, int* low, int* high);
KORVAN_API void KrLib_SetDecodeRange(_KrDev* handle, int low, int high);
KORVAN_API void KrLib_GetAGCRange(_KrDev* handle, int* low, int* high);
KORVAN_API void KrLib_SetAGCRange(_KrDev* handle, int low, int high);
KORVAN_API unsigned int KrLib_SetAGCROIMask(_KrDev* handle, const unsigned int* mask);
KORVAN_API unsigned int KrLib_GetColorizeByRaw(_KrDev* handle);
KORVAN_API void KrLib_SetColorizeByRaw(_KrDev* handle, unsigned int on);
KORVAN_API unsigned int KrLib_GetSubtractionTemp(_KrDev* handle);
KORVAN_API void KrLib_SetSubtractionTemp(_KrDev* handle, unsigned int on);
KORVAN_API unsigned int KrLib_SetSubtractionTempTable(_KrDev* handle, const void* table, unsigned int size);
KORVAN_API unsigned int KrLib_GetTempTable(_KrDev* handle, void* out, unsigned int size);
KORVAN_API unsigned int KrLib_GetManualGainType(int mode);
KORVAN_API unsigned int KrLib_GetNonLinearAutoGainType(int mode);
KORVAN_API unsigned int KrLib_GetAutoGainType(int mode);
KORVAN_API unsigned int KrLib_GetLinearAutoGainType(int mode);

/* Reflection correction */
KORVAN_API unsigned int KrLib_ReflectCorrGenStart(_KrDev* handle);
KORVAN_API unsigned int KrLib_ReflectCorrGenStop(_KrDev* handle, unsigned short** data, unsigned int* size);
KORVAN_API void KrLib_ReflectCorrDataRelease(void* data);
KORVAN_API unsigned int KrLib_SetReflectCorrData(_KrDev* handle, const void* data, unsigned int size);
KORVAN_API unsigned int KrLib_SetReflectCorrFile(_KrDev* handle, const char* path);

/* Recorder */
KORVAN_API unsigned int KrLib_FileWriteSetup(_KrDev* handle, const char* path);
KORVAN_API unsigned int KrLib_FileWritePassiveSetup(_KrDev* handle, const char* path, unsigned int frameRateNumerator,
                                                    unsigned int frameRateDenominator);
KORVAN_API unsigned int KrLib_FileWriteStart(_KrDev* handle);
KORVAN_API unsigned int KrLib_FileWritePassiveAdd(_KrDev* handle, unsigned char* frame, unsigned int size);
KORVAN_API unsigned int KrLib_FileWriteStop(_KrDev* handle);

/* Player */
KORVAN_API unsigned int KrLib_FileReadSetup(_KrDev** handleOut, const char* path, KrFrameCallback frameCallback,
                                            KrEofCallback eofCallback, void* userData);
KORVAN_API unsigned int KrLib_FileReadPassiveSetup(_KrDev** handleOut, const char* path);
KORVAN_API unsigned int KrLib_FileReadPassiveNext(_KrDev* handle, unsigned char* buffer, unsigned int size);
KORVAN_API void KrLib_FileReadPause(_KrDev* handle);
KORVAN_API void KrLib_FileReadResume(_KrDev* handle);
KORVAN_API void KrLib_SetFileReadSpeed(_KrDev* handle, double speed);
KORVAN_API double KrLib_GetFileReadSpeed(_KrDev* handle);
KORVAN_API unsigned long long KrLib_GetFileTimeLength(_KrDev* handle);
KORVAN_API unsigned long long KrLib_GetFileHeadTimeOffset(_KrDev* handle);
KORVAN_API unsigned long long KrLib_GetFileCurrentTimeOffset(_KrDev* handle);
KORVAN_API unsigned int KrLib_GetFileFrames(_KrDev* handle);
KORVAN_API unsigned int KrLib_GetFileCurrentFrameNumber(_KrDev* handle);
KORVAN_API void KrLib_GetFileHeadDateTime(_KrDev* handle, DateTime* out);
KORVAN_API void KrLib_GetFileCurrentDateTime(_KrDev* handle, DateTime* out);
KORVAN_API unsigned int KrLib_GetFileReadPaused(_KrDev* handle);
KORVAN_API unsigned int KrLib_GetFileReadEOF(_KrDev* handle);
KORVAN_API unsigned int KrLib_GetFileError(_KrDev* handle);

/* Seeking and time-based gain control */
KORVAN_API unsigned int KrLib_FileReadSeek(_KrDev* handle, unsigned long long timeOffset);
KORVAN_API unsigned int KrLib_FileTimeBasedAGCSetup(_KrDev* handle, unsigned int linear, unsigned int step,
                                                    unsigned long long startOffset, unsigned long long endOffset);
KORVAN_API unsigned int KrLib_GetTimeBasedAGC(_KrDev* handle);
KORVAN_API void KrLib_SetTimeBasedAGC(_KrDev* handle, unsigned int on);

/* Rendering and export */
KORVAN_API extern const unsigned int g_colTabSize;
KORVAN_API unsigned int KrLib_GetColorTableSize(unsigned int mode);
KORVAN_API void KrLib_GetColorTable(unsigned int mode, unsigned int* table);
KORVAN_API unsigned int KrLib_Gray8ToRGB(const unsigned char* gray, unsigned int width, unsigned int height,
                                         unsigned char* out, unsigned int outSize, unsigned int stride,
                                         unsigned int bytesPerPixel);
KORVAN_API unsigned int KrLib_Magnify3(const unsigned char* src, unsigned int width, unsigned int height,
                                       unsigned char* out, unsigned int outSize, unsigned int bytesPerPixel,
                                       unsigned int skipColumns);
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
 * KrLib_FinishDecode(); 22 before a decode). `percentiles` (0 to 100) may be null when `count` is 0;
 * `percentileKelvin` receives `count` values. A line region answers 21 (see KrLib_MeasureLine()).
 * Takes the decode lock. */
KORVAN_API unsigned int KrLib_MeasureRegion(_KrDev* handle, const KrRegion* region, const double* percentiles,
                                            unsigned int count, double* percentileKelvin, KrRegionStats* stats);
/* The same on a caller's table of width x height words of 1/resolution K; needs no handle. */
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
    Entry* table_;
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
