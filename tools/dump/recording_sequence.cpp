// The names of the recordings that go on after a camera came back.
#include "recording_sequence.h"

namespace korvan::dump {

std::string SequencedPath(const std::string& path, unsigned sequence)
{
    if (sequence <= 1)
        return path;
    const size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) // no extension, or a name that starts with a dot
        dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(sequence) + path.substr(dot);
}

} // namespace korvan::dump
