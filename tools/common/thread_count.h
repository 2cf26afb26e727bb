// --threads=N of the tools that decode a recording on several threads.
#ifndef KORVAN_TOOLS_THREAD_COUNT_H
#define KORVAN_TOOLS_THREAD_COUNT_H

#include "korvan.h"

#include <string>

namespace korvan::tools {

constexpr unsigned kMaxThreads = 64;

// The number of online CPUs, between 1 and kMaxThreads.
unsigned DefaultThreadCount();

// Reads the value of --threads=: a whole number from 1 to kMaxThreads. False on anything else.
bool ParseThreadCount(const std::string& text, unsigned& threads);

// The threads to decode `frames` frames on: `threads` when the command line asked for them;
// otherwise (one per online CPU) at most one per kFramesPerThread frames, as setting up a thread's
// handle costs about what decoding a hundred small frames does. A short recording gets one.
constexpr unsigned kFramesPerThread = 200;
unsigned ThreadsForFrames(unsigned threads, bool asked, unsigned frames);

// What the handle carries from one frame's decode to the next, which keeps its recording to one
// decoding thread (a frame's temperatures must not depend on which handle decoded it): the reference
// strip's moving averages and its hold after an FFC, the window correction's average of the
// focal-plane temperature, the time-based gain table. Null when every frame decodes on its own.
const char* FrameToFrameState(_KrDev* handle);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_THREAD_COUNT_H
