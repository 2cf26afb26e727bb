// KrLib_ReadTelemetry: a frame's telemetry block into the public record of named fields.
#include "core/internal.h"
#include "core/telemetry.h"

extern "C" unsigned int KrLib_ReadTelemetry(_KrDev* handle, const unsigned char* raw, KrTelemetry* out)
{
    if (!raw || !out)
        return KR_STATUS_NULL_POINTER;
    // The model's geometry is written once, when the handle is opened, and never changes after.
    if (handle && handle->imageBytes == 0)
        return KR_STATUS_DEVICE_NOT_READY;
    const korvan::Telemetry telemetry(handle ? raw + handle->imageBytes : raw);
    KrTelemetry fields{};
    fields.revision = telemetry.revision();
    fields.time = telemetry.time();
    fields.status = telemetry.status();
    fields.ffcState = telemetry.ffcState();
    fields.timeAtFfc = telemetry.timeAtFfc();
    fields.fpaTemp = telemetry.fpaTemp();
    fields.housingTemp = telemetry.housingTemp();
    fields.fpaTempAtFfc = telemetry.fpaTempAtFfc();
    fields.housingTempAtFfc = telemetry.housingTempAtFfc();
    fields.highResolution = telemetry.highResolution() ? 1 : 0;
    *out = fields;
    return KR_STATUS_OK;
}
