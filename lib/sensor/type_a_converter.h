// The type A calibration: per-frame parameters from telemetry and the per-pixel count-to-kelvin map.
#ifndef KORVAN_SENSOR_TYPE_A_CONVERTER_H
#define KORVAN_SENSOR_TYPE_A_CONVERTER_H

#include "core/cpu_features.h"
#include "core/telemetry.h"
#include "korvan.h"

#include <cstdint>

namespace korvan {

// One frame's calibration. The warm-up model uses p0 to p3; the steady model only p0 and p1.
// p4 and p5 are the output gain and offset of the model's telemetry revision.
struct TypeAModel {
    bool warm = false;
    double p0 = 0.0;
    double p1 = 0.0;
    double p2 = 0.0;
    double p3 = 0.0;
    double p4 = 1.0;
    double p5 = 0.0;
};

// Builds the calibration of the frame whose telemetry is given. Returns false, leaving the model
// alone, when the camera has not yet run an FFC (TIME_FFC 0): there is nothing to calibrate from.
bool MakeTypeAModel(const Telemetry& telemetry, uint8_t telemetryRevision, TypeAModel* model);

// Scene temperature in kelvin, unclamped, for one raw detector count.
double TypeATemperature(const TypeAModel& model, double count);

// The table word of one count, as the lookup path forms it: always the word of TypeATemperature, found
// without its power where that cannot change the word.
uint16_t TypeAWord(const TypeAModel& model, uint16_t count);

// words[count - first] = TypeAWord(model, count) for the counts first .. last (last below 65536), four at
// a time with AVX2 unless `set` is Portable: the same words.
void TypeAWordsWith(InstructionSet set, const TypeAModel& model, uint32_t first, uint32_t last, uint16_t* words);

// How the counts become words: the formula per pixel (the reference), or once per count of the frame's
// band into a lookup kept on the handle while the calibration stays the same (the default; frames whose
// band is too wide take the formula per pixel). Both give the same table.
enum class TypeAPath { EachPixel, Lookup };

// The type A converter with the path chosen (KrLib_Priv_Decode_TEMPERATURE_16_A uses the lookup, or the
// formula per pixel when the kernels are limited to the portable references).
unsigned int ConvertTypeAWith(TypeAPath path, _KrDev* handle, unsigned char* raw, unsigned char* out,
                              unsigned int outSize);

} // namespace korvan

#endif // KORVAN_SENSOR_TYPE_A_CONVERTER_H
