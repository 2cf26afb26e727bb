// The model table: frame geometry, converter, telemetry revision and decoder defaults by USB ID.
#include "core/model_table.h"

#include <cstdlib>

namespace korvan {

namespace {

constexpr uint16_t kFamilyMask = 0xFF00;
constexpr uint16_t kFamilyBase = 0x2300;
constexpr int kReferenceWindow = 10;

// A family product the table does not list: the small type A sensor with circumference correction.
constexpr ModelRow kFamilyDefault = {.converter = KrConverterKind::TypeA, .undistortionStrength = 0.6,
                                     .circumference = true};

constexpr ModelRow Row(uint16_t productId, ModelRow row)
{
    row.productId = productId;
    return row;
}

constexpr ModelRow kModelRows[] = {
    Row(0x2300, {.geometry = kSmallSensor, .converter = KrConverterKind::TypeA, .telemetryRevision = 9,
                 .fastFrameRate = true, .undistortionStrength = 0.6, .circumference = true}),
    Row(0x2301, {.geometry = kSmallSensor, .converter = KrConverterKind::TypeB, .telemetryRevision = 14,
                 .fastFrameRate = true, .highGain = true, .windowOffsetKelvin = -14.0, .undistortionStrength = 0.6}),
    Row(0x2302, {.geometry = kLargeSensor, .converter = KrConverterKind::TypeA, .telemetryRevision = 10,
                 .undistortionStrength = 0.7}),
    Row(0x2303, {.geometry = kLargeSensor, .converter = KrConverterKind::TypeB, .telemetryRevision = 14,
                 .highGain = true, .undistortionStrength = 0.7, .undistortionOn = true}),
    Row(0x2304, {.geometry = kLargeSensor, .converter = KrConverterKind::TypeB, .telemetryRevision = 14,
                 .undistortionStrength = 0.7}),
    Row(0x2305, {.geometry = kLargeSensor, .converter = KrConverterKind::TypeB, .telemetryRevision = 14,
                 .undistortionStrength = 0.7}),
    Row(0x2310, {.geometry = kSmallSensor, .converter = KrConverterKind::TypeA, .telemetryRevision = 9,
                 .setsClock = true, .undistortionStrength = 0.6, .circumference = true}),
    Row(0x2320, {.geometry = kSmallSensor, .converter = KrConverterKind::TypeD, .telemetryRevision = 14,
                 .undistortionStrength = 0.6, .referenceStrip = true}),
};

// A device outside the family: it opens, but nothing converts its frames.
constexpr ModelRow kForeign = {};

void SetGeometry(_KrDev* handle, const SensorGeometry& geometry)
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

bool InModelFamily(uint16_t vendorId, uint16_t productId)
{
    return vendorId == KORVAN_VENDOR_ID && (productId & kFamilyMask) == kFamilyBase;
}

const ModelRow& FindModelRow(uint16_t vendorId, uint16_t productId)
{
    if (!InModelFamily(vendorId, productId))
        return kForeign;
    for (const ModelRow& row : kModelRows) {
        if (row.productId == productId)
            return row;
    }
    return kFamilyDefault;
}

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

// The strip is read once, now: switching the reference later does not change an open handle's
// converter.
extern "C" void KrLib_Priv_SetFrameSpecByVIDPID(_KrDev* handle)
{
    using namespace korvan;
    const ModelRow& row = ModelRowOf(*handle);
    SetGeometry(handle, row.geometry);
    const bool strip = row.referenceStrip && handle->refTempEnabled;
    SetConverter(handle, row.referenceStrip && !strip ? KrConverterKind::TypeB : row.converter,
                 row.telemetryRevision);
    if (strip)
        SetUpReferenceStrip(handle);
    handle->undistortionStrength = row.undistortionStrength;
    handle->undistortionEnabled = row.undistortionOn ? 1 : 0;
    handle->circumferenceAvailable = row.circumference ? 1 : 0;
    handle->circumferenceCorrection = row.circumference ? 1 : 0;
    AllocatePixelBuffers(handle);
}
