// The "***ERROR:" line both tools print for a failed library call.
#ifndef KORVAN_TOOLS_ERROR_REPORT_H
#define KORVAN_TOOLS_ERROR_REPORT_H

#include "korvan.h"

namespace korvan::tools {

// A failure with no handle yet (opening failed); hostError is what the look-up returned.
void ReportStatus(unsigned int status, unsigned int hostError);

// A failure of a call on a handle: the line carries the detail of the layer that failed.
void ReportStatus(unsigned int status, _KrDev* handle);

// Any other failure: "***ERROR:" and the formatted text as one line. Returns the exit status 1.
__attribute__((format(printf, 1, 2))) int ReportError(const char* format, ...);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_ERROR_REPORT_H
