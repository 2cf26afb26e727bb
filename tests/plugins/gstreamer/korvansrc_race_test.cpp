// korvansrc started, stopped and seeked from two threads at once: every run ends with the pipeline
// stopped, no crash, no hang, no error and no camera left open. (An unplug while streaming is tested
// by test_korvansrc.py, in the normal and the AddressSanitizer builds.)
#include "double/camera_double.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

// GStreamer keeps its registry, types and thread pools for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\n";
}

// GStreamer is not instrumented: its reference counts and the frees that follow them are atomics the
// thread sanitizer cannot see. A report with a GStreamer frame on either side is left out; races
// between the library's threads and the element's own locks with no GStreamer frame are still seen.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libgstreamer-1.0.so\n";
}

namespace {

using korvan::testing::CameraDouble;

class KorvanSrcRace : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("GST_REGISTRY", KORVAN_GST_REGISTRY, 1);
        gst_init(nullptr, nullptr);
        GError* error = nullptr;
        GstPlugin* plugin = gst_plugin_load_file(KORVAN_GST_PLUGIN, &error);
        ASSERT_NE(plugin, nullptr) << (error ? error->message : "");
        gst_object_unref(plugin);
    }

    static GstElement* Launch(const std::string& description)
    {
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        EXPECT_EQ(error, nullptr) << error->message;
        return pipeline;
    }

    // Sets NULL and waits for it; false when the pipeline does not get there.
    static bool Stop(GstElement* pipeline)
    {
        return gst_element_set_state(pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_SUCCESS;
    }

    // The text of the first error on the bus within `timeout`, or "" when none came.
    static std::string WaitForError(GstElement* pipeline, GstClockTime timeout)
    {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, timeout, GST_MESSAGE_ERROR);
        std::string text;
        if (message != nullptr) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            text = error->message;
            g_error_free(error);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        return text;
    }

    korvan::test::TempDir dir_;
};

// Seeks from one thread while another starts and stops the pipeline, playing and paused.
TEST_F(KorvanSrcRace, RecordingSurvivesSeeksDuringStartAndStop)
{
    const std::string recording = dir_.Path("race.kri");
    korvan::test::ToolProcess sim(KORVAN_KORVANSIM_BINARY, {"--model=2303", "--frames=60", recording});
    ASSERT_EQ(sim.Wait().exitCode, 0);

    GstElement* pipeline = Launch("korvansrc location=" + recording + " loop=true ! fakesink sync=false");
    std::atomic<bool> done{false};
    std::thread seeker([&] {
        std::mt19937 random(7);
        while (!done.load()) {
            const gint64 position = static_cast<gint64>(random() % 7000) * GST_MSECOND;
            gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, position);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 3));
        }
    });
    const GstState states[] = {GST_STATE_PLAYING, GST_STATE_PAUSED, GST_STATE_READY, GST_STATE_PLAYING,
                               GST_STATE_NULL};
    for (int round = 0; round < 12; ++round) {
        for (GstState state : states) {
            gst_element_set_state(pipeline, state);
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
        }
    }
    done.store(true);
    seeker.join();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    EXPECT_NE(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_FAILURE);
    EXPECT_EQ(WaitForError(pipeline, 0), "");
    EXPECT_TRUE(Stop(pipeline));
    gst_object_unref(pipeline);
}

// A live camera started and stopped over and over while another thread asks it to seek (which it
// refuses) and for its latency.
TEST_F(KorvanSrcRace, CameraStartsAndStopsWhileAskedToSeek)
{
    ASSERT_TRUE(CameraDouble::Loaded());
    CameraDouble::Configure("camera=0 product=0x2303 frame_us=5000");
    GstElement* pipeline = Launch("korvansrc output=image ! fakesink sync=false");
    std::atomic<bool> done{false};
    std::thread asker([&] {
        while (!done.load()) {
            gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SECOND);
            GstQuery* latency = gst_query_new_latency();
            gst_element_query(pipeline, latency);
            gst_query_unref(latency);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < 10; ++round) {
        ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (round % 5)));
        ASSERT_TRUE(Stop(pipeline)) << "round " << round;
    }
    done.store(true);
    asker.join();
    EXPECT_EQ(WaitForError(pipeline, 0), "");
    gst_object_unref(pipeline);
    EXPECT_EQ(CameraDouble::Status(0).openFds, 0u); // every start's camera was released
}

} // namespace
