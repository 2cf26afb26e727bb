// Output file names: the per-frame pattern ("frame_%05d.png") and the files an export has created,
// removed again when the export fails.
#ifndef KORVAN_TOOLS_EXPORT_OUTPUT_PATH_H
#define KORVAN_TOOLS_EXPORT_OUTPUT_PATH_H

#include <optional>
#include <string>
#include <vector>

namespace korvan::exporter {

// A file name with at most one printf-style integer conversion (%d, %i, %u with an optional 0 flag
// and width); "%%" is a percent sign. Only that conversion is ever expanded: the name is never used
// as a format string.
class PathPattern {
public:
    // Empty when the text has a conversion of another kind or more than one.
    static std::optional<PathPattern> Parse(const std::string& text);
    bool HasNumber() const { return hasNumber_; }
    std::string Expand(unsigned number) const;
    // The name with the conversion replaced by `text`.
    std::string With(const std::string& text) const;

private:
    std::string before_;
    std::string after_;
    bool hasNumber_ = false;
    bool zeroPad_ = false;
    unsigned width_ = 0;
};

// The files an export creates. Unless Keep() is called, they are removed when this ends: a failed
// export leaves nothing behind. Only regular files are removed (never /dev/full or a pipe).
class CreatedFiles {
public:
    CreatedFiles() = default;
    CreatedFiles(const CreatedFiles&) = delete;
    CreatedFiles& operator=(const CreatedFiles&) = delete;
    ~CreatedFiles();
    void Add(const std::string& path);
    void Keep() { keep_ = true; }
    const std::vector<std::string>& Paths() const { return paths_; }

private:
    std::vector<std::string> paths_;
    bool keep_ = false;
};

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_OUTPUT_PATH_H
