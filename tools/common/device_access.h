// Why a device file cannot be opened, in the user's terms: its owner group and mode, the process
// that holds it, and the fix.
#ifndef KORVAN_TOOLS_DEVICE_ACCESS_H
#define KORVAN_TOOLS_DEVICE_ACCESS_H

#include <string>
#include <sys/types.h>

namespace korvan::tools {

// The owner group and permission bits of a device file.
struct DeviceFileMode {
    bool known = false;
    std::string group; // the group's name, or its number when it has none
    gid_t gid = 0;
    mode_t mode = 0;
    bool userInGroup = false; // the process runs with this group (effective or supplementary)
};

DeviceFileMode ReadDeviceFileMode(const char* path);

// "crw-rw---- (0660)".
std::string DescribeMode(mode_t mode);

// "PID (name)" of the first other process with the file open, or "" when none can be seen.
std::string FindHolder(const char* path);

// One line (without the "***ERROR:" prefix or the line end) that explains an open that failed
// with `osError` and says what to do; "" for an error it has nothing to add to.
std::string ExplainOpenFailure(const char* path, int osError);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_DEVICE_ACCESS_H
