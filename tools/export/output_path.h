// Output file names: the per-frame pattern ("frame_%05d.png") and the files an export has created,
// removed again when the export fails.
#ifndef KORVAN_TOOLS_EXPORT_OUTPUT_PATH_H
#define KORVAN_TOOLS_EXPORT_OUTPUT_PATH_H

#include <sys/types.h>

#include <mutex>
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

// The files an export creates. Each is written under a temporary name beside its target (Stage) and
// renamed over the target only when the whole export succeeded (Commit): a failure or an interruption
// leaves an older file of that name untouched and no partial file behind. A target that is no
// regular file (/dev/full, a pipe) is written directly and never removed.
class CreatedFiles {
public:
    CreatedFiles() = default;
    CreatedFiles(const CreatedFiles&) = delete;
    CreatedFiles& operator=(const CreatedFiles&) = delete;
    ~CreatedFiles();
    // Refuses any target that is this file (the export's input), through whatever path or link.
    void Protect(const std::string& inputPath);
    // Records a file of the export, in the order the sidecar lists them.
    void Add(const std::string& path);
    // The path to write `target` to: a fresh temporary file in the target's folder. Empty, with
    // `error` set, when the target is the input, was staged already in this export, or the folder
    // takes no file. Any thread may call it.
    std::string Stage(const std::string& target, std::string& error);
    // Moves every staged file over its target; false with `error` set when one cannot be.
    bool Commit(std::string& error);
    const std::vector<std::string>& Paths() const { return paths_; }

private:
    struct Staged {
        std::string target;
        std::string temporary; // empty: written directly
    };
    std::mutex mutex_; // guards staged_
    std::vector<Staged> staged_;
    std::vector<std::string> paths_;
    bool protected_ = false;
    dev_t inputDevice_ = 0;
    ino_t inputInode_ = 0;
    bool committed_ = false;
};

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_OUTPUT_PATH_H
