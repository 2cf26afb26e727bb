// KORVANConfig option files: one option per line, '#' lines and empty lines ignored.
#include "option_file.h"

#include <cstdio>
#include <memory>

namespace korvan::tools {
namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

bool IsBinary(unsigned char c)
{
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
}

} // namespace

OptionText SplitOptionText(std::string_view text, std::vector<std::string>& options)
{
    for (const char c : text) {
        if (IsBinary(static_cast<unsigned char>(c)))
            return OptionText::Binary;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // A carriage return before the newline stays part of the option.
        if (!line.empty() && line[0] != '#')
            options.emplace_back(line);
    }
    return OptionText::Ok;
}

int ReadOptionFile(const char* path, std::vector<std::string>& options)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "re"));
    if (!file) {
        std::fprintf(stderr, "***ERROR:Faild to open file %s\n", path);
        return 1;
    }
    // One byte past the limit tells a file at the limit from a larger one (or an endless device).
    std::string text(kMaxOptionFileBytes + 1, '\0');
    const size_t length = std::fread(text.data(), 1, text.size(), file.get());
    if (std::ferror(file.get())) {
        std::fprintf(stderr, "***ERROR:Cannot read file %s\n", path);
        return 1;
    }
    if (length > kMaxOptionFileBytes) {
        std::fprintf(stderr, "***ERROR:File %s is larger than %zu bytes\n", path, kMaxOptionFileBytes);
        return 1;
    }
    text.resize(length);
    if (SplitOptionText(text, options) != OptionText::Ok) {
        std::fprintf(stderr, "***ERROR:File %s is not a text file of options\n", path);
        return 1;
    }
    if (options.empty()) {
        std::fprintf(stderr, "***ERROR:No options in file %s\n", path);
        return 1;
    }
    return -1;
}

} // namespace korvan::tools
