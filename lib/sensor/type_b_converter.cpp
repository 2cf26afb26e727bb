// Type B converter: the sensor already delivers temperature words; byte order, orientation and,
// when asked, the protective-window correction.
#include "core/cpu_features.h"
#include "core/internal.h"
#include "core/table_orientation.h"
#include "core/telemetry.h"
#include "sensor/window_correction.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include "core/target_pragmas.h"
#define KORVAN_HAS_WIDE_WORD_COPY 1
#endif

namespace {

// Product 0x2301 reads 14 K warm behind the window; its correction takes that off the result.
constexpr uint16_t kProductWithWindowOffset = 0x2301;
constexpr double kWindowOffsetKelvin = -14.0;

// The plain copy with its byte swap, built for AVX-512 so that it takes 32 words a step; the frames of
// playback in mode 1 spend a good part of their decode here.
#ifdef KORVAN_HAS_WIDE_WORD_COPY
KORVAN_TARGET_PUSH("avx2,avx512bw,avx512vl")
void CopyImageWordsAvx512(const unsigned char* raw, unsigned char* out, size_t pixelCount, bool upsideDown)
{
    korvan::CopyImageWordsOriented(raw, out, pixelCount, upsideDown);
}
KORVAN_TARGET_POP
#endif

void CopyImageWords(const unsigned char* raw, unsigned char* out, size_t pixelCount, bool upsideDown)
{
#ifdef KORVAN_HAS_WIDE_WORD_COPY
    if (korvan::WidestInstructionSet() == korvan::InstructionSet::Avx512) {
        CopyImageWordsAvx512(raw, out, pixelCount, upsideDown);
        return;
    }
#endif
    korvan::CopyImageWordsOriented(raw, out, pixelCount, upsideDown);
}

} // namespace

extern "C" unsigned int KrLib_Priv_Decode_TEMPERATURE_16_B(_KrDev* handle, unsigned char* raw, unsigned char* out,
                                                           unsigned int outSize)
{
    if (handle->imageBytes > outSize)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    const unsigned pixelCount = handle->pixelCount;
    const bool upsideDown = handle->decodeSnapshot.upsideDown;
    if (handle->decodeSnapshot.windowCorrection != korvan::kWindowTypeLwx27) {
        CopyImageWords(raw, out, pixelCount, upsideDown);
        return KR_STATUS_OK;
    }

    const double resolution = handle->tempResolution;
    double averagedFpa = 0.0;
    const korvan::Telemetry telemetry(raw + handle->imageBytes);
    const unsigned status = korvan::AverageWindowFpaTemp(handle, telemetry.fpaTemp(), &averagedFpa);
    if (status != KR_STATUS_OK)
        return status;
    const double offset = handle->deviceInfo.productId == kProductWithWindowOffset ? kWindowOffsetKelvin : 0.0;
    const korvan::WindowCorrection correction(averagedFpa);
    const korvan::UnalignedWord* image = korvan::Words(raw);
    korvan::UnalignedWord* table = korvan::Words(out);
    korvan::ForEachOriented(pixelCount, upsideDown, [&](size_t i, size_t position) {
        table[position] = correction.Word(korvan::SwapBytes(image[i]) / resolution, offset, resolution);
    });
    return KR_STATUS_OK;
}
