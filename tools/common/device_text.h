// Text a camera reports about itself (product name, serial, firmware), made safe to print.
#ifndef KORVAN_TOOLS_COMMON_DEVICE_TEXT_H
#define KORVAN_TOOLS_COMMON_DEVICE_TEXT_H

#include <string>
#include <string_view>

namespace korvan::tools {

// The text with every byte outside printable ASCII written as \xHH and a backslash as \\, so that
// a device cannot move the cursor, retitle the window or hide text on the terminal that prints it.
std::string PrintableDeviceText(std::string_view text);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_COMMON_DEVICE_TEXT_H
