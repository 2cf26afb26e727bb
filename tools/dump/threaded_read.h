// KORVANDump reading a recording on several threads: the records read in order, their frames decoded
// and formatted on handles of their own, the output printed in the records' order.
#ifndef KORVAN_TOOLS_DUMP_THREADED_READ_H
#define KORVAN_TOOLS_DUMP_THREADED_READ_H

#include "korvan.h"

#include <functional>

namespace korvan::dump {

// How many threads decode --read-kri's frames (1: the player's one-thread path): `handle` is the
// recording's, set up. Converters that carry averages from frame to frame on their handle (the
// reference strip, window correction, time-based gain) keep to one thread, and so does a short
// recording unless --threads= asked for more.
unsigned ReadingThreads(_KrDev* handle);

// Prints the column header and every frame of the recording of the run, as the player's frame
// callbacks would. `setUp` gives each decoding handle the run's measurement options and corrections
// (false: it printed why not). Returns the exit status.
int ReadOnThreads(unsigned threads, const std::function<bool(_KrDev*)>& setUp);

} // namespace korvan::dump

#endif // KORVAN_TOOLS_DUMP_THREADED_READ_H
