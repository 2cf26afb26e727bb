// The actions of KORVANConfig, run in the order of the options on one open camera.
#include "config_actions.h"

#include "error_report.h"
#include "option_text.h"
#include "value_reader.h"

#include <cstdint>
#include <cstdio>

namespace korvan::tools {
namespace {

// The most values one --get or --set carries; it sizes the value buffers.
constexpr unsigned kMaxCommandValues = 16;
// The bit of the configuration word that holds always-on; the other bits are left alone.
constexpr unsigned short kAlwaysOnBit = 0x0001;

// Result of one action: go on with the next option, or end the list with exit status 1.
enum class Outcome { Continue, Fail };

Outcome Fail(const char* message)
{
    std::fputs(message, stderr);
    return Outcome::Fail;
}

// ReportStatus prints the failure for status, and the Fail outcome then stops the option list.
Outcome FailWithStatus(unsigned int status, _KrDev* handle)
{
    ReportStatus(status, handle);
    return Outcome::Fail;
}

Outcome Get(_KrDev* handle, const char* text)
{
    uint16_t ids[2];
    unsigned idCount = 0;
    if (ReadHexList(text, 2, false, ids, idCount) != ListResult::Ok)
        return Fail("***ERROR:Invalid value after --get.\n");
    // Fewer than two fields, such as --get=0A, is refused before anything reaches the camera.
    if (idCount < 2)
        return Fail("***ERROR:Too few values after --get.\n");
    uint32_t count = 0;
    // The count is decimal and at most 16, so the reply fits values; a count of 17 fails here, and
    // a count of 0 passes and prints an empty line.
    if (!ReadValue(text, Radix::Decimal, count) || count > kMaxCommandValues)
        return Fail("***ERROR:Invalid value after --get.\n");

    std::fprintf(stderr, "GET: ModuleID=%04XH CommandIDBase=%04XH NumValues=%d\n", ids[0], ids[1],
                 static_cast<int>(count));
    // Zero-filled before the read.
    unsigned short values[kMaxCommandValues] = {};
    const unsigned int status = KrLib_CommandGet(handle, ids[0], ids[1], values, count);
    if (status != KR_STATUS_OK)
        return FailWithStatus(status, handle);
    // Each value prints as four hex digits on one line, after the GET line.
    for (uint32_t i = 0; i < count; ++i)
        std::fprintf(stderr, "%04X ", values[i]);
    std::fputs("\n", stderr);
    return Outcome::Continue;
}

Outcome Set(_KrDev* handle, const char* text)
{
    uint16_t ids[2];
    unsigned idCount = 0;
    if (ReadHexList(text, 2, false, ids, idCount) != ListResult::Ok)
        return Fail("***ERROR:Invalid value after --set.\n");
    if (idCount < 2)
        return Fail("***ERROR:Too few values after --set.\n");
    uint16_t values[kMaxCommandValues];
    unsigned count = 0;
    // More than kMaxCommandValues values gives TooMany; a field that is not hex gives Malformed;
    // both stop before anything is written.
    switch (ReadHexList(text, kMaxCommandValues, true, values, count)) {
    case ListResult::TooMany:
        return Fail("***ERROR:Too many datum after --set.\n");
    case ListResult::Malformed:
        return Fail("***ERROR:Invalid value after --set.\n");
    case ListResult::Ok:
        break;
    }

    std::fprintf(stderr, "SET: ModuleID=%04XH CommandIDBase=%04XH NumValues=%d\n", ids[0], ids[1],
                 static_cast<int>(count));
    const unsigned int status = KrLib_CommandSet(handle, ids[0], ids[1], values, count);
    if (status != KR_STATUS_OK)
        return FailWithStatus(status, handle);
    return Outcome::Continue;
}

Outcome Run(_KrDev* handle, const char* text)
{
    uint16_t ids[2];
    unsigned idCount = 0;
    // Run takes only the module ID and the command ID base, with no values after them.
    if (ReadHexList(text, 2, true, ids, idCount) != ListResult::Ok)
        return Fail("***ERROR:Invalid value after --run.\n");
    if (idCount < 2)
        return Fail("***ERROR:Too few values after --run.\n");

    std::fprintf(stderr, "RUN: ModuleID=%04XH CommandIDBase=%04XH\n", ids[0], ids[1]);
    const unsigned int status = KrLib_CommandRun(handle, ids[0], ids[1]);
    if (status != KR_STATUS_OK)
        return FailWithStatus(status, handle);
    return Outcome::Continue;
}

Outcome Wait(const char* text)
{
    uint32_t ms = 0;
    // The wait is in decimal milliseconds: --wait=500 sleeps half a second before the next option.
    if (!ReadValue(text, Radix::Decimal, ms))
        return Fail("***ERROR:Invalid value after --wait.\n");
    std::fprintf(stderr, "WAIT: %d\n", static_cast<int>(ms));
    SleepMs(ms);
    return Outcome::Continue;
}

Outcome SetAlwaysOn(_KrDev* handle, bool on)
{
    unsigned short word = 0;
    // This is a read-modify-write, so every bit of the configuration word other than kAlwaysOnBit
    // keeps its value.
    unsigned int status = KrLib_GetConfig(handle, &word);
    if (status != KR_STATUS_OK)
        return FailWithStatus(status, handle);
    const char* state = on ? "Enabled" : "Disabled";
    // When the bit already matches, nothing is written; with word 0x0005 and on set, the bit is
    // already 1, so only the state line is printed.
    if (((word & kAlwaysOnBit) != 0) == on) {
        std::fprintf(stderr, "ALWAYS-ON: %s\n", state);
        return Outcome::Continue;
    }
    // Disabling 0x0005 gives 0x0005 & ~0x0001 = 0x0004; enabling 0x0004 gives 0x0005.
    word = on ? static_cast<unsigned short>(word | kAlwaysOnBit) : static_cast<unsigned short>(word & ~kAlwaysOnBit);
    status = KrLib_SetConfig(handle, word);
    if (status != KR_STATUS_OK)
        return FailWithStatus(status, handle);
    std::fprintf(stderr, "ALWAYS-ON: %s\n", state);
    return Outcome::Continue;
}

// An unreadable value ends the list silently; a failing write is reported and the list goes on.
Outcome SetFlags(_KrDev* handle, const char* text)
{
    uint32_t word = 0;
    if (!ReadValue(text, Radix::Hexadecimal, word))
        return Outcome::Fail;
    // --flags=1F2 writes 0x01F2; a value above 0xFFFF keeps only its low 16 bits through the cast.
    const unsigned int status = KrLib_SetConfig(handle, static_cast<unsigned short>(word));
    if (status != KR_STATUS_OK)
        ReportStatus(status, handle);
    return Outcome::Continue;
}

Outcome Info(_KrDev* handle)
{
    // The library version prints as three byte fields: 0x010203 shows as 1.2.3.
    const unsigned int version = KrLib_GetLibVersion();
    const unsigned int firmware = KrLib_GetFirmwareVersion(handle);
    unsigned short serial[4] = {};
    // Four 16-bit words, printed as XXXX-XXXX-XXXX-XXXX, the form --serial takes.
    KrLib_GetSerialNumber(handle, serial);
    std::fprintf(stderr, "INFO: LibVersion=%d.%d.%d FirmwareVersion=%d.%d SerialNumber=%04X-%04X-%04X-%04X\n",
                 static_cast<int>(version >> 16), static_cast<int>((version >> 8) & 255),
                 static_cast<int>(version & 255), static_cast<int>(firmware >> 8),
                 static_cast<int>(firmware & 255), serial[0], serial[1], serial[2], serial[3]);
    return Outcome::Continue;
}

Outcome Reconnect(_KrDev* handle)
{
    const unsigned int status = KrLib_Reconnect(handle);
    if (status != KR_STATUS_OK)
        return FailWithStatus(status, handle);
    std::fputs("RECONNECT\n", stderr);
    return Outcome::Continue;
}

const char* ValueText(const std::string& option, const char* prefix)
{
    // Needs option to start with prefix, which RunOne checks first; the pointer is into option and
    // lives only as long as option does.
    return option.c_str() + std::char_traits<char>::length(prefix);
}

Outcome RunOne(_KrDev* handle, const std::string& option)
{
    const char* arg = option.c_str();
    if (MatchesOption(arg, "--get="))
        return Get(handle, ValueText(option, "--get="));
    if (MatchesOption(arg, "--set="))
        return Set(handle, ValueText(option, "--set="));
    if (MatchesOption(arg, "--run="))
        return Run(handle, ValueText(option, "--run="));
    if (MatchesOption(arg, "--wait="))
        return Wait(ValueText(option, "--wait="));
    if (MatchesOption(arg, "--enable-always-on"))
        return SetAlwaysOn(handle, true);
    if (MatchesOption(arg, "--disable-always-on"))
        return SetAlwaysOn(handle, false);
    if (MatchesOption(arg, "--flags="))
        return SetFlags(handle, ValueText(option, "--flags="));
    if (MatchesOption(arg, "--info"))
        return Info(handle);
    if (MatchesOption(arg, "--reconnect"))
        return Reconnect(handle);
    if (MatchesOption(arg, "--dev=") || MatchesOption(arg, "--serial="))
        return Outcome::Continue; // chosen before opening
    // Anything unrecognised stops the list, but the options before it have already reached the
    // camera.
    std::fprintf(stderr, "***ERROR:Unknown option: %s\n", arg);
    return Outcome::Fail;
}

} // namespace

int RunActions(_KrDev* handle, const std::vector<std::string>& options)
{
    for (const std::string& option : options) {
        // Actions that already ran are not undone: a --set followed by a bad --get leaves the set
        // value in place.
        if (RunOne(handle, option) == Outcome::Fail)
            return 1;
    }
    return 0;
}

} // namespace korvan::tools
