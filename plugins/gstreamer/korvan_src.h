// korvansrc: a GStreamer source of a thermal camera's or a recording's frames, as temperatures
// (GRAY16_LE, hundredths of a kelvin) or as the library's coloured image.
#ifndef KORVAN_PLUGINS_GSTREAMER_KORVAN_SRC_H
#define KORVAN_PLUGINS_GSTREAMER_KORVAN_SRC_H

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_KORVAN_SRC (gst_korvan_src_get_type())
G_DECLARE_FINAL_TYPE(GstKorvanSrc, gst_korvan_src, GST, KORVAN_SRC, GstPushSrc)

G_END_DECLS

#endif // KORVAN_PLUGINS_GSTREAMER_KORVAN_SRC_H
