// The frames a double camera sends by default: the scene simulator's frames of its product.
#include "double/scene_frames.h"

#include "scene_simulator.h"

#include <cstring>

namespace korvan_double {

// The model is kept by value; the stream counts as usable only when the simulator's frame size
// equals width x 2 x (height + extraLines), the size PaintFrame writes.
SceneFrames::SceneFrames(const StreamModel& model, uint32_t seed) : model_(model)
{
    korvan::sim::SimOptions options;
    options.productId = model.productId;
    options.seed = seed;
    simulator_ = std::make_unique<korvan::sim::SceneSimulator>(options);
    const size_t frameBytes = static_cast<size_t>(model.width) * 2 * (model.height + model.extraLines);
    usable_ = simulator_->frameBytes() == frameBytes;
}

SceneFrames::~SceneFrames() = default;

bool SceneFrames::Prepare()
{
    // An unusable stream stays unusable, and a waiting frame is kept rather than replaced.
    if (!usable_ || ready_)
        return usable_;
    korvan::sim::SimFrame frame;
    // A failing Next also turns the stream unusable for good.
    usable_ = simulator_->Next(frame);
    frame_ = std::move(frame.raw);
    ready_ = usable_;
    return usable_;
}

void SceneFrames::Paint(uint32_t frameNumber, unsigned char* frame)
{
    // Copies the whole waiting frame, so Prepare must have succeeded since the last Paint or Drop.
    std::memcpy(frame, frame_.data(), frame_.size());
    unsigned char* number = frame + static_cast<size_t>(model_.width) * 2 * model_.height + kFrameNumberOffset;
    // Written in telemetry order, low-order word first and each word big-endian: 0x00010002 gives
    // the bytes 00 02 00 01, which FrameNumberOf reads back.
    number[0] = static_cast<unsigned char>(frameNumber >> 8);
    number[1] = static_cast<unsigned char>(frameNumber);
    number[2] = static_cast<unsigned char>(frameNumber >> 24);
    number[3] = static_cast<unsigned char>(frameNumber >> 16);
    ready_ = false;
}

} // namespace korvan_double
