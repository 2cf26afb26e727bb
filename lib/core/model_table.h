// The model table: one row of data per product of the maker's family, and what is made from a row.
#ifndef KORVAN_CORE_MODEL_TABLE_H
#define KORVAN_CORE_MODEL_TABLE_H

#include "core/internal.h"

#include <cstdint>

namespace korvan {

struct SensorGeometry {
    uint32_t width;
    uint32_t height;
    uint32_t extraLines; // below the image: the telemetry block and, on some models, reference words
    uint32_t telemetryLines;
};

inline constexpr SensorGeometry kSmallSensor = {80, 60, 4, 3};
inline constexpr SensorGeometry kLargeSensor = {160, 120, 2, 2};

// Everything the library knows of one product. The capture, control, discovery and converter code
// asks the row instead of comparing product IDs.
struct ModelRow {
    uint16_t productId = 0;
    SensorGeometry geometry = kSmallSensor;
    KrConverterKind converter = KrConverterKind::None;
    uint8_t telemetryRevision = 9;
    bool fastFrameRate = false;       // offers frame-rate mode 1: 25.9 frames a second instead of 8.63
    bool highGain = false;            // has the high-gain sensor mode
    bool setsClock = false;           // keeps a clock the library sets when it opens the camera
    double windowOffsetKelvin = 0.0;  // what the type B window correction takes off behind the window
    double undistortionStrength = 0.0;
    bool undistortionOn = false;      // undistortion switched on at opening
    bool circumference = false;       // circumference correction available, and on at opening
    bool referenceStrip = false;      // type D while its reference strip is in use, else type B
};

// Whether a USB vendor and product ID belong to the maker's family, whose cameras the library opens.
bool InModelFamily(uint16_t vendorId, uint16_t productId);

// The row of a product: its own, the family's default row for a family product the table does not
// list, or the row of a foreign device (no converter) outside the family. Never null.
const ModelRow& FindModelRow(uint16_t vendorId, uint16_t productId);

// The row of the product a handle was opened with.
inline const ModelRow& ModelRowOf(const _KrDev& handle)
{
    return FindModelRow(handle.deviceInfo.vendorId, handle.deviceInfo.productId);
}

// Gives `to`, a fresh handle, the model row `from` was opened with: geometry, converter and telemetry
// revision, undistortion strength, circumference availability, reference strip with empty averages,
// and the per-pixel buffers. The row is fixed once a handle is open, so `from` needs no lock.
void CopyModelRow(const _KrDev& from, _KrDev* to);

} // namespace korvan

#endif // KORVAN_CORE_MODEL_TABLE_H
