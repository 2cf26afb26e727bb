// KORVANConfig --doctor: what usually keeps a camera from showing up or opening, one line per
// finding with its fix.
#ifndef KORVAN_TOOLS_CONFIG_DOCTOR_H
#define KORVAN_TOOLS_CONFIG_DOCTOR_H

#include <cstdio>
#include <string>
#include <vector>

namespace korvan::tools {

// Where the checks look; the defaults are the system's places.
struct DoctorSetup {
    unsigned vendorId = 0;
    std::string usbDevicesDir = "/sys/bus/usb/devices";
    std::vector<std::string> udevRuleDirs = {"/etc/udev/rules.d", "/run/udev/rules.d", "/lib/udev/rules.d",
                                             "/usr/lib/udev/rules.d"};
};

// Prints the findings and a closing line to `out`; returns the number of problems found.
int RunDoctor(const DoctorSetup& setup, FILE* out);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_CONFIG_DOCTOR_H
