// Settings that touch decode buffers, changed on one thread while another decodes.
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using korvan::test::FrameFor;
using korvan::test::MakeReadyHandle;

// The subtraction table is freed and replaced, and the mask copied, while frames are decoded in an
// image mode that reads both; decodeLock keeps each decode whole (ThreadSanitizer is the judge).
TEST(DecodeConcurrency, BufferSettingsWaitForTheDecodeInProgress)
{
    auto handle = MakeReadyHandle(0x2301);
    _KrDev* h = handle.get();
    auto frame = FrameFor(h).FillImage(30000);
    const std::vector<unsigned char> reference(h->imageBytes, 0x70);
    std::vector<unsigned> mask(h->pixelCount, 1);
    std::atomic<bool> done{false};

    std::thread decoder([&] {
        std::vector<unsigned char> image(h->pixelCount);
        for (int n = 0; n < 300; ++n) {
            EXPECT_EQ(KrLib_Decode(h, frame.data(), image.data(), static_cast<unsigned>(image.size()), 0, 11),
                      KR_STATUS_OK);
            KrLib_FinishDecode(h);
        }
        done = true;
    });
    std::vector<unsigned char> table(h->imageBytes);
    for (unsigned n = 0; !done; ++n) {
        KrLib_SetSubtractionTemp(h, n % 2);
        KrLib_SetSubtractionTempTable(h, reference.data(), h->imageBytes);
        mask[n % h->pixelCount] = n % 3;
        KrLib_SetAGCROIMask(h, mask.data());
        KrLib_SetDecodeRange(h, 29000, 31000 + static_cast<int>(n % 100));
        KrLib_GetTempTable(h, table.data(), h->imageBytes);
    }
    decoder.join();
}

} // namespace
