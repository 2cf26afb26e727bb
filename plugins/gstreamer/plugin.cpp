// The plugin gstkorvan: registers the source element and the telemetry meta.
#include "korvan_src.h"
#include "telemetry_meta.h"

#include "korvan.h"

#include <gst/gst.h>

#ifndef PACKAGE
#define PACKAGE "korvan"
#endif

static gboolean PluginInit(GstPlugin* plugin)
{
    korvan::gst::RegisterTelemetryMeta();
    return gst_element_register(plugin, "korvansrc", GST_RANK_NONE, GST_TYPE_KORVAN_SRC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, korvan, "USB thermal cameras and their recordings",
                  PluginInit, KORVAN_VERSION_TEXT, "Proprietary", "libkorvan", "libkorvan")
