// Simulated cameras: raw frames exactly as each camera model sends them, with the ground truth
// behind every pixel.
#include "scene_simulator.h"

#include "camera_timeline.h"
#include "converter_inverse.h"
#include "scene.h"
#include "telemetry_writer.h"

#include <algorithm>
#include <cmath>

namespace korvan::sim {
namespace {

constexpr uint16_t kReferenceStripModel = 0x2320;
// Every reference-strip pixel takes this truth, and its word is written straight into the image
// rather than found by inversion.
constexpr double kReferenceSourceKelvin = 335.75; // seen in the strip; puts the strip offset near zero
// Stored in each of the kReferenceSensorWords words of the second extra line. 2048 is 0x0800, so
// each word goes out as the bytes 0x00 then 0x08.
constexpr uint16_t kReferenceSensorWord = 2048;    // the camera's own reading of that source
constexpr unsigned kReferenceSensorWords = 3;
// The cameras' normal rate, 259/30 frames per second.
constexpr uint32_t kFrameRateNumerator = 259;
constexpr uint32_t kFrameRateDenominator = 30;

} // namespace

// Members are initialised in declaration order. inverse must stay above dev, width and height, and
// width and height must stay above imageBytes and scene, or those initialisers would read values
// not yet set.
struct SceneSimulator::Impl {
    explicit Impl(const SimOptions& o)
        : options(o),
          inverse(o.productId, o.referenceCorrection),
          dev(inverse.handle()),
          width(inverse.width()),
          height(inverse.height()),
          imageBytes(width * height * 2u),
          revision(KrLib_GetSupportedTelemetryDataRevision(dev)),
          scene(o.seed, width, height),
          timeline(o.startTimeMs, kFrameRateNumerator, kFrameRateDenominator)
    {
        // Only the type D converter reads the reference strip, and only it has one.
        referenceColumns = KrLib_GetRefTempRegion(dev);
    }

    int Resolution() const
    {
        // Only a revision-14 model with a handle uses the option; every other case uses 100 word
        // units per kelvin. So 300 K becomes a target of 30000, or 3000 at resolution 10.
        return dev && revision == 14 ? options.resolution : 100;
    }

    void WriteTelemetry(SimFrame& frame, const CameraState& state, FrameFault fault)
    {
        // The telemetry block begins right after the image words, width * height * 2 bytes into
        // the frame.
        TelemetryWriter telemetry(frame.raw.data() + imageBytes);
        // WrongRevision stamps one above the supported revision; every other call stamps the
        // supported one.
        telemetry.setRevision(fault == FrameFault::WrongRevision ? static_cast<uint8_t>(revision + 1) : revision);
        telemetry.setTime(state.time);
        telemetry.setFfcState(state.ffcState);
        telemetry.setFpaTemp(state.fpaTemp);
        telemetry.setHousingTemp(state.housingTemp);
        telemetry.setFpaTempAtFfc(state.fpaTempAtFfc);
        telemetry.setTimeAtFfc(state.timeAtFfc);
        telemetry.setHousingTempAtFfc(state.housingTempAtFfc);
        if (revision == 14)
            telemetry.setHighResolution(options.resolution != 10);
        if (referenceColumns > 0) {
            // The reference sensor's words sit in the second extra line, low byte first.
            unsigned char* sensor = frame.raw.data() + imageBytes + width * 2;
            for (unsigned i = 0; i < kReferenceSensorWords; ++i) {
                sensor[2 * i] = static_cast<unsigned char>(kReferenceSensorWord & 0xFF);
                sensor[2 * i + 1] = static_cast<unsigned char>(kReferenceSensorWord >> 8);
            }
        }
    }

    bool Make(SimFrame& frame, FrameFault fault)
    {
        const double resolution = Resolution();
        const CameraState state = timeline.StateOfFrame(frameIndex);

        frame.index = frameIndex;
        frame.timeMs = state.time;
        frame.timeOffsetMs = state.time - options.startTimeMs;
        frame.ffcState = state.ffcState;
        // assign zeroes the whole buffer, clearing the image and extra lines left over from the
        // previous frame.
        frame.raw.assign(inverse.frameBytes(), 0);
        frame.truth.resize(static_cast<size_t>(width) * height);
        // Telemetry is first written without any fault so that Invert and CircumferenceOffsets
        // work against sound telemetry; a requested fault is stamped only afterwards.
        WriteTelemetry(frame, state, FrameFault::None);

        targets.resize(frame.truth.size());
        for (unsigned y = 0; y < height; ++y) {
            for (unsigned x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                const bool strip = x < referenceColumns;
                frame.truth[i] = strip ? kReferenceSourceKelvin : scene.Temperature(x, y, frameIndex);
                targets[i] = frame.truth[i] * resolution;
                if (strip) {
                    // Strip words skip the inversion. 335.75 K gives 33575 at resolution 100; at
                    // resolution 10 it gives 3357.5, which lround takes to 3358. They are stored
                    // high byte first, and Invert keeps these first referenceColumns columns as
                    // they are.
                    const uint16_t word = static_cast<uint16_t>(std::lround(targets[i]));
                    frame.raw[2 * i] = static_cast<unsigned char>(word >> 8);
                    frame.raw[2 * i + 1] = static_cast<unsigned char>(word);
                }
            }
        }

        // Make returns Invert's result, and the offsets are applied only when it succeeded.
        bool ok = inverse.Invert(frame.raw, referenceColumns, targets);
        // Lens fall-off: the counts arrive short by what circumference correction will add back.
        if (ok && inverse.CircumferenceOffsets(frame.raw, offsets)) {
            for (size_t i = 0; i < offsets.size(); ++i) {
                const uint16_t word = static_cast<uint16_t>((frame.raw[2 * i] << 8) | frame.raw[2 * i + 1]);
                // Each count drops by its offset, floored at zero: 1000 with offset 30 becomes
                // 970, and 20 with offset 30 becomes 0.
                const uint16_t fallen = static_cast<uint16_t>(word > offsets[i] ? word - offsets[i] : 0);
                frame.raw[2 * i] = static_cast<unsigned char>(fallen >> 8);
                frame.raw[2 * i + 1] = static_cast<unsigned char>(fallen);
            }
        }
        if (fault != FrameFault::None) {
            WriteTelemetry(frame, state, fault);
            // NoFfcYet keeps the supported revision, then clears the time of the last FFC to zero.
            if (fault == FrameFault::NoFfcYet)
                TelemetryWriter(frame.raw.data() + imageBytes).setTimeAtFfc(0);
        }
        // The index advances even when inversion fails, so each call moves the scene and the
        // timeline on by one frame.
        ++frameIndex;
        return ok;
    }

    SimOptions options;
    ConverterInverse inverse;
    _KrDev* dev;
    unsigned width;
    unsigned height;
    unsigned imageBytes;
    uint8_t revision;
    Scene scene;
    CameraTimeline timeline;
    unsigned referenceColumns = 0;
    uint32_t frameIndex = 0;
    std::vector<double> targets;
    std::vector<uint16_t> offsets;
};

SceneSimulator::SceneSimulator(const SimOptions& options) : impl_(std::make_unique<Impl>(options)) {}
SceneSimulator::~SceneSimulator() = default;

unsigned SceneSimulator::width() const { return impl_->width; }
unsigned SceneSimulator::height() const { return impl_->height; }
unsigned SceneSimulator::extraLines() const { return KrLib_GetFooterLines(impl_->dev); }
unsigned SceneSimulator::frameBytes() const { return impl_->inverse.frameBytes(); }
uint8_t SceneSimulator::telemetryRevision() const { return impl_->revision; }
unsigned SceneSimulator::referenceColumns() const { return impl_->referenceColumns; }
uint32_t SceneSimulator::frameRateNumerator() const { return kFrameRateNumerator; }
uint32_t SceneSimulator::frameRateDenominator() const { return kFrameRateDenominator; }
int SceneSimulator::resolution() const { return impl_->Resolution(); }

bool SceneSimulator::Next(SimFrame& frame, FrameFault fault)
{
    // Without a handle the frame is left as passed in and the frame index does not advance.
    if (!impl_->dev)
        return false;
    return impl_->Make(frame, fault);
}

} // namespace korvan::sim
