// The names of the recordings that go on after a camera came back: walk.kri, walk-2.kri, walk-3.kri.
#ifndef KORVAN_TOOLS_DUMP_RECORDING_SEQUENCE_H
#define KORVAN_TOOLS_DUMP_RECORDING_SEQUENCE_H

#include <string>

namespace korvan::dump {

// The path of recording number `sequence` (1 is `path` itself): "-N" goes before the extension of
// the file name, or at its end when it has none.
std::string SequencedPath(const std::string& path, unsigned sequence);

} // namespace korvan::dump

#endif // KORVAN_TOOLS_DUMP_RECORDING_SEQUENCE_H
