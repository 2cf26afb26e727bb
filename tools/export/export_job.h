// KORVANExport's run: open the input, plan the selection, decode each chosen frame once and hand it
// to every output, then write the sidecar. A failure removes every file the run created.
#ifndef KORVAN_TOOLS_EXPORT_EXPORT_JOB_H
#define KORVAN_TOOLS_EXPORT_EXPORT_JOB_H

#include <string>
#include <vector>

namespace korvan::exporter {

// The whole tool on the arguments after the program name; returns the exit status.
int RunExport(const std::vector<std::string>& args);

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_EXPORT_JOB_H
