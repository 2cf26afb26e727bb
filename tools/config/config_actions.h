// The actions of KORVANConfig, run in the order of the options on one open camera.
#ifndef KORVAN_TOOLS_CONFIG_ACTIONS_H
#define KORVAN_TOOLS_CONFIG_ACTIONS_H

#include "korvan.h"

#include <string>
#include <vector>

namespace korvan::tools {

// Runs every option in order on `handle`; stops at the first that fails. Returns the exit status.
int RunActions(_KrDev* handle, const std::vector<std::string>& options);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_CONFIG_ACTIONS_H
