// KORVANConfig option files: one option per line, '#' lines and empty lines ignored.
#ifndef KORVAN_TOOLS_CONFIG_OPTION_FILE_H
#define KORVAN_TOOLS_CONFIG_OPTION_FILE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::tools {

// An option file is text for people: anything larger is refused rather than read without end.
constexpr size_t kMaxOptionFileBytes = size_t{1} << 20;

enum class OptionText { Ok, Binary };

// Splits the text into options, one per line however long (only the line's newline is dropped). A
// control character other than tab, carriage return or newline makes the text binary.
OptionText SplitOptionText(std::string_view text, std::vector<std::string>& options);

// Reads the options of the file at `path`. Returns -1 to go on, or 1 after an "***ERROR:" line.
int ReadOptionFile(const char* path, std::vector<std::string>& options);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_CONFIG_OPTION_FILE_H
