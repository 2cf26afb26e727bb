// A handle for a model without a camera, through the public interface alone: its identity and
// geometry, and a recording of made frames stamped by the caller, read back by the player.
#include "support/frame_builder.h"
#include "support/temp_dir.h"

#include "korvan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Deleter for the Handle alias, so each handle made by the tests below is passed to KrLib_Release
// when its owner goes out of scope, including on an early ASSERT return.
struct Released {
    void operator()(_KrDev* handle) const { KrLib_Release(handle); }
};
using Handle = std::unique_ptr<_KrDev, Released>;

// Uses EXPECT rather than ASSERT so it can still return, possibly holding null on failure; callers
// check with ASSERT_TRUE before using the handle.
Handle ForModel(unsigned short productId, const unsigned short* serial = nullptr, unsigned referenceStrip = 1)
{
    _KrDev* handle = nullptr;
    EXPECT_EQ(KrLib_CreateForModel(productId, serial, referenceStrip, &handle), KR_STATUS_OK);
    return Handle(handle);
}

TEST(ModelHandle, HasTheModelsIdentityAndGeometryAndIsReady)
{
    struct Case {
        unsigned short productId;
        unsigned referenceStrip;
        unsigned width, height, referenceColumns;
    };
    // Each case pairs a product id and reference-strip flag with the geometry it must report; the
    // last two differ only in the flag, and clearing it drops the reference columns from 20 to 0.
    const Case cases[] = {{0x2300, 1, 80, 60, 0}, {0x2302, 1, 160, 120, 0}, {0x2320, 1, 80, 60, 20},
                          {0x2320, 0, 80, 60, 0}};
    // The trailing zero words leave only the first two to form the number, giving 0x56781234
    // below.
    const unsigned short serial[4] = {0x1234, 0x5678, 0, 0};
    for (const Case& c : cases) {
        Handle handle = ForModel(c.productId, serial, c.referenceStrip);
        ASSERT_TRUE(handle);
        EXPECT_NE(KrLib_GetVendorID(handle.get()), 0); // the maker's, a build setting
        EXPECT_EQ(KrLib_GetProductID(handle.get()), c.productId);
        EXPECT_EQ(KrLib_GetFirmwareVersion(handle.get()), KrLib_GetSupportedFWVersion());
        // The words combine with the first one lowest: 0x1234 and 0x5678 read back as 0x56781234.
        EXPECT_EQ(KrLib_GetSerialNumberAsUINT64(handle.get()), 0x56781234ull);
        EXPECT_EQ(KrLib_GetFrameWidth(handle.get()), c.width);
        EXPECT_EQ(KrLib_GetFrameHeight(handle.get()), c.height);
        EXPECT_EQ(KrLib_GetRefTempRegion(handle.get()), c.referenceColumns);
        EXPECT_EQ(KrLib_IsRealDevice(handle.get()), 0u);
    }
    int marker = 0;
    // Points at a local so the pointer is a known non-null value; comparing it afterwards proves
    // the failed call did not write to it.
    _KrDev* handle = reinterpret_cast<_KrDev*>(&marker); // left alone on failure
    EXPECT_EQ(KrLib_CreateForModel(0x2400, nullptr, 1, &handle), KR_STATUS_DEVICE_UNSUPPORTED);
    EXPECT_EQ(handle, reinterpret_cast<_KrDev*>(&marker));
    // A null out-pointer is refused with its own status rather than a product check.
    EXPECT_EQ(KrLib_CreateForModel(0x2301, nullptr, 1, nullptr), KR_STATUS_NULL_POINTER);
}

TEST(ModelHandle, RecordsMadeFramesWithTheCallersStamps)
{
    korvan::test::TempDir dir;
    const std::string path = dir.Path("made.kri");
    Handle writer = ForModel(0x2301);
    ASSERT_TRUE(writer);
    ASSERT_EQ(KrLib_FileWritePassiveSetup(writer.get(), path.c_str(), 259, 30), KR_STATUS_OK);
    ASSERT_EQ(KrLib_FileWriteStart(writer.get()), KR_STATUS_OK);
    korvan::test::FrameBuilder frame(80, 60, 4);
    // The revision comes from the writer so the made frame carries the telemetry revision this
    // handle supports.
    frame.SetRevision(KrLib_GetSupportedTelemetryDataRevision(writer.get())).SetResolutionFlag(1);
    const unsigned long long offsets[] = {0, 116, 1000};
    for (unsigned i = 0; i < 3; ++i) {
        frame.SetPixelIndex(0, static_cast<uint16_t>(29000 + i));
        // Each stamp's second is the frame index and its millisecond is the offset's remainder, so
        // offsets 0, 116 and 1000 give milliseconds 0, 116 and 0; the reader checks both back.
        const DateTime stamp = {2026, 12, 4, 17, 12, 30, static_cast<uint16_t>(i), static_cast<uint16_t>(offsets[i] % 1000)};
        ASSERT_EQ(KrLib_FileWritePassiveAddStamped(writer.get(), frame.data(), static_cast<unsigned>(frame.size()),
                                                   offsets[i], &stamp),
                  KR_STATUS_OK);
    }
    // A null stamp is refused, and the frame count of 3 read back below shows this call added
    // nothing.
    EXPECT_EQ(KrLib_FileWritePassiveAddStamped(writer.get(), frame.data(), static_cast<unsigned>(frame.size()), 0,
                                               nullptr),
              KR_STATUS_NULL_POINTER);
    const DateTime any{};
    // One byte short of a whole frame is refused as too small and also adds no frame.
    EXPECT_EQ(KrLib_FileWritePassiveAddStamped(writer.get(), frame.data(), static_cast<unsigned>(frame.size()) - 1, 0,
                                               &any),
              KR_STATUS_NOT_ENOUGH_SIZE);
    ASSERT_EQ(KrLib_FileWriteStop(writer.get()), KR_STATUS_OK);

    _KrDev* reader = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&reader, path.c_str()), KR_STATUS_OK);
    Handle owned(reader);
    EXPECT_EQ(KrLib_GetFileFrames(reader), 3u);
    // The writer was made without a serial, so the recording carries zero.
    EXPECT_EQ(KrLib_GetSerialNumberAsUINT64(reader), 0u);
    ASSERT_EQ(KrLib_CaptureStart(reader), KR_STATUS_OK);
    std::vector<unsigned char> buffer(frame.size());
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_EQ(KrLib_FileReadPassiveNext(reader, buffer.data(), static_cast<unsigned>(buffer.size())), KR_STATUS_OK);
        EXPECT_EQ(KrLib_GetFileCurrentTimeOffset(reader), offsets[i]);
        DateTime read{};
        KrLib_GetFileCurrentDateTime(reader, &read);
        EXPECT_EQ(read.second, i);
        EXPECT_EQ(read.millisecond, offsets[i] % 1000);
        // Pixel 0 was set to 29000 plus the index, so this byte tells the three frames apart and
        // shows they come back in order.
        EXPECT_EQ(buffer[1], (29000 + i) & 0xFF);
    }
    KrLib_CaptureStop(reader);
}

} // namespace
