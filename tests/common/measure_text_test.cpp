// The command-line text of regions, units and temperatures that the tools share.
#include "measure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvan::tools::ParseRegionText;
using korvan::tools::ParseTemperatureText;
using korvan::tools::ParseUnitText;

// Each kind takes comma-separated x,y pairs, and count is the number of pairs; for example
// "0,0,10,0,5,8" gives 3.
TEST(RegionText, ParsesEveryKind)
{
    struct Case {
        unsigned kind;
        const char* text;
        std::vector<int> xy;
    };
    // The ellipse case shows that negative coordinates are accepted.
    const Case cases[] = {
        {KR_REGION_POINT, "12,7", {12, 7}},
        {KR_REGION_RECTANGLE, "0,0,159,119", {0, 0, 159, 119}},
        {KR_REGION_ELLIPSE, "-5,3,20,-1", {-5, 3, 20, -1}},
        {KR_REGION_LINE, "1,2,3,4", {1, 2, 3, 4}},
        {KR_REGION_POLYGON, "0,0,10,0,5,8", {0, 0, 10, 0, 5, 8}},
    };
    for (const Case& c : cases) {
        KrRegion region{};
        std::string error;
        ASSERT_TRUE(ParseRegionText(c.kind, c.text, &region, &error)) << c.text << ": " << error;
        EXPECT_EQ(region.kind, c.kind);
        ASSERT_EQ(region.count, c.xy.size() / 2) << c.text;
        for (unsigned i = 0; i < region.count; ++i) {
            EXPECT_EQ(region.x[i], c.xy[2 * i]) << c.text;
            EXPECT_EQ(region.y[i], c.xy[2 * i + 1]) << c.text;
        }
    }
    // A polygon of the most vertices allowed.
    std::string text = "0,0";
    // Starting from "0,0", each i appends i and then 1 or 0 (i=1 gives ",1,1", i=2 gives ",2,0"),
    // giving KR_REGION_MAX_VERTICES pairs in all.
    for (int i = 1; i < KR_REGION_MAX_VERTICES; ++i)
        text.append(",").append(std::to_string(i)).append(i % 2 ? ",1" : ",0");
    KrRegion region{};
    std::string error;
    EXPECT_TRUE(ParseRegionText(KR_REGION_POLYGON, text, &region, &error)) << error;
    EXPECT_EQ(region.count, static_cast<unsigned>(KR_REGION_MAX_VERTICES));
    // One more is refused.
    EXPECT_FALSE(ParseRegionText(KR_REGION_POLYGON, text + ",9,9", &region, &error));
}

TEST(RegionText, MalformedTextIsRefusedAndChangesNothing)
{
    struct Case {
        unsigned kind;
        const char* text;
    };
    // Covers a missing or extra number, empty fields, decimals, a leading space, trailing junk, an
    // explicit plus, a lone minus, a number too large, the wrong count for the kind, a polygon of
    // two vertices or an odd count, and the unknown kind 9.
    const Case cases[] = {
        {KR_REGION_POINT, ""},           {KR_REGION_POINT, "1"},           {KR_REGION_POINT, "1,2,3"},
        {KR_REGION_POINT, "1,,2"},       {KR_REGION_POINT, "1,2,"},        {KR_REGION_POINT, ",1,2"},
        {KR_REGION_POINT, "1.5,2"},      {KR_REGION_POINT, " 1,2"},        {KR_REGION_POINT, "1,2x"},
        {KR_REGION_POINT, "+1,2"},       {KR_REGION_POINT, "-,2"},         {KR_REGION_POINT, "1,99999999999"},
        {KR_REGION_RECTANGLE, "1,2,3"},  {KR_REGION_ELLIPSE, "1,2,3,4,5,6"}, {KR_REGION_LINE, "1,2"},
        {KR_REGION_POLYGON, "0,0,1,1"},  {KR_REGION_POLYGON, "0,0,1,1,2"}, {9, "1,2"},
    };
    for (const Case& c : cases) {
        KrRegion region{};
        // Preset to 77 so that any write to the region on failure would show.
        region.kind = 77;
        std::string error;
        EXPECT_FALSE(ParseRegionText(c.kind, c.text, &region, &error)) << "'" << c.text << "'";
        EXPECT_EQ(region.kind, 77u) << c.text;
        // Every refusal must explain itself in error.
        EXPECT_FALSE(error.empty()) << c.text;
    }
}

TEST(UnitText, ParsesUnitsAndTemperaturesInThem)
{
    // Preset to a value no unit has, so the check below shows that parsing set it.
    unsigned unit = 99;
    std::string error;
    ASSERT_TRUE(ParseUnitText("c", &unit, &error));
    EXPECT_EQ(unit, static_cast<unsigned>(KR_UNIT_CELSIUS));
    // Only the short name is taken; the refused text is echoed in the error.
    EXPECT_FALSE(ParseUnitText("celsius", &unit, &error));
    EXPECT_NE(error.find("celsius"), std::string::npos);

    double kelvin = 0;
    ASSERT_TRUE(ParseTemperatureText("20", KR_UNIT_CELSIUS, &kelvin, &error));
    // 20 °C plus 273.15 gives 293.15 K.
    EXPECT_DOUBLE_EQ(kelvin, 293.15);
    ASSERT_TRUE(ParseTemperatureText("-40", KR_UNIT_FAHRENHEIT, &kelvin, &error));
    // −40 °F equals −40 °C, which is 233.15 K. NEAR allows for rounding in the Fahrenheit
    // arithmetic.
    EXPECT_NEAR(kelvin, 233.15, 1e-9);
    ASSERT_TRUE(ParseTemperatureText("300.5", KR_UNIT_KELVIN, &kelvin, &error));
    EXPECT_DOUBLE_EQ(kelvin, 300.5);
    // The bad texts are non-numbers, a unit suffix, nan, inf, −300 °C (below absolute zero), 0 K
    // and a leading space. Texts starting with '-' are read as Celsius and the rest as Kelvin; ""
    // has bad[0] equal to '\0', so it is read as Kelvin.
    for (const char* bad : {"", "abc", "20C", "nan", "inf", "-300", "0", " 20"}) {
        // Reset to 1 before each call so an untouched output can be told apart from a written one.
        kelvin = 1;
        EXPECT_FALSE(ParseTemperatureText(bad, bad[0] == '-' ? KR_UNIT_CELSIUS : KR_UNIT_KELVIN, &kelvin, &error)) << bad;
        EXPECT_EQ(kelvin, 1) << bad;
    }
}

} // namespace
