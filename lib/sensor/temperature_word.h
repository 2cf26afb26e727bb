// Saturation of a computed temperature to a 16-bit table word.
#ifndef KORVAN_SENSOR_TEMPERATURE_WORD_H
#define KORVAN_SENSOR_TEMPERATURE_WORD_H

#include <cmath>
#include <cstdint>

namespace korvan {

// A temperature in word units (kelvin x resolution) truncated toward zero and held to 0..65535.
// A value that is not a number gives 0 rather than an undefined conversion.
inline uint16_t SaturateTemperatureWord(double units)
{
    if (std::isnan(units) || units < 0.0)
        return 0;
    if (units >= 65535.0)
        return 65535;
    return static_cast<uint16_t>(units);
}

} // namespace korvan

#endif // KORVAN_SENSOR_TEMPERATURE_WORD_H
