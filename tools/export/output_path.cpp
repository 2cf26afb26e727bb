// Output file names: the per-frame pattern and the files an export has created.
#include "output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace korvan::exporter {

// Copies literal characters into before_ until the one conversion, then into after_. For example,
// "frame_%05d.png" gives before_ "frame_", zeroPad_ set, width_ 5 and after_ ".png".
std::optional<PathPattern> PathPattern::Parse(const std::string& text)
{
    PathPattern pattern;
    std::string* part = &pattern.before_;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        // "%%" adds a single '%' to whichever part is being filled and does not count as the
        // conversion.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        // A second conversion makes the whole pattern invalid.
        if (pattern.hasNumber_)
            return std::nullopt;
        size_t j = i + 1;
        if (j < text.size() && text[j] == '0') {
            pattern.zeroPad_ = true;
            ++j;
        }
        unsigned width = 0;
        // Stops adding digits once width reaches 100, so a long run of digits cannot overflow; the
        // next check then rejects it, because the character after is a digit or the width is above
        // 20.
        while (j < text.size() && text[j] >= '0' && text[j] <= '9' && width < 100)
            width = width * 10 + static_cast<unsigned>(text[j++] - '0');
        // Only d, i or u may follow the optional 0 and the width; a trailing lone '%', "%x" or
        // "%-5d" returns empty.
        if (j >= text.size() || (text[j] != 'd' && text[j] != 'i' && text[j] != 'u') || width > 20)
            return std::nullopt;
        pattern.width_ = width;
        pattern.hasNumber_ = true;
        part = &pattern.after_;
        // Setting i to the conversion letter lets the loop's ++i step past it.
        i = j;
    }
    return pattern;
}

// Pads to width_ but never truncates: with width 5 and the 0 flag, 42 gives "00042", without the
// flag "   42", and 1234567 stays "1234567".
std::string PathPattern::Expand(unsigned number) const
{
    std::string digits = std::to_string(number);
    if (digits.size() < width_)
        digits.insert(0, width_ - digits.size(), zeroPad_ ? '0' : ' ');
    return With(digits);
}

std::string PathPattern::With(const std::string& text) const
{
    // Without a conversion, before_ holds the whole name and `text` is dropped, so every number
    // yields the same name.
    return hasNumber_ ? before_ + text + after_ : before_;
}

namespace {

// The folder of a path and its last name ("." for a bare name).
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.rfind('/');
    // "out.png" gives folder "." and name "out.png"; "/a" gives "/" and "a"; "d/x" gives "d" and
    // "x".
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CurrentUmask()
{
    // The umask can only be read by setting it, so it is set to 0 and restored straight away.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

// An export that never reached a successful Commit removes each temporary still pending; direct
// targets (empty temporary) and files already renamed (temporary cleared) are left alone.
CreatedFiles::~CreatedFiles()
{
    if (committed_)
        return;
    for (const Staged& file : staged_)
        if (!file.temporary.empty())
            unlink(file.temporary.c_str());
}

void CreatedFiles::Protect(const std::string& inputPath)
{
    struct stat info{};
    // When the input cannot be stat'ed, no protection is set up and any target is accepted.
    if (stat(inputPath.c_str(), &info) != 0)
        return;
    protected_ = true;
    inputDevice_ = info.st_dev;
    inputInode_ = info.st_ino;
}

void CreatedFiles::Add(const std::string& path)
{
    paths_.push_back(path);
}

std::string CreatedFiles::Stage(const std::string& target, std::string& error)
{
    struct stat info{};
    const bool exists = stat(target.c_str(), &info) == 0;
    // Comparing device and inode catches the input under another path, through a symlink (stat
    // follows links) or through a hard link.
    if (exists && protected_ && info.st_dev == inputDevice_ && info.st_ino == inputInode_) {
        error = "the output " + target + " is the input";
        return "";
    }
    // The duplicate check and the push_back happen under one lock, so two threads cannot both
    // stage the same target.
    std::lock_guard lock(mutex_);
    for (const Staged& file : staged_) {
        if (file.target == target) {
            error = "the export would write " + target + " twice";
            return "";
        }
    }
    // An existing non-regular target is recorded with an empty temporary, so Commit skips it and
    // the destructor never unlinks it.
    if (exists && !S_ISREG(info.st_mode)) {
        staged_.push_back({target, ""});
        return target;
    }
    std::string folder;
    std::string name;
    SplitPath(target, folder, name);
    // mkstemp replaces the XXXXXX; keeping the temporary in the target's folder keeps the later
    // rename on one filesystem.
    std::string temporary = folder + "/." + name + ".partial-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        return "";
    }
    // The finished file gets the mode the target had, or the one a new file gets.
    fchmod(fd, exists ? (info.st_mode & 07777) : (0666 & ~CurrentUmask()));
    // Only the name is returned; the caller reopens it to write.
    close(fd);
    staged_.push_back({target, temporary});
    return temporary;
}

bool CreatedFiles::Commit(std::string& error)
{
    std::lock_guard lock(mutex_);
    // Renames in staging order; on a failure, earlier targets are already replaced, and later
    // temporaries remain for the destructor to remove because committed_ stays false.
    for (Staged& file : staged_) {
        if (file.temporary.empty())
            continue;
        if (rename(file.temporary.c_str(), file.target.c_str()) != 0) {
            error = "cannot write " + file.target + ": " + std::strerror(errno);
            return false;
        }
        // Cleared so the destructor does not try to unlink a name that was already renamed away.
        file.temporary.clear();
    }
    committed_ = true;
    return true;
}

} // namespace korvan::exporter
