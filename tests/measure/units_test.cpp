// Temperature units: conversions both ways, symbols and parsing.
#include "korvan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each case is one temperature given both in kelvin and in the unit, so one row checks both
// directions within 1e-9. For example, 310.15 K is (310.15 − 273.15) × 9/5 + 32 = 98.6 °F, and
// 233.15 K is −40 in Fahrenheit.
TEST(Units, ConvertBothWaysAtKnownPoints)
{
    struct Case {
        double kelvin;
        unsigned unit;
        double value;
    };
    const Case cases[] = {
        {273.15, KR_UNIT_CELSIUS, 0.0},    {373.15, KR_UNIT_CELSIUS, 100.0},   {0.0, KR_UNIT_CELSIUS, -273.15},
        {273.15, KR_UNIT_FAHRENHEIT, 32.0}, {233.15, KR_UNIT_FAHRENHEIT, -40.0}, {310.15, KR_UNIT_FAHRENHEIT, 98.6},
        {300.0, KR_UNIT_KELVIN, 300.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(KrLib_KelvinToUnit(c.kelvin, c.unit), c.value, 1e-9) << c.kelvin << " in unit " << c.unit;
        EXPECT_NEAR(KrLib_UnitToKelvin(c.value, c.unit), c.kelvin, 1e-9) << c.value << " in unit " << c.unit;
    }
    // Unit 3 lies past the three known units, and both directions answer NaN rather than a number.
    EXPECT_TRUE(std::isnan(KrLib_KelvinToUnit(300, 3)));
    EXPECT_TRUE(std::isnan(KrLib_UnitToKelvin(300, 3)));
}

TEST(Units, SymbolsAndParsingAgree)
{
    // Round trip: the symbol for each unit must parse back to that same unit.
    for (unsigned unit : {KR_UNIT_KELVIN, KR_UNIT_CELSIUS, KR_UNIT_FAHRENHEIT}) {
        const char* symbol = KrLib_GetUnitSymbol(unit);
        ASSERT_NE(symbol, nullptr);
        // The sentinel 99 shows that the parse really wrote its result.
        unsigned parsed = 99;
        EXPECT_EQ(KrLib_ParseUnit(symbol, &parsed), KR_STATUS_OK);
        EXPECT_EQ(parsed, unit);
    }
    EXPECT_EQ(KrLib_GetUnitSymbol(3), nullptr);
    unsigned unit = 99;
    // A lowercase symbol is accepted.
    EXPECT_EQ(KrLib_ParseUnit("f", &unit), KR_STATUS_OK);
    EXPECT_EQ(unit, static_cast<unsigned>(KR_UNIT_FAHRENHEIT));
    // Empty, doubled, unknown, spelled-out or space-padded input is refused, and the output keeps
    // its sentinel.
    for (const char* bad : {"", "KK", "X", "Kelvin", "k "}) {
        unit = 99;
        EXPECT_EQ(KrLib_ParseUnit(bad, &unit), KR_STATUS_INVALID_VALUE) << bad;
        EXPECT_EQ(unit, 99u) << bad;
    }
    EXPECT_EQ(KrLib_ParseUnit(nullptr, &unit), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_ParseUnit("K", nullptr), KR_STATUS_NULL_POINTER);
}

} // namespace
