// The type A converter's table words by raw count, kept from frame to frame while the calibration holds.
#ifndef KORVAN_SENSOR_TYPE_A_LOOKUP_H
#define KORVAN_SENSOR_TYPE_A_LOOKUP_H

#include "sensor/type_a_converter.h"

#include <cstdint>

namespace korvan {

// The words TypeAWord gives, for the counts of the frames seen since the calibration last changed. A
// camera's calibration inputs (the focal-plane temperatures and, for a while after power-on or an FFC,
// the clock) change far more slowly than its frames come, so most frames find their words here and only
// the counts their band adds are evaluated.
class TypeALookup {
public:
    // The words of counts low .. high under `model`, indexed by count (the other entries are not
    // meant to be read), evaluating the formula for at most `budget` counts; null when that is too few.
    const uint16_t* WordsFor(const TypeAModel& model, uint16_t low, uint16_t high, uint32_t budget);

private:
    bool Holds(const TypeAModel& model) const;
    void Fill(uint32_t first, uint32_t last);

    TypeAModel model_;
    bool held_ = false;  // words_ holds the counts low_ .. high_ under model_
    uint32_t low_ = 0;
    uint32_t high_ = 0;
    uint16_t words_[65536];
};

} // namespace korvan

#endif // KORVAN_SENSOR_TYPE_A_LOOKUP_H
