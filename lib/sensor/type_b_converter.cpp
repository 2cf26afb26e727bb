// Type B converter: the sensor already delivers temperature words; byte order, orientation and,
// when asked, the protective-window correction.
#include "core/internal.h"
#include "core/model_table.h"
#include "core/table_orientation.h"
#include "core/telemetry.h"
#include "sensor/window_correction.h"

namespace {

} // namespace

// Writes the sensor's big-endian temperature words as the table in its final orientation,
// correcting them for the protective window when the snapshot names that window type.
extern "C" unsigned int KrLib_Priv_Decode_TEMPERATURE_16_B(_KrDev* handle, unsigned char* raw, unsigned char* out,
                                                           unsigned int outSize)
{
    // The table needs as many bytes as the image part of raw, which the telemetry follows.
    if (handle->imageBytes > outSize)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    const unsigned pixelCount = handle->pixelCount;
    const bool upsideDown = handle->decodeSnapshot.upsideDown;
    // Other window types need no correction, so the words only change byte order and, when upside
    // down, position.
    if (handle->decodeSnapshot.windowCorrection != korvan::kWindowTypeLwx27) {
        korvan::CopyImageWords(raw, out, pixelCount, upsideDown);
        return KR_STATUS_OK;
    }

    const double resolution = handle->tempResolution;
    double averagedFpa = 0.0;
    const korvan::Telemetry telemetry(raw + handle->imageBytes);
    const unsigned status = korvan::AverageWindowFpaTemp(handle, telemetry.fpaTemp(), &averagedFpa);
    // On failure nothing has been written to out.
    if (status != KR_STATUS_OK)
        return status;
    const double offset = korvan::ModelRowOf(*handle).windowOffsetKelvin;
    const korvan::WindowCorrection correction(averagedFpa);
    const korvan::UnalignedWord* image = korvan::Words(raw);
    korvan::UnalignedWord* table = korvan::Words(out);
    korvan::ForEachOriented(pixelCount, upsideDown, [&](size_t i, size_t position) {
        // Each word over the resolution is kelvin (30000 at 100 is 300.0 K); Word turns the
        // corrected kelvin back into a word.
        table[position] = correction.Word(korvan::SwapBytes(image[i]) / resolution, offset, resolution);
    });
    return KR_STATUS_OK;
}
