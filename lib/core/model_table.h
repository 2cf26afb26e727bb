// The model table's part in making a decoder: the model row of one handle given to another.
#ifndef KORVAN_CORE_MODEL_TABLE_H
#define KORVAN_CORE_MODEL_TABLE_H

#include "core/internal.h"

namespace korvan {

// Gives `to`, a fresh handle, the model row `from` was opened with: geometry, converter and telemetry
// revision, undistortion strength, circumference availability, reference strip with empty averages,
// and the per-pixel buffers. The row is fixed once a handle is open, so `from` needs no lock.
void CopyModelRow(const _KrDev& from, _KrDev* to);

} // namespace korvan

#endif // KORVAN_CORE_MODEL_TABLE_H
