// The player's working record: buffers for the record in hand and the pacing clock.
#ifndef KORVAN_FILE_READ_CONTEXT_H
#define KORVAN_FILE_READ_CONTEXT_H

#include "file/record_reader.h"

#include <cstdint>
#include <memory>

// Created by the start of playback and freed by its stop; touched only under fileLock or by the
// player thread.
struct ReadContext {
    uint64_t frameSize = 0;   // frameBytes
    uint64_t trailerSize = 0; // 2 x width
    std::unique_ptr<uint8_t[]> frame;   // the raw frame read last (normal mode)
    std::unique_ptr<uint8_t[]> trailer; // the trailer read last
    korvan::ReadAhead ahead;            // records read beyond the one in hand
    int64_t pacingClock = 0;  // wall-clock ms at which pacing started
};

#endif // KORVAN_FILE_READ_CONTEXT_H
