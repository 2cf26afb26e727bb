// Fuzz target: KORVANDump's and KORVANConfig's command lines and KORVANConfig's option files, as
// the tools read them. The input is split at NUL bytes into arguments; its first byte picks the
// reader. Config options run on a handle that was never connected, so every camera call answers
// "not ready" right after the option's values were read; --wait and --reconnect are left out (they
// sleep or scan for cameras). Any crash or sanitizer report is a fault.
#include "fuzz_input.h"

#include "config/command_line.h"
#include "config/config_actions.h"
#include "config/option_file.h"
#include "dump/command_line.h"

#include "korvan.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitAtNul(const uint8_t* data, size_t size)
{
    std::vector<std::string> args{"tool"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(current);
    return args;
}

std::vector<char*> Argv(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

void RunConfigOptions(const std::vector<std::string>& options)
{
    std::vector<std::string> safe;
    for (const std::string& option : options) {
        if (option.rfind("--wait", 0) != 0 && option.rfind("--reconnect", 0) != 0)
            safe.push_back(option);
    }
    _KrDev* handle = nullptr;
    if (KrLib_CreateWithoutConnect(&handle) != KR_STATUS_OK)
        return;
    for (const std::string& option : safe) // one at a time: the list stops at the first failure
        korvan::tools::RunActions(handle, {option});
    KrLib_Release(handle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0] % 3;
    std::vector<std::string> args = SplitAtNul(data + 1, size - 1);
    std::vector<char*> argv = Argv(args);
    const int argc = static_cast<int>(args.size());
    if (choice == 0) {
        korvan::dump::RunState state;
        korvan::dump::ParseCommandLine(argc, argv.data(), state);
    } else if (choice == 1) {
        korvan::tools::ConfigCommand command;
        if (korvan::tools::ParseCommandLine(argc, argv.data(), command) < 0)
            RunConfigOptions(command.options);
    } else {
        std::vector<std::string> options;
        if (korvan::tools::SplitOptionText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                                           options) == korvan::tools::OptionText::Ok)
            RunConfigOptions(options);
    }
    return 0;
}
