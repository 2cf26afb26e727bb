// korvansrc: a thermal camera or a recording as a GStreamer source. Frames are decoded on the
// streaming thread, in fill(), into GRAY16_LE hundredths of a kelvin or the library's coloured image.
#include "korvan_src.h"

#include "frame_feed.h"
#include "source_settings.h"
#include "telemetry_meta.h"

#include "korvan.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The element's log category; with GST_CAT_DEFAULT, the GST_WARNING_OBJECT calls below log under
// it.
GST_DEBUG_CATEGORY_STATIC(korvan_src_debug);
#define GST_CAT_DEFAULT korvan_src_debug

using korvan::gst::FeedResult;
using korvan::gst::FrameStamp;
using korvan::gst::Gain;
using korvan::gst::ImageFormat;
using korvan::gst::Output;
using korvan::gst::Palette;
using korvan::gst::SourceSettings;

namespace {

// Ids start after PROP_0 because GObject reserves property id 0; SetProperty and GetProperty
// switch on these.
enum Property {
    PROP_0,
    PROP_DEVICE,
    PROP_SERIAL,
    PROP_LOCATION,
    PROP_LOOP,
    PROP_OUTPUT,
    PROP_PALETTE,
    PROP_GAIN,
    PROP_LOW,
    PROP_HIGH,
    PROP_EMISSIVITY,
    PROP_REFLECTED,
    PROP_NOISE_FILTER,
    PROP_UNDISTORTION,
    PROP_MAGNIFY,
};

// The temperature properties that take text; a refused value is remembered so that start() says why.
enum TemperatureField { kLow, kHigh, kReflected, kTemperatureFields };
// Indexed by TemperatureField, so the refused[] messages and warnings name the property the user
// set.
const char* const kTemperatureNames[kTemperatureFields] = {"low", "high", "reflected-temperature"};

// Registers the enum type once, even when threads race, through g_once_init_enter and
// g_once_init_leave. The all-zero entry ends the value list.
GType OutputType()
{
    static GType type = 0;
    static const GEnumValue values[] = {
        {static_cast<gint>(Output::Temperature), "GRAY16_LE words in hundredths of a kelvin", "temperature"},
        {static_cast<gint>(Output::Image), "The library's coloured image (BGRx or RGB)", "image"},
        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstKorvanOutput", values));
    return type;
}

GType PaletteType()
{
    static GType type = 0;
    static const GEnumValue values[] = {{static_cast<gint>(Palette::Iron), "Iron", "iron"},
                                        {static_cast<gint>(Palette::Rainbow), "Rainbow", "rainbow"},
                                        {static_cast<gint>(Palette::Grey), "Grey ramp", "grey"},
                                        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstKorvanPalette", values));
    return type;
}

GType GainType()
{
    static GType type = 0;
    static const GEnumValue values[] = {
        {static_cast<gint>(Gain::Histogram), "Histogram equalisation of each frame", "histogram"},
        {static_cast<gint>(Gain::Linear), "Each frame's range, linearly", "linear"},
        {static_cast<gint>(Gain::Manual), "The range of the low and high properties", "manual"},
        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstKorvanGain", values));
    return type;
}

// The enum's values are the scale factors themselves, so SetProperty stores the integer as magnify
// and SetCaps and DecodeInto multiply by it directly.
GType MagnifyType()
{
    static GType type = 0;
    static const GEnumValue values[] = {
        {1, "The sensor's size", "1"}, {3, "Three times as wide and high", "3"}, {0, nullptr, nullptr}};
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstKorvanMagnify", values));
    return type;
}

// The union of every output's formats, at any size and rate. GetCaps answers with it only while no
// feed is open.
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-raw, format = (string) { GRAY16_LE, BGRx, RGB }, "
                                            "width = " GST_VIDEO_SIZE_RANGE ", height = " GST_VIDEO_SIZE_RANGE
                                            ", framerate = " GST_VIDEO_FPS_RANGE));

// What the element owns besides its GObject parts.
struct SourceState {
    // Properties: written by set_property, read by start() and fill(); under the object lock.
    SourceSettings settings;
    // For each temperature field, the message for the last refused text; empty when the current
    // value was accepted. start() fails on the first non-empty one.
    std::string refused[kTemperatureFields];
    // Starts at 1 while appliedVersion starts at 0, so the first ApplySettings always copies and
    // applies.
    uint64_t settingsVersion = 1;

    // The open source. feedMutex guards the pointer against unlock() from another thread; the
    // streaming thread uses it between start() and stop(), which basesrc keeps apart from fill().
    std::mutex feedMutex;
    std::unique_ptr<korvan::gst::FrameFeed> feed;
    // Atomic because IsSeekable and DoSeek read it without feedMutex. It is true only while a
    // non-live feed is stored.
    std::atomic<bool> seekable{false};
    // The handle frames are decoded with: a decoder of the feed's handle, with frame state of its own,
    // so that decoding on the streaming thread shares nothing with the camera's capture thread.
    _KrDev* decoder = nullptr;

    // Streaming thread only.
    SourceSettings applied;
    uint64_t appliedVersion = 0;
    // output and magnify are copied at start() and do not follow later property changes, because
    // GetCaps, SetCaps and DecodeInto size caps and buffers by them.
    Output output = Output::Temperature;
    unsigned magnify = 1;
    ImageFormat format = ImageFormat::Bgrx;
    GstVideoInfo info;
    bool negotiated = false;
    unsigned width = 0;
    unsigned height = 0;
    uint64_t intervalNs = 0;
    // One raw frame of FrameBytes(). Fill reads into it, and DoSeek's read-ahead leaves a frame
    // here for Fill to decode.
    std::vector<unsigned char> raw;
    std::vector<uint16_t> table;         // temperature output
    std::vector<unsigned char> decoded;  // the grey ramp's one byte a pixel
    std::vector<unsigned char> expanded; // the picture at the sensor's size, in the output's pixels
    std::vector<unsigned char> picture;  // packed output lines before they go into the buffer
    unsigned telemetryBytes = 0;

    // A frame read ahead by a seek, so that the new segment starts at the frame it landed on.
    bool pending = false;
    // Set by DoSeek: the result, stamp and message of the frame it read ahead. Fill hands them out
    // once in place of a new read.
    FeedResult pendingResult = FeedResult::Frame;
    FrameStamp pendingStamp;
    std::string pendingError;
};

} // namespace

// The instance: the GstPushSrc comes first, as GObject requires; state is allocated in init and
// freed in Finalize.
struct _GstKorvanSrc {
    GstPushSrc parent;
    SourceState* state;
};

// Also defines gst_korvan_src_parent_class, through which Finalize and Query chain up.
G_DEFINE_TYPE(GstKorvanSrc, gst_korvan_src, GST_TYPE_PUSH_SRC)

namespace {

SourceState& State(gpointer object)
{
    return *GST_KORVAN_SRC(object)->state;
}

// Null for properties that are not text, which sends SetProperty to its switch instead.
std::string* TextProperty(SourceSettings& settings, guint id)
{
    switch (id) {
    case PROP_DEVICE: return &settings.device;
    case PROP_SERIAL: return &settings.serial;
    case PROP_LOCATION: return &settings.location;
    case PROP_LOW: return &settings.low;
    case PROP_HIGH: return &settings.high;
    case PROP_REFLECTED: return &settings.reflected;
    default: return nullptr;
    }
}

// -1 for text properties that are not temperatures, so only low, high and reflected-temperature
// are parsed.
int TemperatureIndex(guint id)
{
    return id == PROP_LOW ? kLow : id == PROP_HIGH ? kHigh : id == PROP_REFLECTED ? kReflected : -1;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    SourceState& state = State(object);
    bool liveChanged = false;
    bool live = false;
    GST_OBJECT_LOCK(object);
    SourceSettings& s = state.settings;
    if (std::string* text = TextProperty(s, id)) {
        const char* given = g_value_get_string(value);
        // A null string counts as empty.
        const std::string wanted = given != nullptr ? given : "";
        const int field = TemperatureIndex(id);
        double kelvin = 0.0;
        // Empty low and high mean the model's range; reflected-temperature must be a temperature.
        const bool refuse =
            field >= 0 && !(wanted.empty() && field != kReflected) && !korvan::gst::ParseTemperature(wanted.c_str(), &kelvin);
        // A refused value keeps the old text: with low set to "abc", the earlier low stays in
        // force and the message waits for start(). An empty reflected-temperature is refused; an
        // empty low or high is kept.
        if (refuse) {
            state.refused[field] = "\"" + wanted + "\" is not a temperature (e.g. 30C, 303.15K, 86F)";
            GST_WARNING_OBJECT(object, "%s %s", kTemperatureNames[field], state.refused[field].c_str());
        } else {
            if (field >= 0)
                state.refused[field].clear();
            *text = wanted;
        }
        // Only location decides liveness: an empty one means a camera and a live source.
        if (id == PROP_LOCATION) {
            liveChanged = true;
            live = s.location.empty();
        }
    } else {
        switch (id) {
        case PROP_LOOP: s.loop = g_value_get_boolean(value); break;
        case PROP_OUTPUT: s.output = static_cast<Output>(g_value_get_enum(value)); break;
        case PROP_PALETTE: s.palette = static_cast<Palette>(g_value_get_enum(value)); break;
        case PROP_GAIN: s.gain = static_cast<Gain>(g_value_get_enum(value)); break;
        case PROP_EMISSIVITY: s.emissivity = g_value_get_double(value); break;
        case PROP_NOISE_FILTER:
            s.noiseFilter = g_value_get_boolean(value);
            s.noiseFilterSet = true;
            break;
        case PROP_UNDISTORTION:
            s.undistortion = g_value_get_boolean(value);
            s.undistortionSet = true;
            break;
        case PROP_MAGNIFY: s.magnify = static_cast<unsigned>(g_value_get_enum(value)); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
        }
    }
    // Bumped on every call, even when the value is unchanged, so the next Fill re-applies every
    // decode setting.
    ++state.settingsVersion;
    // Unlocked before gst_base_src_set_live, which takes the object lock itself.
    GST_OBJECT_UNLOCK(object);
    // A camera is live, a recording is not; basesrc asks before start(), when the state changes.
    if (liveChanged)
        gst_base_src_set_live(GST_BASE_SRC(object), live);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    SourceState& state = State(object);
    GST_OBJECT_LOCK(object);
    // Text properties return what was last accepted, never a refused value.
    const SourceSettings& s = state.settings;
    switch (id) {
    case PROP_DEVICE: g_value_set_string(value, s.device.c_str()); break;
    case PROP_SERIAL: g_value_set_string(value, s.serial.c_str()); break;
    case PROP_LOCATION: g_value_set_string(value, s.location.c_str()); break;
    case PROP_LOW: g_value_set_string(value, s.low.c_str()); break;
    case PROP_HIGH: g_value_set_string(value, s.high.c_str()); break;
    case PROP_REFLECTED: g_value_set_string(value, s.reflected.c_str()); break;
    case PROP_LOOP: g_value_set_boolean(value, s.loop); break;
    case PROP_OUTPUT: g_value_set_enum(value, static_cast<gint>(s.output)); break;
    case PROP_PALETTE: g_value_set_enum(value, static_cast<gint>(s.palette)); break;
    case PROP_GAIN: g_value_set_enum(value, static_cast<gint>(s.gain)); break;
    case PROP_EMISSIVITY: g_value_set_double(value, s.emissivity); break;
    case PROP_NOISE_FILTER: g_value_set_boolean(value, s.noiseFilter); break;
    case PROP_UNDISTORTION: g_value_set_boolean(value, s.undistortion); break;
    case PROP_MAGNIFY: g_value_set_enum(value, static_cast<gint>(s.magnify)); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(object);
}

// Stops the camera or closes the recording, and releases the decoder (also after a failed start,
// which basesrc does not follow with stop()).
void CloseSource(SourceState& state)
{
    // Cleared first, so a seek arriving now is refused instead of reaching a feed that is being
    // closed.
    state.seekable.store(false);
    std::unique_ptr<korvan::gst::FrameFeed> feed;
    {
        std::lock_guard lock(state.feedMutex);
        // Moved out under feedMutex, so Unlock, GetCaps, DoSeek and Query see no feed. The feed
        // itself is destroyed at the end of this function, outside the lock, after the decoder
        // made from its handle has been released.
        feed = std::move(state.feed);
    }
    if (state.decoder != nullptr)
        KrLib_Release(state.decoder);
    state.decoder = nullptr;
    // Reset so that a restarted source needs new caps and never hands out a frame read before the
    // close.
    state.negotiated = false;
    state.pending = false;
} // the feed stops the camera and releases its handle here

void Finalize(GObject* object)
{
    // Closes the source before deleting the state it lives in, then chains up.
    CloseSource(*GST_KORVAN_SRC(object)->state);
    delete GST_KORVAN_SRC(object)->state;
    G_OBJECT_CLASS(gst_korvan_src_parent_class)->finalize(object);
}

// Copies the properties when they changed and gives the decoder the new decode settings. False
// (with the error posted) when the library refuses one.
bool ApplySettings(GstKorvanSrc* self, SourceState& state)
{
    GST_OBJECT_LOCK(self);
    // The settings are copied under the object lock and the library is called outside it, so
    // setting a property never waits on decoding.
    const bool changed = state.appliedVersion != state.settingsVersion;
    if (changed) {
        state.applied = state.settings;
        state.appliedVersion = state.settingsVersion;
    }
    GST_OBJECT_UNLOCK(self);
    // Unchanged properties cost no library call per frame.
    if (!changed)
        return true;
    std::string error;
    // appliedVersion already matches, so settings the library refused are not tried again until
    // another property changes. On false, the caller stops.
    if (!korvan::gst::ApplyDecodeSettings(state.decoder, state.applied, error)) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", error.c_str()), (nullptr));
        return false;
    }
    return true;
}

gboolean Start(GstBaseSrc* base)
{
    GstKorvanSrc* self = GST_KORVAN_SRC(base);
    SourceState& state = *self->state;
    SourceSettings settings;
    std::string refusal;
    GST_OBJECT_LOCK(self);
    settings = state.settings;
    // Only the first refused field, in the order low, high, reflected-temperature, is reported.
    for (int i = 0; i < kTemperatureFields && refusal.empty(); ++i) {
        if (!state.refused[i].empty())
            refusal = std::string(kTemperatureNames[i]) + ": " + state.refused[i];
    }
    GST_OBJECT_UNLOCK(self);
    if (!refusal.empty()) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", refusal.c_str()), (nullptr));
        return FALSE;
    }
    // A location together with a device or serial is refused rather than one of them being picked.
    if (!settings.location.empty() && (!settings.device.empty() || !settings.serial.empty())) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                          ("location names a recording; device and serial name a camera: set one of them"), (nullptr));
        return FALSE;
    }

    // Closes whatever an earlier start left behind, so a second start never holds two feeds.
    CloseSource(state);
    std::unique_ptr<korvan::gst::FrameFeed> feed = korvan::gst::MakeFeed(settings);
    std::string error;
    // On failure the local feed is destroyed on return, and nothing is stored in the state.
    if (!feed->Open(settings, error)) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", error.c_str()), (nullptr));
        return FALSE;
    }
    _KrDev* decoder = nullptr;
    // The decoder gets frame state of its own, built from the feed's handle. If creating it fails,
    // the local feed closes as the function returns.
    const unsigned created = KrLib_DecoderCreate(feed->Handle(), &decoder);
    if (created != KR_STATUS_OK) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ,
                          ("cannot create a decoder: %u: %s", created, KrLib_GetErrorMessage(created)), (nullptr));
        return FALSE;
    }
    state.decoder = decoder;
    state.output = settings.output;
    state.magnify = settings.magnify;
    state.width = feed->Width();
    state.height = feed->Height();
    state.intervalNs = feed->FrameIntervalNs();
    state.raw.assign(feed->FrameBytes(), 0);
    // Telemetry lines take two bytes per pixel, like the image: 2 lines at width 160 give the 640
    // bytes AttachTelemetry receives.
    state.telemetryBytes = static_cast<unsigned>(KrLib_GetTelemetryDataLines(state.decoder)) * state.width * 2u;
    state.pending = false;
    // Zero makes the ApplySettings call below push every setting into the new decoder.
    state.appliedVersion = 0;
    gst_base_src_set_live(base, feed->Live());
    const bool seekable = !feed->Live();
    {
        std::lock_guard lock(state.feedMutex);
        state.feed = std::move(feed);
    }
    state.seekable.store(seekable); // only once the feed is there to seek in
    // When the library refuses a setting, CloseSource undoes the feed and decoder opened above.
    if (!ApplySettings(self, state)) {
        CloseSource(state);
        return FALSE;
    }
    return TRUE;
}

gboolean Stop(GstBaseSrc* base)
{
    CloseSource(State(base));
    return TRUE;
}

GstCaps* GetCaps(GstBaseSrc* base, GstCaps* filter)
{
    SourceState& state = State(base);
    GstCaps* caps = nullptr;
    {
        std::lock_guard lock(state.feedMutex);
        if (state.feed) {
            // Only the image is magnified: a 160 by 120 sensor gives 480 by 360 image caps at
            // magnify 3, but 160 by 120 temperature caps.
            const unsigned scale = state.output == Output::Image ? state.magnify : 1;
            const uint64_t num = KrLib_GetFrameRateNumerator(state.feed->Handle());
            const uint64_t den = KrLib_GetFrameRateDenominator(state.feed->Handle());
            GValue formats = G_VALUE_INIT;
            gst_value_list_init(&formats, 2);
            GValue format = G_VALUE_INIT;
            g_value_init(&format, G_TYPE_STRING);
            // The image output offers both BGRx and RGB, so downstream picks one; SetCaps reads
            // back which.
            if (state.output == Output::Temperature) {
                g_value_set_static_string(&format, "GRAY16_LE");
                gst_value_list_append_value(&formats, &format);
            } else {
                g_value_set_static_string(&format, "BGRx");
                gst_value_list_append_value(&formats, &format);
                g_value_set_static_string(&format, "RGB");
                gst_value_list_append_value(&formats, &format);
            }
            g_value_unset(&format);
            caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, static_cast<int>(state.width * scale),
                                       "height", G_TYPE_INT, static_cast<int>(state.height * scale),
                                       "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
            gst_caps_set_value(caps, "format", &formats);
            g_value_unset(&formats);
            // An unknown rate is given as 0/1, GStreamer's variable frame rate.
            if (num != 0 && den != 0)
                gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, static_cast<int>(num), static_cast<int>(den),
                                    nullptr);
            else
                gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
        }
    }
    // Without a feed, the template caps stand in; they allow any size, rate and format.
    if (caps == nullptr)
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    if (filter != nullptr) {
        // GST_CAPS_INTERSECT_FIRST keeps the filter's order of preference.
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

gboolean SetCaps(GstBaseSrc* base, GstCaps* caps)
{
    GstKorvanSrc* self = GST_KORVAN_SRC(base);
    SourceState& state = *self->state;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps))
        return FALSE;
    state.info = info;
    state.negotiated = true;
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    // Anything but RGB means BGRx. For temperature output the format is not used.
    state.format = format == GST_VIDEO_FORMAT_RGB ? ImageFormat::Rgb : ImageFormat::Bgrx;
    const size_t pixels = static_cast<size_t>(state.width) * state.height;
    if (state.output == Output::Temperature) {
        state.table.assign(pixels, 0);
    } else {
        const unsigned bytes = korvan::gst::BytesPerPixel(state.format);
        state.decoded.assign(pixels * bytes, 0);
        state.expanded.assign(pixels * bytes, 0);
        // The magnified picture needs magnify squared times the bytes; with magnify 1 it is the
        // same size as expanded.
        state.picture.assign(pixels * bytes * state.magnify * state.magnify, 0);
        // BGRx is the 32-bit image in blue, green, red order; RGB the 24-bit one in red, green, blue.
        KrLib_SetRGBOrder(state.decoder, state.format == ImageFormat::Bgrx ? 1 : 0);
    }
    // basesrc then allocates each buffer at the negotiated frame's full size, stride padding
    // included.
    gst_base_src_set_blocksize(base, static_cast<guint>(GST_VIDEO_INFO_SIZE(&info)));
    return TRUE;
}

gboolean IsSeekable(GstBaseSrc* base)
{
    return State(base).seekable.load() ? TRUE : FALSE;
}

gboolean DoSeek(GstBaseSrc* base, GstSegment* segment)
{
    SourceState& state = State(base);
    if (!state.seekable.load())
        return segment->start == 0 ? TRUE : FALSE; // a camera only starts where it is
    // Only forward seeks in time are carried out; reverse play and other formats are refused.
    if (segment->format != GST_FORMAT_TIME || segment->rate < 0.0)
        return FALSE;
    // A seek event may come from another thread while the state change stops the source.
    std::lock_guard lock(state.feedMutex);
    if (!state.feed)
        return FALSE;
    // seekable is true only for a non-live feed, and the only non-live feed MakeFeed makes is a
    // RecordingFeed.
    auto* feed = static_cast<korvan::gst::RecordingFeed*>(state.feed.get());
    state.pending = true;
    state.pendingError.clear();
    if (!feed->Seek(segment->start, state.pendingError)) {
        state.pendingResult = FeedResult::Error;
        return TRUE; // fill() posts the library's message
    }
    // The frame is read now so that its stamp can move the segment. Seeking to 1.05 s in a
    // recording with a frame every 100 ms lands on the frame at 1.0 s, and the segment then starts
    // at 1.0 s.
    state.pendingResult = feed->Next(state.raw.data(), state.pendingStamp, state.pendingError);
    if (state.pendingResult == FeedResult::Frame && state.pendingStamp.timeNs < segment->start) {
        // Start the segment at the frame the seek landed on, so that sinks show it.
        segment->time = state.pendingStamp.timeNs;
        segment->start = state.pendingStamp.timeNs;
        segment->position = state.pendingStamp.timeNs;
    }
    return TRUE;
}

gboolean Query(GstBaseSrc* base, GstQuery* query)
{
    SourceState& state = State(base);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_LATENCY: {
        std::lock_guard lock(state.feedMutex);
        if (!state.feed || !state.feed->Live())
            break;
        // A frame is pushed at the earliest when it has arrived, at the latest when the ring is full.
        const GstClockTime interval = state.intervalNs;
        // At 9 frames a second this gives a minimum of 111,111,111 ns and a maximum of three
        // intervals, 333,333,333 ns.
        gst_query_set_latency(query, TRUE, interval, interval * korvan::gst::CameraFeed::kSlots);
        return TRUE;
    }
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        std::lock_guard lock(state.feedMutex);
        // Only a recording answers a time duration; every other case goes to the base class.
        if (format != GST_FORMAT_TIME || !state.feed || state.feed->Live())
            break;
        // loop is read under the object lock because it may change while playing. A looping
        // recording answers no duration.
        GST_OBJECT_LOCK(base);
        const bool loop = state.settings.loop;
        GST_OBJECT_UNLOCK(base);
        if (loop)
            break;
        gst_query_set_duration(query, GST_FORMAT_TIME,
                               static_cast<korvan::gst::RecordingFeed*>(state.feed.get())->DurationNs());
        return TRUE;
    }
    default: break;
    }
    return GST_BASE_SRC_CLASS(gst_korvan_src_parent_class)->query(base, query);
}

gboolean Unlock(GstBaseSrc* base)
{
    SourceState& state = State(base);
    std::lock_guard lock(state.feedMutex);
    // basesrc calls this from another thread to wake a blocked Fill: a camera's Next then returns
    // Flushing, and a recording's Interrupt does nothing.
    if (state.feed)
        state.feed->Interrupt();
    return TRUE;
}

gboolean UnlockStop(GstBaseSrc* base)
{
    SourceState& state = State(base);
    std::lock_guard lock(state.feedMutex);
    // Clears the camera's flag, so after the flush Next waits for frames again.
    if (state.feed)
        state.feed->Resume();
    return TRUE;
}

// Copies packed lines into the buffer's plane, whose lines may be longer.
void CopyLines(const unsigned char* packed, size_t lineBytes, unsigned lines, GstVideoFrame& frame)
{
    auto* out = static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const size_t stride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    // A 160-pixel BGRx line is 640 bytes. With a stride of 640 the whole plane is one copy;
    // otherwise each line goes to y * stride.
    if (stride == lineBytes) {
        std::memcpy(out, packed, lineBytes * lines);
        return;
    }
    for (unsigned y = 0; y < lines; ++y)
        std::memcpy(out + y * stride, packed + y * lineBytes, lineBytes);
}

// Decodes the raw frame into the output; the library's status on failure.
unsigned DecodeInto(SourceState& state, GstVideoFrame& frame, int* resolution)
{
    _KrDev* decoder = state.decoder;
    const size_t pixels = static_cast<size_t>(state.width) * state.height;
    if (state.output == Output::Temperature) {
        // The table holds one two-byte word per pixel. ToCentikelvin then rewrites it in place
        // using this frame's resolution, before the lines are copied out.
        const unsigned status = KrLib_Decode(decoder, state.raw.data(), state.table.data(),
                                             static_cast<unsigned>(pixels * 2), 0, KR_OUTPUT_TEMP_TABLE);
        if (status != KR_STATUS_OK)
            return status;
        *resolution = KrLib_GetLastTempResolution(decoder);
        korvan::gst::ToCentikelvin(state.table.data(), pixels, *resolution);
        CopyLines(reinterpret_cast<const unsigned char*>(state.table.data()), state.width * 2u, state.height, frame);
        return KR_STATUS_OK;
    }
    const SourceSettings& s = state.applied;
    const unsigned bytes = korvan::gst::BytesPerPixel(state.format);
    const unsigned mode = korvan::gst::ImageMode(s.palette, s.gain, state.format);
    // The grey palette decodes one byte per pixel into decoded, and Gray8ToRGB spreads that into
    // the output's bytes in expanded. Other palettes decode straight into expanded.
    const bool grey = s.palette == Palette::Grey;
    unsigned char* image = grey ? state.decoded.data() : state.expanded.data();
    const size_t imageBytes = grey ? pixels : pixels * bytes;
    unsigned status = KrLib_Decode(decoder, state.raw.data(), image, static_cast<unsigned>(imageBytes), 0, mode);
    if (status != KR_STATUS_OK)
        return status;
    *resolution = KrLib_GetLastTempResolution(decoder);
    if (grey) {
        status = KrLib_Gray8ToRGB(state.decoded.data(), state.width, state.height, state.expanded.data(),
                                  static_cast<unsigned>(state.expanded.size()), state.width * bytes, bytes);
        if (status != KR_STATUS_OK)
            return status;
    }
    // Magnify3 makes lines three times as wide and three times as many: 160 by 120 BGRx gives 360
    // lines of 1920 bytes.
    if (state.magnify == 3) {
        status = KrLib_Magnify3(state.expanded.data(), state.width, state.height, state.picture.data(),
                                static_cast<unsigned>(state.picture.size()), bytes, 0);
        if (status != KR_STATUS_OK)
            return status;
        CopyLines(state.picture.data(), size_t{state.width} * 3 * bytes, state.height * 3, frame);
    } else {
        CopyLines(state.expanded.data(), size_t{state.width} * bytes, state.height, frame);
    }
    return KR_STATUS_OK;
}

// The running time at which a camera frame arrived, from its age on the monotonic clock.
GstClockTime ArrivalRunningTime(GstElement* element, uint64_t arrivedNs)
{
    GstClock* clock = gst_element_get_clock(element);
    // Without a clock there is no running time to give.
    if (clock == nullptr)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    const GstClockTime base = gst_element_get_base_time(element);
    gst_object_unref(clock);
    const uint64_t nowNs = korvan::gst::MonotonicNs();
    // The frame's age on the monotonic clock is taken off the running time: a clock reading of 10
    // s, a base time of 2 s and a frame 30 ms old give 7.97 s. A frame older than the running time
    // gets 0.
    const uint64_t age = nowNs > arrivedNs ? nowNs - arrivedNs : 0;
    if (now < base + age)
        return 0;
    return now - base - age;
}

GstFlowReturn Fill(GstPushSrc* push, GstBuffer* buffer)
{
    GstKorvanSrc* self = GST_KORVAN_SRC(push);
    SourceState& state = *self->state;
    // No feed, before start or after stop, means flushing.
    if (!state.feed)
        return GST_FLOW_FLUSHING;
    // Goes round again only when a camera frame fails to decode. Each round picks up property
    // changes first.
    for (;;) {
        if (!ApplySettings(self, state))
            return GST_FLOW_ERROR;
        FrameStamp stamp;
        std::string error;
        FeedResult result;
        // DoSeek's read-ahead is used once; its raw data is already in state.raw.
        if (state.pending) {
            state.pending = false;
            result = state.pendingResult;
            stamp = state.pendingStamp;
            error = state.pendingError;
        } else {
            result = state.feed->Next(state.raw.data(), stamp, error);
        }
        switch (result) {
        case FeedResult::Flushing: return GST_FLOW_FLUSHING;
        case FeedResult::End: return GST_FLOW_EOS;
        case FeedResult::Error:
            GST_ELEMENT_ERROR(self, RESOURCE, READ, ("%s", error.c_str()), (nullptr));
            return GST_FLOW_ERROR;
        case FeedResult::Frame: break;
        }

        if (!state.negotiated)
            return GST_FLOW_NOT_NEGOTIATED;
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &state.info, buffer, GST_MAP_WRITE)) {
            GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("cannot map the output buffer"), (nullptr));
            return GST_FLOW_ERROR;
        }
        int resolution = 0;
        const unsigned status = DecodeInto(state, frame, &resolution);
        // Unmapped before the status is checked, so no path leaves the buffer mapped.
        gst_video_frame_unmap(&frame);
        if (status != KR_STATUS_OK) {
            // FinishDecode follows every decode, failed or not. On success it waits until the
            // telemetry has been read.
            KrLib_FinishDecode(state.decoder);
            if (state.feed->Live()) {
                // A camera's odd frame (warming up, a damaged transfer) is skipped, not fatal.
                GST_WARNING_OBJECT(self, "frame %" G_GUINT64_FORMAT " not decoded: %s", stamp.number,
                                   KrLib_GetErrorMessage(status));
                continue;
            }
            GST_ELEMENT_ERROR(self, STREAM, DECODE,
                              ("cannot decode frame %" G_GUINT64_FORMAT " of the recording: %u: %s", stamp.number,
                               status, KrLib_GetErrorMessage(status)),
                              (nullptr));
            return GST_FLOW_ERROR;
        }
        // Telemetry is read from the raw frame while the decoder still holds this frame.
        korvan::gst::AttachTelemetry(buffer, stamp.number, stamp.offsetMs,
                                     KrLib_GetTelemetryData(state.decoder, state.raw.data()), state.telemetryBytes,
                                     resolution);
        KrLib_FinishDecode(state.decoder);

        // A camera frame is stamped with the running time at which it arrived. A recording's frame
        // gets its time from the first frame, with earlier loop rounds added.
        if (state.feed->Live())
            GST_BUFFER_PTS(buffer) = ArrivalRunningTime(GST_ELEMENT(self), stamp.timeNs);
        else
            GST_BUFFER_PTS(buffer) = stamp.timeNs;
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(buffer) = state.intervalNs != 0 ? state.intervalNs : GST_CLOCK_TIME_NONE;
        // The offsets carry the frame number: frame 42 gives offset 42 and offset end 43.
        GST_BUFFER_OFFSET(buffer) = stamp.number;
        GST_BUFFER_OFFSET_END(buffer) = stamp.number + 1;
        return GST_FLOW_OK;
    }
}

} // namespace

static void gst_korvan_src_class_init(GstKorvanSrcClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* push = GST_PUSH_SRC_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(korvan_src_debug, "korvansrc", 0, "thermal camera source");

    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;

    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    // idleOnly properties can change only up to READY, because start() reads device, serial,
    // location, output and magnify, and caps are sized from them. anyTime properties reach the
    // decoder through ApplySettings at the next frame.
    const auto idleOnly = static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_READY);
    const auto anyTime = static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        object, PROP_DEVICE,
        g_param_spec_string("device", "Device", "The camera's device file (e.g. /dev/video0); none: the first camera",
                            "", idleOnly));
    g_object_class_install_property(
        object, PROP_SERIAL,
        g_param_spec_string("serial", "Serial", "The camera's serial as the tools print it (XXXX-XXXX-XXXX-XXXX)", "",
                            idleOnly));
    g_object_class_install_property(
        object, PROP_LOCATION,
        g_param_spec_string("location", "Location", "A recording (.kri) to play instead of a camera", "", idleOnly));
    g_object_class_install_property(
        object, PROP_LOOP,
        g_param_spec_boolean("loop", "Loop", "Play the recording again from the start at its end", FALSE, anyTime));
    g_object_class_install_property(
        object, PROP_OUTPUT,
        g_param_spec_enum("output", "Output", "Temperatures (exact) or the coloured image", OutputType(),
                          static_cast<gint>(Output::Temperature), idleOnly));
    g_object_class_install_property(object, PROP_PALETTE,
                                    g_param_spec_enum("palette", "Palette", "Colours of the image output",
                                                      PaletteType(), static_cast<gint>(Palette::Iron), anyTime));
    g_object_class_install_property(
        object, PROP_GAIN,
        g_param_spec_enum("gain", "Gain", "How temperatures map to colours in the image output", GainType(),
                          static_cast<gint>(Gain::Histogram), anyTime));
    g_object_class_install_property(
        object, PROP_LOW,
        g_param_spec_string("low", "Low", "Bottom of the manual gain range (30C, 303.15K, 86F; empty: the model's)",
                            "", anyTime));
    g_object_class_install_property(
        object, PROP_HIGH,
        g_param_spec_string("high", "High", "Top of the manual gain range (unit as for low; empty: the model's)", "",
                            anyTime));
    g_object_class_install_property(
        object, PROP_EMISSIVITY,
        g_param_spec_double("emissivity", "Emissivity", "Emissivity of the scene", 0.01, 1.0, 1.0, anyTime));
    g_object_class_install_property(
        object, PROP_REFLECTED,
        g_param_spec_string("reflected-temperature", "Reflected temperature",
                            "Reflected apparent temperature (unit as for low)", "293.15K", anyTime));
    // SetProperty also sets noiseFilterSet, so an explicit TRUE differs from this untouched
    // default.
    g_object_class_install_property(
        object, PROP_NOISE_FILTER,
        g_param_spec_boolean("noise-filter", "Noise filter", "Noise filter (unset: the camera model's default)", TRUE,
                             anyTime));
    g_object_class_install_property(
        object, PROP_UNDISTORTION,
        g_param_spec_boolean("undistortion", "Undistortion",
                             "Lens-distortion correction (unset: the camera model's default)", FALSE, anyTime));
    g_object_class_install_property(
        object, PROP_MAGNIFY,
        g_param_spec_enum("magnify", "Magnify", "Scale of the image output (temperatures keep the sensor's size)",
                          MagnifyType(), 1, idleOnly));

    gst_element_class_set_static_metadata(element, "Thermal camera source", "Source/Video",
                                          "Frames of a USB thermal camera or a recording, as temperatures or images",
                                          "libkorvan");
    gst_element_class_add_static_pad_template(element, &srcTemplate);

    // basesrc calls start before get_caps and set_caps, and fill runs only between start and stop.
    base->start = Start;
    base->stop = Stop;
    base->get_caps = GetCaps;
    base->set_caps = SetCaps;
    base->is_seekable = IsSeekable;
    base->do_seek = DoSeek;
    base->query = Query;
    base->unlock = Unlock;
    base->unlock_stop = UnlockStop;
    push->fill = Fill;
}

static void gst_korvan_src_init(GstKorvanSrc* self)
{
    // Freed in Finalize.
    self->state = new SourceState();
    // Time format, so segments and seeks arrive in nanoseconds, the unit RecordingFeed::Seek
    // takes.
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE); // until location names a recording
}
