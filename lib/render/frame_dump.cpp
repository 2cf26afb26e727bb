// One frame as text: column header, telemetry line, then one line of values per pixel row.
#include "core/internal.h"
#include "core/telemetry.h"

#include <cstdint>
#include <cstdio>

extern "C" KORVAN_API unsigned int KrLib_DumpFrame(_KrDev* handle, const char* path, const unsigned short* data,
                                                   unsigned int dataSize, const unsigned char* telemetry,
                                                   const DateTime* stamp, unsigned int asTemperature)
{
    // A null path means standard output and a null stamp means the current local time; the handle,
    // the pixel words and the telemetry block are required.
    if (!handle || !data || !telemetry)
        return KR_STATUS_INVALID_VALUE;
    const korvan::Telemetry values(telemetry);
    const uint32_t width = handle->width;
    const uint32_t height = handle->height;
    // dataSize is in bytes, two per pixel. The product is taken in 64 bits so width times height
    // cannot wrap before the compare: 640 × 480 needs 614400.
    if (uint64_t{width} * height * 2 > dataSize)
        return KR_STATUS_NOT_ENOUGH_SIZE;

    FILE* stream = stdout;
    // Only a file opened here is closed at the end; standard output is flushed and left open.
    if (path) {
        stream = KrLib_Priv_OsDepFOpen(path, "w");
        if (!stream)
            return KR_STATUS_FILE_IO_ERROR;
    }
    DateTime now;
    if (!stamp) {
        KrLib_Priv_GetLocalDateTime(&now);
        stamp = &now;
    }

    // The ten leading spaces line the column names up with the values after the "TELEMETRY " label
    // below.
    std::fprintf(stream, "          %15s %10s %10s %3s %6s %6s %6s %6s\n", "SYSTIME", "TIME", "TIME_FFC", "FCS",
                 "FPAT", "FPATFC", "HOUT", "HOUTFC");
    char when[32];
    // The day, then the time to the millisecond; snprintf truncates at 32 bytes if a field is
    // unexpectedly wide.
    std::snprintf(when, sizeof when, "%02d/%02d:%02d:%02d.%03d", stamp->day, stamp->hour, stamp->minute,
                  stamp->second, stamp->millisecond);
    // The four temperatures are printed as their telemetry values divided by 100, with two
    // decimals.
    std::fprintf(stream, "TELEMETRY %15s %10d %10d %3d %6.2lf %6.2lf %6.2lf %6.2lf\n", when,
                 static_cast<int32_t>(values.time()), static_cast<int32_t>(values.timeAtFfc()),
                 static_cast<int>(values.ffcState()), values.fpaTemp() / 100.0, values.fpaTempAtFfc() / 100.0,
                 values.housingTemp() / 100.0, values.housingTempAtFfc() / 100.0);

    // A frame without columns has no pixel rows, not empty ones.
    const double resolution = handle->tempResolution;
    for (uint32_t y = 0; width > 0 && y < height; ++y) {
        const unsigned short* row = data + size_t{y} * width;
        for (uint32_t x = 0; x < width; ++x) {
            // With asTemperature each word is divided by the handle's resolution, so word 30015 at
            // resolution 100 prints 300.15; otherwise the raw word is printed.
            if (asTemperature)
                std::fprintf(stream, "%.2lf ", row[x] / resolution);
            else
                std::fprintf(stream, "%d ", row[x]);
        }
        std::fputc('\n', stream);
    }

    // A full disk shows only at the flush or the close: nothing written is a failure, not a success.
    bool failed = std::ferror(stream) != 0;
    // The close is attempted even after an earlier stream error, so the file is never left open.
    if (path)
        failed = std::fclose(stream) != 0 || failed;
    else
        failed = std::fflush(stream) != 0 || failed;
    return failed ? KR_STATUS_FILE_IO_ERROR : KR_STATUS_OK;
}
