// Wall-clock readings: the date-time record in local time and UTC, and the millisecond tick.
#include "core/internal.h"

#include <sys/time.h>
#include <time.h>

namespace {

void FillDateTime(const struct tm& broken, long milliseconds, DateTime* out)
{
    // struct tm counts years from 1900 and months from 0, so these add the offsets back: a tm_mon
    // of 0 becomes month 1.
    out->year = static_cast<uint16_t>(broken.tm_year + 1900);
    out->month = static_cast<uint16_t>(broken.tm_mon + 1);
    // Keeps the tm_wday range: 0 for Sunday through 6 for Saturday.
    out->dayOfWeek = static_cast<uint16_t>(broken.tm_wday);
    out->day = static_cast<uint16_t>(broken.tm_mday);
    out->hour = static_cast<uint16_t>(broken.tm_hour);
    out->minute = static_cast<uint16_t>(broken.tm_min);
    out->second = static_cast<uint16_t>(broken.tm_sec);
    out->millisecond = static_cast<uint16_t>(milliseconds);
}

// Reads CLOCK_REALTIME and breaks its seconds down in the local zone or in UTC.
void ReadWallClock(DateTime* out, bool local)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm broken {};
    if (local)
        localtime_r(&now.tv_sec, &broken);
    else
        gmtime_r(&now.tv_sec, &broken);
    // Nanoseconds become milliseconds by truncating division: 999,999,999 ns gives 999.
    FillDateTime(broken, now.tv_nsec / 1000000, out);
}

} // namespace

extern "C" {

void KrLib_Priv_GetLocalDateTime(DateTime* out)
{
    ReadWallClock(out, true);
}

void KrLib_Priv_GetSysDateTime(DateTime* out)
{
    ReadWallClock(out, false);
}

void KrLib_Priv_SysTimeToLocalTime(const DateTime* in, DateTime* out)
{
    struct tm utc {};
    // Takes the offsets FillDateTime added off again; day of week is not needed because timegm
    // works it out from the date.
    utc.tm_year = in->year - 1900;
    utc.tm_mon = in->month - 1;
    utc.tm_mday = in->day;
    utc.tm_hour = in->hour;
    utc.tm_min = in->minute;
    utc.tm_sec = in->second;
    // timegm reads the fields as UTC; mktime would read them in the local zone.
    const time_t seconds = timegm(&utc);
    struct tm local {};
    localtime_r(&seconds, &local);
    // The milliseconds pass through unchanged, because a zone shift moves only whole seconds.
    FillDateTime(local, in->millisecond, out);
}

long long KrLib_Priv_GetSysTime(void)
{
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // Seconds scaled to milliseconds plus truncated microseconds: 5 s and 2,999 µs give 5002.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

} // extern "C"
