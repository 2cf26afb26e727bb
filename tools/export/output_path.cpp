// Output file names: the per-frame pattern and the files an export has created.
#include "output_path.h"

#include <sys/stat.h>
#include <unistd.h>

namespace korvan::exporter {

std::optional<PathPattern> PathPattern::Parse(const std::string& text)
{
    PathPattern pattern;
    std::string* part = &pattern.before_;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        if (pattern.hasNumber_)
            return std::nullopt;
        size_t j = i + 1;
        if (j < text.size() && text[j] == '0') {
            pattern.zeroPad_ = true;
            ++j;
        }
        unsigned width = 0;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9' && width < 100)
            width = width * 10 + static_cast<unsigned>(text[j++] - '0');
        if (j >= text.size() || (text[j] != 'd' && text[j] != 'i' && text[j] != 'u') || width > 20)
            return std::nullopt;
        pattern.width_ = width;
        pattern.hasNumber_ = true;
        part = &pattern.after_;
        i = j;
    }
    return pattern;
}

std::string PathPattern::Expand(unsigned number) const
{
    std::string digits = std::to_string(number);
    if (digits.size() < width_)
        digits.insert(0, width_ - digits.size(), zeroPad_ ? '0' : ' ');
    return With(digits);
}

std::string PathPattern::With(const std::string& text) const
{
    return hasNumber_ ? before_ + text + after_ : before_;
}

CreatedFiles::~CreatedFiles()
{
    if (keep_)
        return;
    for (const std::string& path : paths_) {
        struct stat info{};
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            unlink(path.c_str());
    }
}

void CreatedFiles::Add(const std::string& path)
{
    paths_.push_back(path);
}

} // namespace korvan::exporter
