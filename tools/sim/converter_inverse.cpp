// Finds the sensor words that make a model's own converter return a wanted temperature.
#include "converter_inverse.h"

#include <algorithm>
#include <cmath>

namespace korvan::sim {
namespace {

constexpr unsigned kWordCount = 65536;
constexpr unsigned kModeRawCounts = 0;
constexpr unsigned kModeTemperatureTable = 1;
constexpr double kRoomKelvin = 295.0;

void PutBigEndian(unsigned char* p, uint16_t word)
{
    p[0] = static_cast<unsigned char>(word >> 8);
    p[1] = static_cast<unsigned char>(word);
}

} // namespace

ConverterInverse::ConverterInverse(uint16_t productId, bool referenceCorrection) : converted_(kWordCount)
{
    if (KrLib_CreateForModel(productId, nullptr, referenceCorrection ? 1 : 0, &handle_) != KR_STATUS_OK) {
        handle_ = nullptr;
        return;
    }
    width_ = KrLib_GetFrameWidth(handle_);
    height_ = KrLib_GetFrameHeight(handle_);
    frameBytes_ = width_ * 2u * (height_ + KrLib_GetFooterLines(handle_));
    // Probe the bare conversion: no reshaping of the image.
    KrLib_SetNoiseFilter(handle_, 0);
    KrLib_SetUndistortion(handle_, 0);
}

ConverterInverse::~ConverterInverse()
{
    KrLib_Release(handle_);
}

bool ConverterInverse::Decode(std::vector<unsigned char>& frame, unsigned mode, std::vector<uint16_t>& words)
{
    const unsigned pixels = width_ * height_;
    words.resize(pixels);
    std::vector<unsigned char> out(pixels * 2u);
    const unsigned int status = KrLib_Decode(handle_, frame.data(), out.data(), pixels * 2u, 0, mode);
    KrLib_FinishDecode(handle_);
    for (unsigned i = 0; i < pixels; ++i)
        words[i] = static_cast<uint16_t>(out[2 * i] | (out[2 * i + 1] << 8));
    return status == KR_STATUS_OK;
}

bool ConverterInverse::Invert(std::vector<unsigned char>& frame, unsigned fixedColumns,
                              const std::vector<double>& targetWords)
{
    if (!handle_ || frame.size() < frameBytes_)
        return false;
    const unsigned width = width_;
    const unsigned height = height_;
    const unsigned circumference = KrLib_GetCircumferenceCorrection(handle_);
    KrLib_SetCircumferenceCorrection(handle_, 0);

    // Learn the conversion of every sensor word, a frame's worth of probe pixels at a time.
    probe_ = frame;
    std::vector<unsigned> free;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = fixedColumns; x < width; ++x)
            free.push_back(y * width + x);
    }
    bool ok = !free.empty();
    for (unsigned start = 0; ok && start < kWordCount; start += static_cast<unsigned>(free.size())) {
        for (size_t j = 0; j < free.size(); ++j)
            PutBigEndian(&probe_[2 * free[j]], static_cast<uint16_t>(std::min<unsigned>(start + j, kWordCount - 1)));
        ok = Decode(probe_, kModeTemperatureTable, scratch_);
        for (size_t j = 0; ok && j < free.size() && start + j < kWordCount; ++j)
            converted_[start + j] = scratch_[free[j]];
    }
    KrLib_SetCircumferenceCorrection(handle_, circumference);
    if (!ok)
        return false;

    // Some calibrations fold back on themselves (a slope that flattens, a branch that switches), so
    // index the conversion by its result: for every temperature word, a sensor word that gives it,
    // preferring words nearest the one that gives a room-temperature scene.
    const double roomWord = kRoomKelvin * KrLib_GetLastTempResolution(handle_); // of the probes' telemetry
    size_t centre = 0;
    for (size_t w = 1; w < kWordCount; ++w) {
        if (std::fabs(converted_[w] - roomWord) < std::fabs(converted_[centre] - roomWord))
            centre = w;
    }
    std::fill(sensorWordOf_.begin(), sensorWordOf_.end(), kNone);
    for (size_t step = 0; step < kWordCount; ++step) {
        for (int side = 0; side < 2; ++side) {
            const long w = side == 0 ? static_cast<long>(centre + step) : static_cast<long>(centre) - static_cast<long>(step);
            if (w < 0 || w >= static_cast<long>(kWordCount) || (side == 1 && step == 0))
                continue;
            int32_t& slot = sensorWordOf_[converted_[static_cast<size_t>(w)]];
            if (slot == kNone)
                slot = static_cast<int32_t>(w);
        }
    }
    for (unsigned index : free) {
        const double target = std::clamp(targetWords[index], 0.0, static_cast<double>(kWordCount - 1));
        PutBigEndian(&frame[2 * index], static_cast<uint16_t>(NearestSensorWord(target)));
    }
    return true;
}

int32_t ConverterInverse::NearestSensorWord(double target) const
{
    const long nearest = std::lround(target);
    for (long distance = 0; distance < static_cast<long>(kWordCount); ++distance) {
        // Of two results at the same distance, the one on the target's side of the rounding wins.
        const long first = target >= nearest ? nearest + distance : nearest - distance;
        const long second = target >= nearest ? nearest - distance : nearest + distance;
        for (long word : {first, second}) {
            if (word >= 0 && word < static_cast<long>(kWordCount) && sensorWordOf_[static_cast<size_t>(word)] != kNone)
                return sensorWordOf_[static_cast<size_t>(word)];
        }
    }
    return 0;
}

bool ConverterInverse::CircumferenceOffsets(const std::vector<unsigned char>& frame, std::vector<uint16_t>& offsets)
{
    const unsigned pixels = width_ * height_;
    offsets.assign(pixels, 0);
    if (!handle_ || KrLib_GetCircumferenceCorrection(handle_) == 0)
        return handle_ != nullptr;
    // A frame of zero counts comes back as the correction alone.
    probe_ = frame;
    std::fill(probe_.begin(), probe_.begin() + pixels * 2u, 0);
    Decode(probe_, kModeRawCounts, offsets); // mode 0 delivers the counts even if conversion fails
    return offsets.size() == pixels;
}

} // namespace korvan::sim
