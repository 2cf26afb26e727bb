// The telemetry meta of korvansrc's buffers.
#include "telemetry_meta.h"

namespace korvan::gst {

void RegisterTelemetryMeta()
{
    // The values describe the frame, not its pixels: they survive scaling and conversion.
    static const gchar* tags[] = {nullptr};
    gst_meta_register_custom(kTelemetryMetaName, tags, nullptr, nullptr, nullptr);
}

void AttachTelemetry(GstBuffer* buffer, uint64_t frameNumber, uint64_t timeOffsetMs, const unsigned char* telemetry,
                     size_t telemetryBytes, int resolution)
{
    GstCustomMeta* meta = gst_buffer_add_custom_meta(buffer, kTelemetryMetaName);
    if (meta == nullptr)
        return;
    GstStructure* fields = gst_custom_meta_get_structure(meta);
    GBytes* block = g_bytes_new(telemetry, telemetry != nullptr ? telemetryBytes : 0);
    gst_structure_set(fields, "frame-number", G_TYPE_UINT64, static_cast<guint64>(frameNumber), "time-offset-ms",
                      G_TYPE_UINT64, static_cast<guint64>(timeOffsetMs), "resolution", G_TYPE_INT, resolution,
                      "telemetry", G_TYPE_BYTES, block, nullptr);
    g_bytes_unref(block);
}

} // namespace korvan::gst
