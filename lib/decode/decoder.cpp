// Decoder handles: another handle's model and decode settings, with frame-to-frame state of their own.
#include "core/handle_call.h"
#include "core/model_table.h"
#include "decode/decode_check.h"
#include "render/gain_statistics.h"

#include <cstring>
#include <memory>

namespace {

struct HandleRelease {
    void operator()(_KrDev* handle) const { KrLib_Release(handle); }
};
using HandlePtr = std::unique_ptr<_KrDev, HandleRelease>;

// A copy of `count` elements of a table the source may hold (an absent one stays absent).
template <typename T>
bool CopyTable(const korvan::MallocArray<T>& from, korvan::MallocArray<T>* to, size_t count)
{
    if (!from) {
        to->reset();
        return true;
    }
    if (!*to)
        *to = korvan::AllocateArray<T>(count);
    if (!*to)
        return false;
    std::memcpy(to->get(), from.get(), count * sizeof(T));
    return true;
}

// The name, IDs and serial number, so that the decoder answers the identity getters as its source.
// They are written once, when the source opens.
void CopyIdentity(const _KrDev& from, _KrDev* to)
{
    to->deviceInfo = from.deviceInfo;
    to->serialNumber = from.serialNumber;
    std::memcpy(to->deviceName, from.deviceName, sizeof to->deviceName);
    std::memcpy(to->deviceNameW, from.deviceNameW, sizeof to->deviceNameW);
    to->frameRateNumerator = from.frameRateNumerator;
    to->frameRateDenominator = from.frameRateDenominator;
}

// Everything a decode reads that a caller sets or a pre-scan computed, with the source's decodeLock
// held. What a decode learns from frames (reference averages, the window-correction ring, a
// reflection pattern being learnt) and what it builds from the settings (radiometric, circumference
// and undistortion tables) the decoder makes for itself.
bool CopyDecodeSettings(const _KrDev& from, _KrDev* to)
{
    to->circumferenceCorrection = from.circumferenceCorrection.load();
    to->noiseFilter = from.noiseFilter.load();
    to->noiseFilterThreshold = from.noiseFilterThreshold.load();
    to->undistortionEnabled = from.undistortionEnabled.load();
    to->upsideDown = from.upsideDown.load();
    to->rgbOrder = from.rgbOrder.load();
    to->colorizeByRaw = from.colorizeByRaw.load();
    to->windowCorrection = from.windowCorrection.load();
    to->refTempEnabled = from.refTempEnabled.load();
    to->tempResolution = from.tempResolution;
    to->decodeRangeLow = from.decodeRangeLow;
    to->decodeRangeHigh = from.decodeRangeHigh;
    to->agcRangeLow = from.agcRangeLow;
    to->agcRangeHigh = from.agcRangeHigh;
    to->radiometry = from.radiometry;
    std::memcpy(to->isotherms, from.isotherms, sizeof to->isotherms);

    if (from.agcRoiMask && to->agcRoiMask) {
        std::memcpy(to->agcRoiMask.get(), from.agcRoiMask.get(), sizeof(uint32_t) * from.pixelCount);
        to->agcRoiMaskFull = from.agcRoiMaskFull;
    }
    to->subtractionTemp = from.subtractionTemp.load();
    to->subtractionTableSet = from.subtractionTableSet;
    if (!CopyTable(from.subtractionTable, &to->subtractionTable, from.pixelCount))
        return false;
    if (!CopyTable(from.reflectCorrData, &to->reflectCorrData, from.pixelCount))
        return false;

    // The time-based gain of a pre-scanned recording is a setting here: the decoder cannot scan.
    to->timeBasedAGC = from.timeBasedAGC.load();
    to->timeBasedRangeValid = from.timeBasedRangeValid;
    to->timeBasedMin = from.timeBasedMin;
    to->timeBasedMax = from.timeBasedMax;
    to->timeBasedTableValid = from.timeBasedTableValid;
    to->timeBasedTableMin = from.timeBasedTableMin;
    to->timeBasedTableMax = from.timeBasedTableMax;
    return CopyTable(from.timeBasedTable, &to->timeBasedTable, korvan::kHistogramBins);
}

} // namespace

// The source's decodeLock is held for the copy only; the new handle shares nothing with it, so that
// each is released on its own and decoders decode on their own threads without a common lock.
extern "C" unsigned int KrLib_DecoderCreate(_KrDev* source, _KrDev** decoder)
{
    if (!decoder)
        return KR_STATUS_NULL_POINTER;
    *decoder = nullptr;
    korvan::HandleCall call(source, korvan::HandleLock::Decode, korvan::kDecodeCall);
    if (call.failed())
        return call.status();

    _KrDev* created = nullptr;
    if (unsigned int status = KrLib_CreateWithoutConnect(&created))
        return status;
    HandlePtr handle(created);
    handle->kind = KrHandleKind::Decoder;
    CopyIdentity(*source, handle.get());
    korvan::CopyModelRow(*source, handle.get());
    if (!handle->levelBuffer || !handle->agcRoiMask || !CopyDecodeSettings(*source, handle.get()))
        return KR_STATUS_NO_MEMORY;
    handle->ready.store(1);
    *decoder = handle.release();
    return KR_STATUS_OK;
}
