// KORVANConfig --list: one line per camera of the maker, whether it can be opened or not.
#ifndef KORVAN_TOOLS_CONFIG_CAMERA_LIST_H
#define KORVAN_TOOLS_CONFIG_CAMERA_LIST_H

#include "camera_choice.h"

#include <cstdio>
#include <string>

namespace korvan::tools {

// The line of one surveyed camera (without the line end).
std::string DescribeCamera(const SurveyEntry& entry);

// Prints one line per camera to `out`, or a line saying there is none. Returns the exit status.
int ListCameras(FILE* out);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_CONFIG_CAMERA_LIST_H
