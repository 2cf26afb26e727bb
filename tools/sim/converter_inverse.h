// Finds the sensor words that make a model's own converter return a wanted temperature.
#ifndef KORVAN_TOOLS_SIM_CONVERTER_INVERSE_H
#define KORVAN_TOOLS_SIM_CONVERTER_INVERSE_H

#include "korvan.h"

#include <cstdint>
#include <vector>

namespace korvan::sim {

// Runs the library's decoder on probe frames: for one frame's telemetry it learns what every
// sensor word converts to, then picks for each pixel the word whose conversion is nearest the
// truth. The calibration therefore lives only in the library; the simulator never restates it.
class ConverterInverse {
public:
    // A handle of the model, made through the public interface; handle() is null when it cannot be had.
    ConverterInverse(uint16_t productId, bool referenceCorrection);
    ~ConverterInverse();
    ConverterInverse(const ConverterInverse&) = delete;
    ConverterInverse& operator=(const ConverterInverse&) = delete;

    _KrDev* handle() const { return handle_; }
    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    unsigned frameBytes() const { return frameBytes_; } // image lines and extra lines

    // `frame` holds the telemetry and the fixed pixels (the first `fixedColumns` columns); the other
    // image words are overwritten with the words whose conversion is nearest `targetWords`.
    bool Invert(std::vector<unsigned char>& frame, unsigned fixedColumns, const std::vector<double>& targetWords);

    // What circumference correction adds to each pixel's count for this frame's telemetry (zero for
    // models without it).
    bool CircumferenceOffsets(const std::vector<unsigned char>& frame, std::vector<uint16_t>& offsets);

private:
    bool Decode(std::vector<unsigned char>& frame, unsigned mode, std::vector<uint16_t>& words);
    int32_t NearestSensorWord(double target) const;

    static constexpr int32_t kNone = -1;

    _KrDev* handle_ = nullptr;
    unsigned width_ = 0;
    unsigned height_ = 0;
    unsigned frameBytes_ = 0;
    std::vector<uint16_t> converted_; // converted_[w]: the temperature word that sensor word w gives
    std::vector<int32_t> sensorWordOf_ = std::vector<int32_t>(65536); // inverse of converted_, or kNone
    std::vector<uint16_t> scratch_;
    std::vector<unsigned char> probe_;
};

} // namespace korvan::sim

#endif // KORVAN_TOOLS_SIM_CONVERTER_INVERSE_H
