// Decoder handles: they decode as their source does, carry its settings, keep frame state of their
// own, decode on threads of their own, refuse what only a device does, and outlive their source.
#include "file/recording_fixture.h"
#include "scene_simulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using korvan::test::HandlePtr;
using korvan::test::TempDir;

constexpr uint16_t kTypeBUndistorted = 0x2303; // 160 x 120, undistortion on by default
constexpr uint16_t kTypeD = 0x2320;            // reference strip in use
constexpr unsigned kFrames = 12; // enough for the type D reference averages (ten frames) to fill and slide
constexpr unsigned kImageMode = KR_OUTPUT_IRON_RGB32 + KR_GAIN_HISTOGRAM; // 31

// A recording of simulated frames of the product, as its camera sends them; made once per product
// and run, in a directory removed at exit.
std::string SimulatedRecording(uint16_t productId)
{
    // The directory and the cache are static, so each product is simulated and written once per
    // run, and the paths they hand out stay valid until exit.
    static TempDir dir;
    static std::map<uint16_t, std::string> made;
    // A second request for the same product returns the cached path.
    if (auto found = made.find(productId); found != made.end())
        return found->second;
    korvan::sim::SimOptions simOptions;
    simOptions.productId = productId;
    // The fixed seed makes every run produce the same frames.
    simOptions.seed = 7;
    korvan::sim::SceneSimulator simulator(simOptions);
    korvan::test::RecordingOptions options;
    options.productId = productId;
    std::vector<korvan::test::RecordStamp> records;
    // Each frame's raw bytes go into the recording, stamped with the simulator's time offset and a
    // 1-based frame number.
    for (unsigned i = 0; i < kFrames; ++i) {
        korvan::sim::SimFrame frame;
        EXPECT_TRUE(simulator.Next(frame));
        options.frames.push_back(frame.raw);
        records.push_back({frame.timeOffsetMs, i + 1});
    }
    // The file name carries the product ID in decimal, so each product gets its own file.
    const std::string path = dir.Path("scene-" + std::to_string(productId) + ".kri");
    korvan::test::WriteRecording(path, records, options);
    made[productId] = path;
    return path;
}

// Callers check the returned handle with ASSERT_TRUE before using it.
HandlePtr OpenPassive(const std::string& path)
{
    _KrDev* handle = nullptr;
    EXPECT_EQ(KrLib_FileReadPassiveSetup(&handle, path.c_str()), KR_STATUS_OK);
    return HandlePtr(handle);
}

// The created decoder is owned by the returned HandlePtr.
HandlePtr MakeDecoder(_KrDev* source)
{
    _KrDev* decoder = nullptr;
    EXPECT_EQ(KrLib_DecoderCreate(source, &decoder), KR_STATUS_OK);
    return HandlePtr(decoder);
}

// Every frame of a passive recording, read once.
std::vector<std::vector<unsigned char>> ReadAll(_KrDev* source)
{
    std::vector<std::vector<unsigned char>> frames;
    // Capture is started on the passive source before its frames are read.
    EXPECT_EQ(KrLib_CaptureStart(source), KR_STATUS_OK);
    // One buffer is reused; push_back copies it, so each stored frame is separate.
    std::vector<unsigned char> frame(source->frameBytes);
    for (unsigned i = 0; i < kFrames; ++i) {
        EXPECT_EQ(KrLib_FileReadPassiveNext(source, frame.data(), source->frameBytes), KR_STATUS_OK);
        frames.push_back(frame);
    }
    // After exactly kFrames reads, the EOF flag is expected to still read 0.
    EXPECT_EQ(KrLib_GetFileReadEOF(source), 0u);
    return frames;
}

// What one frame decodes to: the mode 31 image, then the temperature table.
std::vector<unsigned char> DecodeBoth(_KrDev* handle, std::vector<unsigned char>& raw)
{
    // The image buffer holds four bytes per pixel for the 32-bit RGB mode.
    std::vector<unsigned char> image(size_t{4} * handle->pixelCount);
    std::vector<unsigned char> table(handle->imageBytes);
    const auto imageSize = static_cast<unsigned>(image.size());
    // The image and the table are decoded from the same raw frame before a single FinishDecode,
    // which ends the frame.
    EXPECT_EQ(KrLib_Decode(handle, raw.data(), image.data(), imageSize, 0, kImageMode), KR_STATUS_OK);
    EXPECT_EQ(KrLib_Decode(handle, raw.data(), table.data(), handle->imageBytes, 0, KR_OUTPUT_TEMP_TABLE),
              KR_STATUS_OK);
    EXPECT_EQ(KrLib_FinishDecode(handle), KR_STATUS_OK);
    // The table is appended so that one comparison covers both outputs.
    image.insert(image.end(), table.begin(), table.end());
    return image;
}

// One decoder decodes every frame in order to get the expected output; two more decoders then each
// take the even or the odd frames on a thread of their own, and every frame must match byte for
// byte.
TEST(Decoder, TwoDecodersOnAlternateFramesOnTwoThreadsMatchOneDecoder)
{
    HandlePtr source = OpenPassive(SimulatedRecording(kTypeBUndistorted));
    ASSERT_TRUE(source);
    // The settings are made on the source before any decoder is made, so every decoder carries
    // them.
    KrLib_SetNoiseFilter(source.get(), 1);
    KrLib_SetUndistortion(source.get(), 1);
    std::vector<std::vector<unsigned char>> frames = ReadAll(source.get());

    HandlePtr single = MakeDecoder(source.get());
    std::vector<std::vector<unsigned char>> expected;
    for (auto& frame : frames)
        expected.push_back(DecodeBoth(single.get(), frame));

    // Sized in advance, so the two threads write to different elements and the vector is never
    // resized.
    std::vector<std::vector<unsigned char>> decoded(frames.size());
    std::vector<std::thread> threads;
    for (unsigned parity = 0; parity < 2; ++parity) {
        // Each decoder is made on the main thread and moved into its lambda, so each thread owns
        // one; parity picks even or odd frames.
        threads.emplace_back([&, parity, decoder = MakeDecoder(source.get())]() mutable {
            for (size_t i = parity; i < frames.size(); i += 2)
                decoded[i] = DecodeBoth(decoder.get(), frames[i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(decoded[i], expected[i]) << "frame " << i;
}

// The type D converter remembers earlier frames (reference averages, the hold after an FFC): a
// decoder made before the first frame follows the same history as its source.
TEST(Decoder, DecodesATypeDRecordingFrameByFrameAsItsSource)
{
    // The decoder is made before any frame is read or decoded; source and decoder then decode each
    // frame in turn, so both see the same history.
    HandlePtr source = OpenPassive(SimulatedRecording(kTypeD));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->converterKind, KrConverterKind::TypeD);
    HandlePtr decoder = MakeDecoder(source.get());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(KrLib_GetRefTempRegion(decoder.get()), KrLib_GetRefTempRegion(source.get()));
    std::vector<std::vector<unsigned char>> frames = ReadAll(source.get());
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto fromSource = DecodeBoth(source.get(), frames[i]);
        EXPECT_EQ(DecodeBoth(decoder.get(), frames[i]), fromSource) << "frame " << i;
        // The last temperature resolution must also agree after each frame.
        EXPECT_EQ(KrLib_GetLastTempResolution(decoder.get()), KrLib_GetLastTempResolution(source.get()));
    }
}

// A setting changed on the source reaches a decoder made afterwards, and not one made before.
struct SettingCase {
    const char* name;
    // Applies the setting to the handle passed in.
    std::function<void(_KrDev*)> change;
};

// Lets the test framework print a case by its name.
std::ostream& operator<<(std::ostream& out, const SettingCase& c)
{
    return out << c.name;
}

// Each change must alter the decoded output of the chosen frame, because the test expects the
// decoder made earlier to differ.
const SettingCase kSettingCases[] = {
    {"NoiseFilterOff", [](_KrDev* h) { KrLib_SetNoiseFilter(h, 0); }},
    {"NoiseFilterThreshold", [](_KrDev* h) { KrLib_SetNoiseFilterThreshold(h, 3); }},
    {"UndistortionOff", [](_KrDev* h) { KrLib_SetUndistortion(h, 0); }},
    {"UpsideDown", [](_KrDev* h) { KrLib_SetUpsideDown(h, 1); }},
    {"RgbOrder", [](_KrDev* h) { KrLib_SetRGBOrder(h, 0); }},
    {"AgcRange", [](_KrDev* h) { KrLib_SetAGCRange(h, 29500, 30500); }},
    {"RoiMask",
     [](_KrDev* h) {
         // The mask keeps the first third of the pixels and drops the rest.
         std::vector<unsigned> mask(h->pixelCount, 0);
         std::fill(mask.begin(), mask.begin() + h->pixelCount / 3, 1u);
         ASSERT_EQ(KrLib_SetAGCROIMask(h, mask.data()), KR_STATUS_OK);
     }},
    {"SubtractionTable",
     [](_KrDev* h) {
         std::vector<unsigned char> table(h->imageBytes, 0x71);
         // Subtraction is switched on before the table is stored; switching it off would discard
         // the table.
         KrLib_SetSubtractionTemp(h, 1);
         ASSERT_EQ(KrLib_SetSubtractionTempTable(h, table.data(), h->imageBytes), KR_STATUS_OK);
     }},
    {"ReflectionData",
     [](_KrDev* h) {
         // The block size comes from the handle; the eight header bytes are copied in as given,
         // and from index 8 every other byte gets i % 97, while the bytes between stay 0.
         std::vector<unsigned char> block(KrLib_Priv_GetReflectCorrFmtSize(h), 0);
         const unsigned char head[8] = {'K', 'R', 'R', 'C', 0, 0, 0x03, 0x23};
         std::copy(std::begin(head), std::end(head), block.begin());
         for (size_t i = 8; i < block.size(); i += 2)
             block[i] = static_cast<unsigned char>(i % 97);
         ASSERT_EQ(KrLib_SetReflectCorrData(h, block.data(), static_cast<unsigned>(block.size())), KR_STATUS_OK);
     }},
    {"Emissivity", [](_KrDev* h) { ASSERT_EQ(KrLib_SetEmissivity(h, 0.8), KR_STATUS_OK); }},
    {"Calibration", [](_KrDev* h) { ASSERT_EQ(KrLib_SetCalibration(h, 1.02, -1.5), KR_STATUS_OK); }},
    {"Isotherm",
     [](_KrDev* h) { ASSERT_EQ(KrLib_SetIsotherm(h, 1, 1, 290.0, 310.0, 0x00FF00), KR_STATUS_OK); }},
};

class DecoderSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(DecoderSettings, ADecoderMadeAfterAChangeCarriesIt)
{
    HandlePtr source = OpenPassive(SimulatedRecording(kTypeBUndistorted));
    ASSERT_TRUE(source);
    // Frame kFrames / 2, index 6 of 0 to 11, is the one decoded.
    std::vector<unsigned char> frame = ReadAll(source.get()).at(kFrames / 2);
    HandlePtr before = MakeDecoder(source.get());
    GetParam().change(source.get());
    HandlePtr after = MakeDecoder(source.get());

    const auto expected = DecodeBoth(source.get(), frame);
    EXPECT_EQ(DecodeBoth(after.get(), frame), expected);
    // A difference is required, so a setting that did not affect the output would fail here.
    EXPECT_NE(DecodeBoth(before.get(), frame), expected) << "the change must show in the output";
    // A decoder of a decoder carries it too.
    HandlePtr second = MakeDecoder(after.get());
    EXPECT_EQ(DecodeBoth(second.get(), frame), expected);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Settings, DecoderSettings, ::testing::ValuesIn(kSettingCases),
                         [](const ::testing::TestParamInfo<SettingCase>& info) { return info.param.name; });

// What only a camera, a player or a recorder does answers 22 on a decoder and changes nothing.
struct DeviceCall {
    const char* name;
    // The call receives the test's directory, so the file calls point inside it.
    std::function<unsigned(_KrDev*, const TempDir&)> call;
};

std::ostream& operator<<(std::ostream& out, const DeviceCall& c)
{
    return out << c.name;
}

// Does nothing; the capture setup that receives it is expected to be refused.
void OnFrame(_KrDev*, unsigned char*, unsigned int, void*) {}

const DeviceCall kDeviceCalls[] = {
    {"CaptureSetup", [](_KrDev* h, const TempDir&) { return KrLib_CaptureSetup(h, 0, OnFrame, nullptr); }},
    {"CaptureStart", [](_KrDev* h, const TempDir&) { return KrLib_CaptureStart(h); }},
    {"CaptureStop", [](_KrDev* h, const TempDir&) { return KrLib_CaptureStop(h); }},
    {"FileWriteSetup",
     [](_KrDev* h, const TempDir& dir) { return KrLib_FileWriteSetup(h, dir.Path("out.kri").c_str()); }},
    {"FileWritePassiveSetup",
     [](_KrDev* h, const TempDir& dir) { return KrLib_FileWritePassiveSetup(h, dir.Path("out.kri").c_str(), 9, 1); }},
    {"FileWriteStart", [](_KrDev* h, const TempDir&) { return KrLib_FileWriteStart(h); }},
    {"FileWritePassiveAdd",
     [](_KrDev* h, const TempDir&) {
         std::vector<unsigned char> frame(h->frameBytes);
         return KrLib_FileWritePassiveAdd(h, frame.data(), h->frameBytes);
     }},
    {"FileWriteStop", [](_KrDev* h, const TempDir&) { return KrLib_FileWriteStop(h); }},
    {"FileReadPassiveNext",
     [](_KrDev* h, const TempDir&) {
         std::vector<unsigned char> frame(h->frameBytes);
         return KrLib_FileReadPassiveNext(h, frame.data(), h->frameBytes);
     }},
    {"FileReadSeek", [](_KrDev* h, const TempDir&) { return KrLib_FileReadSeek(h, 0); }},
    {"FileTimeBasedAGCSetup", [](_KrDev* h, const TempDir&) { return KrLib_FileTimeBasedAGCSetup(h, 1, 1, 0, ~0ull); }},
    {"CommandGet",
     [](_KrDev* h, const TempDir&) {
         unsigned short values[2] = {};
         return KrLib_CommandGet(h, 0x0200, 0x48, values, 2);
     }},
    {"CommandSet",
     [](_KrDev* h, const TempDir&) {
         const unsigned short values[2] = {};
         return KrLib_CommandSet(h, 0x0200, 0x48, values, 2);
     }},
    {"CommandRun", [](_KrDev* h, const TempDir&) { return KrLib_CommandRun(h, 0x0200, 0x48); }},
    {"EnableHighGainMode", [](_KrDev* h, const TempDir&) { return KrLib_EnableHighGainMode(h); }},
    {"SetConfig", [](_KrDev* h, const TempDir&) { return KrLib_SetConfig(h, 1); }},
    {"GetConfig",
     [](_KrDev* h, const TempDir&) {
         unsigned short config = 0;
         return KrLib_GetConfig(h, &config);
     }},
    {"GetActive",
     [](_KrDev* h, const TempDir&) {
         unsigned int active = 0;
         return KrLib_GetActive(h, &active);
     }},
    {"Reconnect", [](_KrDev* h, const TempDir&) { return KrLib_Reconnect(h); }},
};

class DecoderDeviceCalls : public ::testing::TestWithParam<DeviceCall> {};

TEST_P(DecoderDeviceCalls, AnswerInvalidStateAndChangeNothing)
{
    // A fresh directory, so the check that out.kri is absent tests only this call.
    TempDir dir;
    HandlePtr source = OpenPassive(SimulatedRecording(kTypeBUndistorted));
    ASSERT_TRUE(source);
    std::vector<unsigned char> frame = ReadAll(source.get()).at(3);
    HandlePtr decoder = MakeDecoder(source.get());
    // The output before the call, to show the call changed nothing.
    const auto expected = DecodeBoth(decoder.get(), frame);

    // The call must be refused, leave no host error, write no file, leave decoding and the frame
    // count unchanged, and leave the source able to seek.
    EXPECT_EQ(GetParam().call(decoder.get(), dir), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(KrLib_GetHostError(decoder.get()), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.kri")));
    EXPECT_EQ(DecodeBoth(decoder.get(), frame), expected);
    EXPECT_EQ(KrLib_GetFileFrames(decoder.get()), 0u);
    // The source plays on untouched.
    EXPECT_EQ(KrLib_FileReadSeek(source.get(), 0), KR_STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(Calls, DecoderDeviceCalls, ::testing::ValuesIn(kDeviceCalls),
                         [](const ::testing::TestParamInfo<DeviceCall>& info) { return info.param.name; });

TEST(Decoder, AnswersForNullPointersAndASourceNotReady)
{
    // A non-null value, so the test can see that a failed create writes nullptr into it.
    _KrDev* decoder = reinterpret_cast<_KrDev*>(1);
    EXPECT_EQ(KrLib_DecoderCreate(nullptr, &decoder), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(decoder, nullptr);
    HandlePtr model = korvan::test::MakeReadyHandle(kTypeBUndistorted);
    EXPECT_EQ(KrLib_DecoderCreate(model.get(), nullptr), KR_STATUS_NULL_POINTER);
    // The option builds a handle that is not ready.
    HandlePtr notReady = korvan::test::MakeReadyHandle(kTypeBUndistorted, {.ready = false});
    EXPECT_EQ(KrLib_DecoderCreate(notReady.get(), &decoder), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(decoder, nullptr);
    HandlePtr unconnected;
    {
        // The handle is handed to the HandlePtr at once inside its own scope.
        _KrDev* created = nullptr;
        ASSERT_EQ(KrLib_CreateWithoutConnect(&created), KR_STATUS_OK);
        unconnected.reset(created);
    }
    EXPECT_EQ(KrLib_DecoderCreate(unconnected.get(), &decoder), KR_STATUS_DEVICE_NOT_READY);
}

// Released in either order, each handle keeps working without the other (AddressSanitizer judges).
class DecoderRelease : public ::testing::TestWithParam<bool> {};

// Both handles decode a frame; one is then released, and the other must still decode and answer
// (the decoder its product ID, the source a seek).
TEST_P(DecoderRelease, EitherHandleOutlivesTheOther)
{
    const bool sourceFirst = GetParam();
    HandlePtr source = OpenPassive(SimulatedRecording(kTypeD));
    ASSERT_TRUE(source);
    std::vector<std::vector<unsigned char>> frames = ReadAll(source.get());
    HandlePtr decoder = MakeDecoder(source.get());
    ASSERT_TRUE(decoder);
    // A setting is changed on the decoder alone before either handle is released.
    KrLib_SetUndistortion(decoder.get(), 1);
    DecodeBoth(decoder.get(), frames[0]);
    DecodeBoth(source.get(), frames[0]);
    if (sourceFirst) {
        source.reset();
        DecodeBoth(decoder.get(), frames[1]);
        EXPECT_EQ(KrLib_GetProductID(decoder.get()), kTypeD);
    } else {
        decoder.reset();
        DecodeBoth(source.get(), frames[1]);
        EXPECT_EQ(KrLib_FileReadSeek(source.get(), 0), KR_STATUS_OK);
    }
}

// false and true run the two orders, named after which handle is released first.
INSTANTIATE_TEST_SUITE_P(Orders, DecoderRelease, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SourceFirst" : "DecoderFirst";
                         });

} // namespace
