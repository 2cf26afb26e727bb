// --threads=N of the tools that decode a recording on several threads.
#ifndef KORVAN_TOOLS_THREAD_COUNT_H
#define KORVAN_TOOLS_THREAD_COUNT_H

#include <string>

namespace korvan::tools {

constexpr unsigned kMaxThreads = 64;

// The number of online CPUs, between 1 and kMaxThreads.
unsigned DefaultThreadCount();

// Reads the value of --threads=: a whole number from 1 to kMaxThreads. False on anything else.
bool ParseThreadCount(const std::string& text, unsigned& threads);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_THREAD_COUNT_H
