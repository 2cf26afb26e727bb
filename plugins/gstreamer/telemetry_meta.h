// The telemetry korvansrc attaches to every buffer: a custom meta named "KorvanTelemetryMeta" whose
// structure "korvan/telemetry" an application reads with gst_buffer_get_custom_meta().
#ifndef KORVAN_PLUGINS_GSTREAMER_TELEMETRY_META_H
#define KORVAN_PLUGINS_GSTREAMER_TELEMETRY_META_H

#include <gst/gst.h>

#include <cstdint>

namespace korvan::gst {

inline constexpr const char* kTelemetryMetaName = "KorvanTelemetryMeta";

void RegisterTelemetryMeta();

// Fields: frame-number (guint64), time-offset-ms (guint64, recordings: the recorded time offset),
// telemetry (GBytes: the frame's telemetry block as the camera sent it), resolution (gint: table
// words per kelvin before the conversion to hundredths).
void AttachTelemetry(GstBuffer* buffer, uint64_t frameNumber, uint64_t timeOffsetMs, const unsigned char* telemetry,
                     size_t telemetryBytes, int resolution);

} // namespace korvan::gst

#endif // KORVAN_PLUGINS_GSTREAMER_TELEMETRY_META_H
