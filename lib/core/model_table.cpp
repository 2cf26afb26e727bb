// The model table: frame geometry, converter, telemetry revision and decoder defaults by USB ID.
#include "core/model_table.h"

#include <cstdlib>

namespace {

constexpr uint16_t kFamilyMask = 0xFF00;
constexpr uint16_t kFamilyBase = 0x2300;
constexpr uint16_t kReferenceStripModel = 0x2320; // type D when its reference strip is in use
constexpr int kReferenceWindow = 10;

struct Geometry {
    uint32_t width;
    uint32_t height;
    uint32_t extraLines;
    uint32_t telemetryLines;
};

constexpr Geometry kSmallSensor = {80, 60, 4, 3};
constexpr Geometry kLargeSensor = {160, 120, 2, 2};

void SetGeometry(_KrDev* handle, const Geometry& geometry)
{
    handle->width = geometry.width;
    handle->height = geometry.height;
    handle->extraLines = geometry.extraLines;
    handle->telemetryLines = geometry.telemetryLines;
    handle->pixelCount = geometry.width * geometry.height;
    handle->imageBytes = 2 * handle->pixelCount;
    handle->frameBytes = geometry.width * 2 * (geometry.height + geometry.extraLines);
}

void SetConverter(_KrDev* handle, KrConverterKind kind, uint8_t telemetryRevision)
{
    handle->converterKind = kind;
    handle->telemetryRevision = telemetryRevision;
    switch (kind) {
    case KrConverterKind::TypeA:
        handle->tempConverter = KrLib_Priv_Decode_TEMPERATURE_16_A;
        handle->tempResolution = 100; // type B and D take theirs from each frame's telemetry
        break;
    case KrConverterKind::TypeB:
        handle->tempConverter = KrLib_Priv_Decode_TEMPERATURE_16_B;
        break;
    case KrConverterKind::TypeD:
        handle->tempConverter = KrLib_Priv_Decode_TEMPERATURE_16_D;
        break;
    case KrConverterKind::None:
        handle->tempConverter = nullptr;
        break;
    }
}

// Reference strip of the type D model: three sample points down the left edge.
void SetUpReferenceStrip(_KrDev* handle)
{
    handle->refTempRegion = 20;
    handle->refPoints[0] = {1, 10};
    handle->refPoints[1] = {1, 30};
    handle->refPoints[2] = {1, 50};
    for (int i = 0; i < 3; ++i) {
        handle->refSensorAvg[i].Init(kReferenceWindow);
        handle->refPixelAvg[i].Init(kReferenceWindow);
    }
}

void SetFamilyModel(_KrDev* handle, uint16_t productId)
{
    const bool large = productId >= 0x2302 && productId <= 0x2305;
    SetGeometry(handle, large ? kLargeSensor : kSmallSensor);
    handle->undistortionStrength = large ? 0.7 : 0.6;

    switch (productId) {
    case 0x2301:
        SetConverter(handle, KrConverterKind::TypeB, 14);
        break;
    case 0x2302:
        SetConverter(handle, KrConverterKind::TypeA, 10);
        break;
    case 0x2303:
        SetConverter(handle, KrConverterKind::TypeB, 14);
        handle->undistortionEnabled = 1;
        break;
    case 0x2304:
    case 0x2305:
        SetConverter(handle, KrConverterKind::TypeB, 14);
        handle->undistortionEnabled = 0;
        break;
    case kReferenceStripModel:
        // Read once, now: switching the reference later does not change an open handle's converter.
        if (handle->refTempEnabled) {
            SetConverter(handle, KrConverterKind::TypeD, 14);
            SetUpReferenceStrip(handle);
        } else {
            SetConverter(handle, KrConverterKind::TypeB, 14);
        }
        break;
    default:
        SetConverter(handle, KrConverterKind::TypeA, 9);
        handle->circumferenceAvailable = 1;
        handle->circumferenceCorrection = 1;
        break;
    }
}

// The two per-pixel buffers. When either cannot be had it stays null: the handle remains usable
// for everything but decoding, which reports no memory.
void AllocatePixelBuffers(_KrDev* handle)
{
    handle->levelBuffer = korvan::AllocateArray<uint8_t>(handle->imageBytes);
    handle->agcRoiMask = korvan::AllocateArray<uint32_t>(handle->pixelCount);
    handle->agcRoiMaskFull = handle->agcRoiMask.get() != nullptr;
    if (handle->agcRoiMask) {
        for (uint32_t i = 0; i < handle->pixelCount; ++i)
            handle->agcRoiMask[i] = 1;
    }
}

} // namespace

extern "C" void KrLib_Priv_SetFrameSpecByVIDPID(_KrDev* handle)
{
    const uint16_t vendorId = handle->deviceInfo.vendorId;
    const uint16_t productId = handle->deviceInfo.productId;
    if (vendorId == KORVAN_VENDOR_ID && (productId & kFamilyMask) == kFamilyBase) {
        SetFamilyModel(handle, productId);
    } else {
        SetGeometry(handle, kSmallSensor);
        SetConverter(handle, KrConverterKind::None, 9);
    }
    AllocatePixelBuffers(handle);
}

namespace korvan {

// The converter is the source's, not the table's: a type D model's converter depends on whether its
// reference strip was on when it was opened.
void CopyModelRow(const _KrDev& from, _KrDev* to)
{
    SetGeometry(to, {from.width, from.height, from.extraLines, from.telemetryLines});
    SetConverter(to, from.converterKind, from.telemetryRevision);
    to->undistortionStrength = from.undistortionStrength;
    to->circumferenceAvailable = from.circumferenceAvailable;
    if (from.converterKind == KrConverterKind::TypeD)
        SetUpReferenceStrip(to);
    AllocatePixelBuffers(to);
}

} // namespace korvan
