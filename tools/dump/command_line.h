// The KORVANDump command line: options recognised by prefix in a fixed order.
#ifndef KORVAN_TOOLS_DUMP_COMMAND_LINE_H
#define KORVAN_TOOLS_DUMP_COMMAND_LINE_H

#include "run_state.h"

namespace korvan::dump {

// Parses the arguments into `state`. Returns -1 to go on, or the exit status after printing the
// usage text or an error line.
int ParseCommandLine(int argc, char** argv, RunState& state);

} // namespace korvan::dump

#endif // KORVAN_TOOLS_DUMP_COMMAND_LINE_H
