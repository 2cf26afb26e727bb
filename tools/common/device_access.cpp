// Why a device file cannot be opened, in the user's terms.
#include "device_access.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace korvan::tools {
namespace {

// The effective group is checked first, then the supplementary groups. getgroups(0, nullptr) only
// counts them, and a count of zero or an error means there is nothing more to check.
bool ProcessHasGroup(gid_t gid)
{
    if (getegid() == gid)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // The loop is bounded by this second result, so a failing call (-1) checks no entries.
    const int read = getgroups(count, groups.data());
    for (int i = 0; i < read; ++i)
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    return false;
}

// A gid with no group entry is shown as its number, for example "985".
std::string GroupName(gid_t gid)
{
    if (const group* entry = getgrgid(gid))
        return entry->gr_name;
    return std::to_string(gid);
}

} // namespace

// If stat fails, `known` stays false and the other fields keep their defaults, so callers test
// `known` first.
DeviceFileMode ReadDeviceFileMode(const char* path)
{
    DeviceFileMode result;
    struct stat info{};
    if (stat(path, &info) != 0)
        return result;
    result.known = true;
    result.gid = info.st_gid;
    result.group = GroupName(info.st_gid);
    result.mode = info.st_mode;
    result.userInGroup = ProcessHasGroup(info.st_gid);
    return result;
}

// The type letter covers character devices, directories and regular files, with '?' for anything
// else. Mode 020660 on a character device gives "crw-rw---- (0660)". The octal part keeps the
// setuid, setgid and sticky bits, which the letters do not show.
std::string DescribeMode(mode_t mode)
{
    char text[32];
    const char type = S_ISCHR(mode) ? 'c' : S_ISDIR(mode) ? 'd' : S_ISREG(mode) ? '-' : '?';
    std::snprintf(text, sizeof text, "%c%c%c%c%c%c%c%c%c%c (%04o)", type, mode & S_IRUSR ? 'r' : '-',
                  mode & S_IWUSR ? 'w' : '-', mode & S_IXUSR ? 'x' : '-', mode & S_IRGRP ? 'r' : '-',
                  mode & S_IWGRP ? 'w' : '-', mode & S_IXGRP ? 'x' : '-', mode & S_IROTH ? 'r' : '-',
                  mode & S_IWOTH ? 'w' : '-', mode & S_IXOTH ? 'x' : '-', static_cast<unsigned>(mode & 07777));
    return text;
}

// Each process's fd links under /proc are compared byte for byte with `path`, and the scan stops
// at the first match. If /proc cannot be opened, or no match is found, the result is "".
std::string FindHolder(const char* path)
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return "";
    const std::string self = std::to_string(getpid());
    std::string holder;
    while (const dirent* entry = readdir(proc)) {
        // Only names beginning with 1 to 9 are process ids. ".", "..", "self" and the like are
        // skipped, and so is this process.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || self == entry->d_name)
            continue;
        const std::string fdDir = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str()); // other users' processes are unreadable: skipped
        if (!fds)
            continue;
        while (const dirent* fd = readdir(fds)) {
            char target[4096];
            const std::string link = fdDir + "/" + fd->d_name;
            // readlink writes no terminator, so one byte is kept for the terminator added below.
            const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            if (length <= 0)
                continue;
            target[length] = '\0';
            if (std::strcmp(target, path) == 0) {
                std::string name;
                // If comm cannot be read, the name stays empty, which gives "1234 ()".
                std::getline(std::ifstream(std::string("/proc/") + entry->d_name + "/comm"), name);
                holder = std::string(entry->d_name) + " (" + name + ")";
                break;
            }
        }
        closedir(fds);
        if (!holder.empty())
            break;
    }
    closedir(proc);
    return holder;
}

// Only EACCES, EPERM and EBUSY get text. In the permission case, one of three messages is chosen:
// the file could not be stat'ed, the process has the group yet is refused, or the process lacks
// the group.
std::string ExplainOpenFailure(const char* path, int osError)
{
    if (osError == EACCES || osError == EPERM) {
        const DeviceFileMode file = ReadDeviceFileMode(path);
        std::string text = std::string("Permission denied on ") + path;
        if (!file.known)
            return text + ": install the udev rule of the kit (see KORVANConfig --doctor)";
        text += " (group " + file.group + ", mode " + DescribeMode(file.mode) + "): ";
        // The process already has the owning group, so joining it would not help, and only the
        // rule is suggested.
        if (file.userInGroup)
            return text + "the group may open it but the file refuses; install the udev rule of the kit "
                          "(see KORVANConfig --doctor)";
        return text + "join the group (sudo usermod -aG " + file.group +
               " $USER, then log in again) or install the udev rule of the kit (see KORVANConfig --doctor)";
    }
    if (osError == EBUSY) {
        const std::string holder = FindHolder(path);
        if (holder.empty())
            return std::string(path) + " is busy: another program uses the camera; close it and try again";
        return std::string(path) + " is busy: process " + holder + " holds it; close that program and try again";
    }
    return "";
}

} // namespace korvan::tools
