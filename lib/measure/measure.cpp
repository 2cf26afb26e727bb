// The measurement entry points: on a handle's current temperature table, under its decode lock so the
// table is the one of the frame being delivered, or on a caller's table.
#include "core/handle_call.h"
#include "decode/decode_check.h"
#include "measure/region_stats.h"

namespace {

// Runs measure(table) on the handle's current table under its decode lock: 22 unless a frame is
// decoded and not yet finished.
template <class Measure>
unsigned int OnCurrentTable(_KrDev* handle, Measure measure)
{
    // The call object stays alive until after measure returns, so the decode lock covers the whole
    // measurement and not only the lookup of the table.
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeCall);
    // A failed call returns its own status unchanged, before the handle's frame state is read.
    if (call.failed())
        return call.status();
    // A decoded flag without a table, or a table without a decoded frame, both give the
    // invalid-state status.
    if (!handle->decoded || !handle->tempTable)
        return KR_STATUS_INVALID_STATE;
    // The view only borrows the handle's table, so it stays valid only while the lock is held.
    return measure(korvan::measure::TableView{handle->tempTable.get(), handle->width, handle->height,
                                              handle->tempResolution});
}

} // namespace

extern "C" {

unsigned int KrLib_MeasureRegion(_KrDev* handle, const KrRegion* region, const double* percentiles,
                                 unsigned int count, double* percentileKelvin, KrRegionStats* stats)
{
    // Captures by reference are fine because OnCurrentTable runs the lambda before it returns.
    return OnCurrentTable(handle, [&](const korvan::measure::TableView& table) {
        return korvan::measure::MeasureRegion(table, region, percentiles, count, percentileKelvin, stats);
    });
}

unsigned int KrLib_MeasureTableRegion(const unsigned short* table, unsigned int width, unsigned int height,
                                      int resolution, const KrRegion* region, const double* percentiles,
                                      unsigned int count, double* percentileKelvin, KrRegionStats* stats)
{
    // No lock and no decoded check here: the caller owns the table and must keep width times
    // height entries valid for the call.
    return korvan::measure::MeasureRegion({table, width, height, resolution}, region, percentiles, count,
                                          percentileKelvin, stats);
}

unsigned int KrLib_MeasureLine(_KrDev* handle, const KrRegion* line, double* kelvin, unsigned int capacity,
                               unsigned int* pixels)
{
    // Same lock rule as the region path; capacity and pixels pass through unchanged.
    return OnCurrentTable(handle, [&](const korvan::measure::TableView& table) {
        return korvan::measure::MeasureLine(table, line, kelvin, capacity, pixels);
    });
}

unsigned int KrLib_MeasureTableLine(const unsigned short* table, unsigned int width, unsigned int height,
                                    int resolution, const KrRegion* line, double* kelvin, unsigned int capacity,
                                    unsigned int* pixels)
{
    // Caller-owned table, as in KrLib_MeasureTableRegion.
    return korvan::measure::MeasureLine({table, width, height, resolution}, line, kelvin, capacity, pixels);
}

unsigned int KrLib_MeasureLineStats(_KrDev* handle, const KrRegion* line, KrRegionStats* stats)
{
    // Stats for the line's pixels, taken under the same lock.
    return OnCurrentTable(handle, [&](const korvan::measure::TableView& table) {
        return korvan::measure::MeasureLineStats(table, line, stats);
    });
}

unsigned int KrLib_MeasureTableLineStats(const unsigned short* table, unsigned int width, unsigned int height,
                                         int resolution, const KrRegion* line, KrRegionStats* stats)
{
    // Caller-owned table, with no lock taken.
    return korvan::measure::MeasureLineStats({table, width, height, resolution}, line, stats);
}

} // extern "C"
