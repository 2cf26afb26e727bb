// Text a camera reports about itself (product name, serial, firmware), made safe to print.
#include "device_text.h"

#include <cstdio>

namespace korvan::tools {

std::string PrintableDeviceText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        }
    }
    return out;
}

} // namespace korvan::tools
