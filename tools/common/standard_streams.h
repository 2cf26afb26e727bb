// The end of a tool's run: standard output and error must have reached their destination.
#ifndef KORVAN_TOOLS_STANDARD_STREAMS_H
#define KORVAN_TOOLS_STANDARD_STREAMS_H

namespace korvan::tools {

// Flushes and closes standard output and flushes standard error. Returns `exitStatus`, or 1 (after an
// "***ERROR:" line, where standard error still works) when either lost what was written to it: a
// full disk or a closed pipe shows only here.
int FinishStandardStreams(int exitStatus);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_STANDARD_STREAMS_H
