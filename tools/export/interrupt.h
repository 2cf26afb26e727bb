// SIGINT and SIGTERM during an export: noted by a flag that the run looks at between frames.
#ifndef KORVAN_TOOLS_EXPORT_INTERRUPT_H
#define KORVAN_TOOLS_EXPORT_INTERRUPT_H

namespace korvan::exporter {

// Installs the handlers, unless whoever started the tool ignores the signal (a background job).
void InstallInterruptHandlers();
// True once either signal came.
bool InterruptRequested();

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_INTERRUPT_H
