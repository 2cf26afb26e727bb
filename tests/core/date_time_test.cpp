// Wall-clock readings and the UTC to local conversion, in a fixed time zone.
#include "core/internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Runs the library's date-time helpers in a fixed zone of UTC+9 with no daylight saving, so
// expected local fields can be written down exactly. SetUp saves TZ, sets the zone and calls
// tzset; TearDown puts TZ back the way it was. SecondsOf turns a DateTime into epoch seconds read
// as UTC, so two readings can be compared by subtraction.
class DateTimeInTokyo : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        // The flag lets TearDown unset TZ again when it was unset before, rather than setting it
        // to some value.
        hadTz_ = old != nullptr;
        if (hadTz_)
            oldTz_ = old;
        setenv("TZ", "JST-9", 1); // UTC+9, no daylight saving
        // tzset makes the C library re-read TZ; without it, later local-time conversions could
        // keep using the old zone.
        tzset();
    }
    void TearDown() override
    {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

// timegm reads the fields as UTC whatever TZ says, so local fields come out shifted by the zone
// offset; dayOfWeek and millisecond are ignored.
time_t SecondsOf(const DateTime& t)
{
    struct tm broken {};
    broken.tm_year = t.year - 1900;
    broken.tm_mon = t.month - 1;
    broken.tm_mday = t.day;
    broken.tm_hour = t.hour;
    broken.tm_min = t.minute;
    broken.tm_sec = t.second;
    return timegm(&broken);
}

TEST_F(DateTimeInTokyo, UtcEveningBecomesNextYearsMorning)
{
    // Adding nine hours to 20:30:15 on 31 December 2016 crosses midnight and the year, giving
    // 05:30:15 on 1 January 2017.
    const DateTime utc = {2016, 12, 3 /* ignored */, 31, 20, 30, 15, 250};
    DateTime local {};
    KrLib_Priv_SysTimeToLocalTime(&utc, &local);
    EXPECT_EQ(local.year, 2017);
    EXPECT_EQ(local.month, 1);
    EXPECT_EQ(local.day, 1);
    EXPECT_EQ(local.dayOfWeek, 0); // a Sunday
    EXPECT_EQ(local.hour, 5);
    EXPECT_EQ(local.minute, 30);
    EXPECT_EQ(local.second, 15);
    EXPECT_EQ(local.millisecond, 250);
}

TEST_F(DateTimeInTokyo, LocalAndUtcReadingsDifferByTheZoneOffset)
{
    DateTime utc {};
    DateTime local {};
    KrLib_Priv_GetSysDateTime(&utc);
    KrLib_Priv_GetLocalDateTime(&local);
    // Local fields read as UTC exceed the UTC reading by 9 * 3600 = 32400 s, within 2 s for a
    // clock tick between the two calls.
    const double offset = std::difftime(SecondsOf(local), SecondsOf(utc));
    EXPECT_NEAR(offset, 9 * 3600, 2);
    EXPECT_LT(utc.millisecond, 1000);
    EXPECT_GE(utc.month, 1);
    EXPECT_LE(utc.dayOfWeek, 6);

    const long long ms = KrLib_Priv_GetSysTime();
    EXPECT_NEAR(static_cast<double>(ms) / 1000.0, static_cast<double>(std::time(nullptr)), 2.0);
    EXPECT_NEAR(static_cast<double>(ms) / 1000.0, static_cast<double>(SecondsOf(utc)), 3.0);
}

} // namespace
