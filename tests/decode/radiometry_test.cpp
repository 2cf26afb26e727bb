// The radiometric model against an independent numerical integration of Planck's law, and the
// properties of its word map.
#include "decode/radiometry.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kC2 = 14387.768775; // micrometre kelvin

// Planck's law over the band by Simpson's rule on 2000 intervals of wavelength, in the shape
// 1 / (lambda^5 (e^(c2 / lambda T) - 1)): the constant factor cancels in the model.
double SimpsonRadiance(double kelvin, double low = 8.0, double high = 14.0)
{
    const int intervals = 2000;
    const double h = (high - low) / intervals;
    auto planck = [&](double lambda) { return 1.0 / (std::pow(lambda, 5) * std::expm1(kC2 / (lambda * kelvin))); };
    double sum = planck(low) + planck(high);
    for (int i = 1; i < intervals; ++i)
        sum += planck(low + i * h) * (i % 2 ? 4 : 2);
    return sum * h / 3;
}

// The apparent temperature the camera reports for an object, solved by bisection on the forward model.
double ApparentKelvin(const KrRadiometry& s, double objectKelvin)
{
    const double low = s.bandLowMicrons, high = s.bandHighMicrons;
    const double signal = s.transmission * (s.emissivity * SimpsonRadiance(objectKelvin, low, high) +
                                            (1 - s.emissivity) * SimpsonRadiance(s.reflectedKelvin, low, high)) +
                          (1 - s.transmission) * SimpsonRadiance(s.atmosphereKelvin, low, high);
    double a = 1, b = 2000;
    for (int i = 0; i < 48; ++i) {
        const double m = (a + b) / 2;
        (SimpsonRadiance(m, low, high) < signal ? a : b) = m;
    }
    return (a + b) / 2;
}

// A KrRadiometricTables outside a handle, its buffers allocated.
struct Tables {
    Tables() { EXPECT_EQ(korvan::AllocateRadiometricTables(&tables), KR_STATUS_OK); }
    KrRadiometricTables tables{};
};

TEST(RadiometricModel, InvertsAnIndependentForwardComputationWithinAHundredthOfAKelvin)
{
    Tables t;
    struct Surroundings {
        double reflected, transmission, atmosphere, low, high;
    };
    const Surroundings surroundings[] = {
        {293.15, 1.0, 293.15, 8, 14},
        {350.0, 1.0, 293.15, 8, 14},
        {260.0, 0.6, 310.0, 8, 14},
        {300.0, 0.85, 280.0, 7.5, 13.5},
    };
    for (const Surroundings& around : surroundings) {
        for (double emissivity : {0.1, 0.3, 0.7, 0.95, 1.0}) {
            KrRadiometry s;
            s.emissivity = emissivity;
            s.reflectedKelvin = around.reflected;
            s.transmission = around.transmission;
            s.atmosphereKelvin = around.atmosphere;
            s.bandLowMicrons = around.low;
            s.bandHighMicrons = around.high;
            for (double object : {250.0, 273.15, 310.0, 400.0, 500.0, 600.0}) {
                const double apparent = ApparentKelvin(s, object);
                EXPECT_NEAR(korvan::ObjectKelvin(&t.tables, s, 100, apparent), object, 0.01)
                    << "e " << emissivity << " refl " << around.reflected << " tau " << around.transmission
                    << " band " << around.low << "-" << around.high << " apparent " << apparent;
            }
        }
    }
}

TEST(RadiometricModel, WordMapIsMonotoneAndKeepsTheSurroundingsTemperature)
{
    Tables t;
    for (int resolution : {100, 10}) {
        for (double emissivity : {0.05, 0.5, 0.98}) {
            for (double transmission : {0.3, 1.0}) {
                KrRadiometry s;
                s.emissivity = emissivity;
                s.transmission = transmission;
                s.reflectedKelvin = s.atmosphereKelvin = 300.0;
                korvan::BuildRadiometricTables(&t.tables, s, resolution);
                const uint16_t* map = t.tables.objectWords.get();
                // Surroundings seen through anything are the surroundings.
                const uint32_t surroundings = static_cast<uint32_t>(300 * resolution);
                EXPECT_EQ(map[surroundings], surroundings) << emissivity << " " << transmission << " " << resolution;
                for (uint32_t w = 1; w < korvan::kWordCount; ++w)
                    ASSERT_LE(map[w - 1], map[w]) << "word " << w << " e " << emissivity;
                // Warmer than the surroundings reads warmer still once emissivity is known, colder colder.
                EXPECT_GT(map[surroundings + 500], surroundings + 500);
                EXPECT_LT(map[surroundings - 500], surroundings - 500);
                for (uint32_t w = 0; w < t.tables.clampBelow; ++w)
                    ASSERT_EQ(map[w], 0) << "word " << w;
                ASSERT_GT(t.tables.clampBelow, 0u) << "0 K apparent is below any surroundings";
                EXPECT_GT(map[t.tables.clampBelow], 0);
            }
        }
    }
}

TEST(RadiometricModel, CalibrationFollowsTheEmissivityStepAndSaturates)
{
    Tables t;
    KrRadiometry s;
    s.calibrationGain = 1.02;
    s.calibrationOffset = -1.5;
    korvan::BuildRadiometricTables(&t.tables, s, 100);
    EXPECT_EQ(t.tables.objectWords[30000], static_cast<uint16_t>(std::lround((1.02 * 300 - 1.5) * 100)));
    EXPECT_EQ(t.tables.objectWords[65535], 65535); // 666.96 K calibrated is off the scale
    EXPECT_EQ(t.tables.objectWords[100], 0);       // 1 K less 1.5 K
    EXPECT_EQ(t.tables.clampBelow, 0u);            // the signal itself was physical everywhere
}

} // namespace
