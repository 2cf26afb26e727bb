// The frames a double camera sends by default: the scene simulator's frames of its product.
#ifndef KORVAN_TESTS_DOUBLE_SCENE_FRAMES_H
#define KORVAN_TESTS_DOUBLE_SCENE_FRAMES_H

#include "double/stream_types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace korvan::sim {
class SceneSimulator;
}

namespace korvan_double {

// Made ahead on the producing thread, outside the engine's lock (a simulated frame takes a few ms),
// and used only there.
class SceneFrames {
public:
    SceneFrames(const StreamModel& model, uint32_t seed);
    ~SceneFrames();
    SceneFrames(const SceneFrames&) = delete;
    SceneFrames& operator=(const SceneFrames&) = delete;

    // Makes the next frame unless one is waiting. False when the simulator cannot make frames of
    // this product (then the fixed pattern stands in).
    bool Prepare();
    // Writes the waiting frame, with the frame number where frame_pattern.h puts it, and uses it up.
    void Paint(uint32_t frameNumber, unsigned char* frame);
    // A frame the camera made while no buffer was queued: camera time goes on without it.
    void Drop() { ready_ = false; }
    // Frames the camera's clock passes without sending them.
    void Skip(uint32_t count)
    {
        for (uint32_t i = 0; i < count && Prepare(); ++i)
            Drop();
    }

private:
    const StreamModel model_;
    std::unique_ptr<korvan::sim::SceneSimulator> simulator_;
    std::vector<unsigned char> frame_;
    bool ready_ = false;
    bool usable_ = true;
};

} // namespace korvan_double

#endif // KORVAN_TESTS_DOUBLE_SCENE_FRAMES_H
