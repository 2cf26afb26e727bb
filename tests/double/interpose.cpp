// The libc entry points the double takes over: device files /dev/videoN, the sysfs identity files and
// every call on a camera descriptor go to the double; everything else reaches the real system untouched.
#undef _FORTIFY_SOURCE
#include "double/double_internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

using namespace korvan_double;

namespace {

// Looks up the next definition of `name` after this library in symbol lookup order (dlsym with
// RTLD_NEXT) and casts it to the function pointer type F, so a wrapper can hand a call on to the
// real libc function.
template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Resolves the next definition of a libc function once, on first use.
#define KORVAN_REAL(name, type)                                                                                \
    static const auto real_##name = Next<type>(#name)

// Other goes to the real system untouched; DeviceFile is an exact /dev/videoN; SysfsIdentity is
// one of the three identity files of a camera; SysfsOther is anything else under the video4linux
// class directory, which the double answers with ENOENT.
enum class PathKind { Other, DeviceFile, SysfsIdentity, SysfsOther };
enum class SysfsFile { IdVendor, IdProduct, Product };

// camera stays -1 and file stays IdVendor unless Classify fills them; camera holds the N parsed
// from the path, not a checked camera.
struct PathMatch {
    PathKind kind = PathKind::Other;
    int camera = -1;
    SysfsFile file = SysfsFile::IdVendor;
};

// Reads a video device number as the kernel writes it (no sign, no leading zero).
bool ReadIndex(const char*& p, int* index)
{
    // Refuses a path with no digit here and a zero followed by another digit, so "/dev/video01" is
    // not read as camera 1 while "/dev/video0" is.
    if (*p < '0' || *p > '9' || (*p == '0' && p[1] >= '0' && p[1] <= '9'))
        return false;
    long value = 0;
    // Stops taking digits once the value reaches 1000000, so the int cast cannot overflow; the
    // unread digits then make the caller's check of the next character fail.
    while (*p >= '0' && *p <= '9' && value < 1000000)
        value = value * 10 + (*p++ - '0');
    *index = static_cast<int>(value);
    // On success p is left on the first character after the digits, which both callers go on to
    // check.
    return true;
}

// Decides from the path text alone, without touching the filesystem; for example
// "/sys/class/video4linux/video2/device/..//idProduct" gives SysfsIdentity, camera 2, IdProduct.
PathMatch Classify(const char* path)
{
    PathMatch match;
    // A null path stays Other, so the real function receives it and reports its own error.
    if (!path)
        return match;
    if (std::strncmp(path, "/dev/video", 10) == 0) {
        const char* p = path + 10;
        int index = 0;
        // Only an exact "/dev/videoN" matches; "/dev/video" fails ReadIndex, and "/dev/video0x"
        // fails the end-of-string test.
        if (ReadIndex(p, &index) && *p == '\0') {
            match.kind = PathKind::DeviceFile;
            match.camera = index;
        }
        // Every other path under /dev/video, matched or not, returns here and never reaches the
        // sysfs checks.
        return match;
    }
    constexpr char kSysfs[] = "/sys/class/video4linux/";
    if (std::strncmp(path, kSysfs, sizeof kSysfs - 1) != 0)
        return match;
    // The double owns the video4linux class: only the identity files of its cameras exist there.
    match.kind = PathKind::SysfsOther;
    // p now points just past the class directory, at what should be "videoN".
    const char* p = path + sizeof kSysfs - 1;
    int index = 0;
    // The library joins "videoN/device/../" and "/idVendor", so the slash may be doubled.
    if (std::strncmp(p, "video", 5) != 0 || !ReadIndex(p += 5, &index) || std::strncmp(p, "/device/../", 11) != 0)
        return match;
    p += 11;
    while (*p == '/')
        ++p;
    // Only these three names match; any other file below a camera's device directory stays
    // SysfsOther and so does not exist.
    if (std::strcmp(p, "idVendor") == 0)
        match.file = SysfsFile::IdVendor;
    else if (std::strcmp(p, "idProduct") == 0)
        match.file = SysfsFile::IdProduct;
    else if (std::strcmp(p, "product") == 0)
        match.file = SysfsFile::Product;
    else
        return match;
    // The kind is set only here, so every early return above leaves SysfsOther.
    match.kind = PathKind::SysfsIdentity;
    match.camera = index;
    return match;
}

// Sets errno and returns -1, the libc failure convention, so a wrapper can write `return Fail(E)`.
int Fail(int error)
{
    errno = error;
    return -1;
}

// The camera a path belongs to while it exists; null (ENOENT) otherwise. Lock held.
CameraState* CameraForPath(DoubleState& state, const PathMatch& match)
{
    // No camera ever owns a SysfsOther path, whatever number it carries.
    if (match.kind == PathKind::SysfsOther)
        return nullptr;
    CameraState* camera = PresentCamera(state, match.camera);
    // An identity file is refused while the camera's sysfs flag is clear, even though its device
    // file would still resolve.
    if (camera && match.kind == PathKind::SysfsIdentity && !camera->sysfs)
        return nullptr;
    return camera;
}

// Ids are written as four lowercase hex digits and a newline, so a value of 0x2301 gives "2301\n";
// the product file holds the name plus a newline.
std::string SysfsText(const CameraState& camera, SysfsFile file)
{
    char line[96];
    switch (file) {
    case SysfsFile::IdVendor:
        std::snprintf(line, sizeof line, "%04x\n", camera.sysVendor);
        return line;
    case SysfsFile::IdProduct:
        std::snprintf(line, sizeof line, "%04x\n", camera.sysProduct);
        return line;
    case SysfsFile::Product:
        // The Product case leaves the switch and reaches the return below.
        break;
    }
    return camera.productName + "\n";
}

// An anonymous memory-backed file gives a real descriptor that read, fstat and close accept; of
// the open flags only O_CLOEXEC is carried over, as MFD_CLOEXEC.
int MemoryFile(const char* name, int flags)
{
    return memfd_create(name, (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
}

// open() of a path the double owns.
int OpenOwned(const PathMatch& match, int flags)
{
    DoubleState& state = State();
    // Held across the lookup and BindFd, so the camera cannot change between finding it and
    // binding the descriptor.
    std::unique_lock lock(state.mutex);
    CameraState* camera = CameraForPath(state, match);
    if (!camera)
        return Fail(ENOENT);
    if (match.kind == PathKind::DeviceFile) {
        // A scripted open error makes opening the device fail with that errno before any
        // descriptor is made.
        if (camera->openErrno != 0)
            return Fail(camera->openErrno);
        char name[32];
        // The memfd name carries the camera index, e.g. camera 0 gives "korvan-double-video0".
        std::snprintf(name, sizeof name, "korvan-double-video%d", camera->index);
        int fd = MemoryFile(name, flags);
        // Binding records the descriptor as this camera's, which is how the ioctl, mmap, poll and
        // close wrappers later recognise it through CameraForFd.
        if (fd >= 0)
            BindFd(state, *camera, fd);
        return fd;
    }
    // Identity files are read-only: a write-only or read-write open gets EACCES.
    if ((flags & O_ACCMODE) != O_RDONLY)
        return Fail(EACCES);
    std::string text = SysfsText(*camera, match.file);
    // The text is copied out first, so the memfd is made and filled without holding the lock.
    lock.unlock();
    int fd = MemoryFile("korvan-double-sysfs", flags);
    if (fd < 0)
        return fd;
    // The offset is rewound so the caller reads from the start; on a short write or a failed seek
    // the descriptor goes straight to libc's close, and errno is saved first because close may
    // change it.
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || lseek(fd, 0, SEEK_SET) != 0) {
        int error = errno;
        Real().close(fd);
        return Fail(error);
    }
    return fd;
}

// stat() of a path the double owns.
int StatOwned(const PathMatch& match, struct stat* st)
{
    DoubleState& state = State();
    std::lock_guard lock(state.mutex);
    CameraState* camera = CameraForPath(state, match);
    if (!camera)
        return Fail(ENOENT);
    // A null buffer is checked after the existence check, so a missing path still reports ENOENT.
    if (!st)
        return Fail(EFAULT);
    *st = {};
    st->st_nlink = 1;
    st->st_blksize = 4096;
    if (match.kind == PathKind::DeviceFile) {
        // Device files look like character devices with mode 0660 and rdev major 81, the number
        // Linux gives video4linux, with the camera index as minor: camera 3 gives 81:3.
        st->st_mode = S_IFCHR | 0660;
        st->st_rdev = makedev(81, static_cast<unsigned>(camera->index));
        st->st_dev = makedev(0, 5);
        // Inode numbers differ per camera: 1000 plus the index for device files.
        st->st_ino = 1000 + static_cast<ino_t>(camera->index);
    } else {
        st->st_mode = S_IFREG | 0444;
        // The size stays 4096 whatever the length of the file's text.
        st->st_size = 4096;
        st->st_dev = makedev(0, 21);
        // Each camera has four slots for its three files: camera 1's idProduct (enum value 1)
        // gives 2000 + 4 + 1 = 2005.
        st->st_ino = 2000 + static_cast<ino_t>(camera->index) * 4 + static_cast<ino_t>(match.file);
    }
    return 0;
}

// Existence follows stat; a device file accepts any mode, while an identity file refuses W_OK or
// X_OK with EACCES and allows F_OK and R_OK.
int AccessOwned(const PathMatch& match, int mode)
{
    DoubleState& state = State();
    std::lock_guard lock(state.mutex);
    if (!CameraForPath(state, match))
        return Fail(ENOENT);
    if (match.kind == PathKind::SysfsIdentity && (mode & (W_OK | X_OK)))
        return Fail(EACCES);
    return 0;
}

bool TakesMode(int flags)
{
    // A mode argument is passed only with O_CREAT or O_TMPFILE; O_TMPFILE is compared as a whole
    // because it includes the O_DIRECTORY bit.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

// Paths relative to a directory descriptor are never the double's.
PathMatch ClassifyAt(int dirfd, const char* path)
{
    (void)dirfd;
    // dirfd plays no part, since an absolute path ignores it; a null path stays Other.
    if (!path || path[0] != '/')
        return PathMatch{};
    return Classify(path);
}

// Maps an fopen mode to open bits: "r" to O_RDONLY, "w" or "a" to O_WRONLY, any '+' to O_RDWR, an
// 'e' adds O_CLOEXEC; "r+" on an identity file therefore fails with EACCES.
int FopenFlags(const char* mode)
{
    int flags = O_RDONLY;
    if (mode && (mode[0] == 'w' || mode[0] == 'a'))
        flags = O_WRONLY;
    if (mode && std::strchr(mode, '+'))
        flags = O_RDWR;
    if (mode && std::strchr(mode, 'e'))
        flags |= O_CLOEXEC;
    return flags;
}

FILE* FopenOwned(const PathMatch& match, const char* mode)
{
    int fd = OpenOwned(match, FopenFlags(mode));
    if (fd < 0)
        return nullptr;
    FILE* stream = fdopen(fd, mode);
    // When fdopen fails the descriptor is closed, and errno is restored to fdopen's error, which
    // close could otherwise replace.
    if (!stream) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

template <typename Stat64>
int StatOwned64(const PathMatch& match, Stat64* out)
{
    // The 64-bit result is a byte copy of a plain stat, which the assertion lets only when both
    // structures have the same size.
    static_assert(sizeof(Stat64) == sizeof(struct stat), "stat64 and stat share one layout on this platform");
    struct stat st{};
    int result = StatOwned(match, &st);
    if (result == 0)
        std::memcpy(static_cast<void*>(out), &st, sizeof st);
    return result;
}

} // namespace

namespace korvan_double {

// The libc functions the double's own code calls, each resolved once in a function-local static,
// so internal calls reach the system rather than these wrappers.
const RealCalls& Real()
{
    static const RealCalls calls{
        Next<int (*)(const char*, int, ...)>("open"),
        Next<int (*)(int)>("close"),
        Next<int (*)(int, unsigned long, ...)>("ioctl"),
        Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap"),
        Next<int (*)(void*, size_t)>("munmap"),
        Next<int (*)(struct pollfd*, nfds_t, int)>("poll"),
    };
    return calls;
}

} // namespace korvan_double

extern "C" {

// ---- open family ----

KORVAN_DOUBLE_EXPORT int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    // The variadic mode is read only when the flags say it was passed; otherwise 0 is handed on.
    if (TakesMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    PathMatch match = Classify(path);
    // Every owned kind goes to OpenOwned, including SysfsOther, which then fails with ENOENT.
    if (match.kind != PathKind::Other)
        return OpenOwned(match, flags);
    return Real().open(path, flags, mode);
}

KORVAN_DOUBLE_EXPORT int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (TakesMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return OpenOwned(match, flags);
    // KORVAN_REAL resolves the real function on the first call that reaches here.
    KORVAN_REAL(open64, int (*)(const char*, int, ...));
    return real_open64(path, flags, mode);
}

KORVAN_DOUBLE_EXPORT int openat(int dirfd, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (TakesMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    PathMatch match = ClassifyAt(dirfd, path);
    if (match.kind != PathKind::Other)
        return OpenOwned(match, flags);
    KORVAN_REAL(openat, int (*)(int, const char*, int, ...));
    return real_openat(dirfd, path, flags, mode);
}

KORVAN_DOUBLE_EXPORT int openat64(int dirfd, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (TakesMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    PathMatch match = ClassifyAt(dirfd, path);
    if (match.kind != PathKind::Other)
        return OpenOwned(match, flags);
    KORVAN_REAL(openat64, int (*)(int, const char*, int, ...));
    return real_openat64(dirfd, path, flags, mode);
}

// The fortified entry points never take a mode argument, so they pass only the path and flags.
KORVAN_DOUBLE_EXPORT int __open_2(const char* path, int flags)
{
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return OpenOwned(match, flags);
    KORVAN_REAL(__open_2, int (*)(const char*, int));
    return real___open_2(path, flags);
}

KORVAN_DOUBLE_EXPORT int __open64_2(const char* path, int flags)
{
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return OpenOwned(match, flags);
    KORVAN_REAL(__open64_2, int (*)(const char*, int));
    return real___open64_2(path, flags);
}

KORVAN_DOUBLE_EXPORT int __openat_2(int dirfd, const char* path, int flags)
{
    PathMatch match = ClassifyAt(dirfd, path);
    if (match.kind != PathKind::Other)
        return OpenOwned(match, flags);
    KORVAN_REAL(__openat_2, int (*)(int, const char*, int));
    return real___openat_2(dirfd, path, flags);
}

KORVAN_DOUBLE_EXPORT int __openat64_2(int dirfd, const char* path, int flags)
{
    PathMatch match = ClassifyAt(dirfd, path);
    if (match.kind != PathKind::Other)
        return OpenOwned(match, flags);
    KORVAN_REAL(__openat64_2, int (*)(int, const char*, int));
    return real___openat64_2(dirfd, path, flags);
}

KORVAN_DOUBLE_EXPORT FILE* fopen(const char* path, const char* mode)
{
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return FopenOwned(match, mode);
    KORVAN_REAL(fopen, FILE* (*)(const char*, const char*));
    return real_fopen(path, mode);
}

KORVAN_DOUBLE_EXPORT FILE* fopen64(const char* path, const char* mode)
{
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return FopenOwned(match, mode);
    KORVAN_REAL(fopen64, FILE* (*)(const char*, const char*));
    return real_fopen64(path, mode);
}

KORVAN_DOUBLE_EXPORT int close(int fd)
{
    // When AnyCameraFd() reports false, the lock is not taken and the call goes straight to the
    // real close.
    if (AnyCameraFd()) {
        DoubleState& state = State();
        std::lock_guard lock(state.mutex);
        bool live = false;
        if (CameraState* camera = CameraForFd(state, fd, &live)) {
            // The emulation's state for this descriptor is closed and the binding dropped, even
            // when the camera has already left (live false).
            korvan_double_v4l2_close(*camera, fd);
            UnbindFd(state, fd);
        }
    }
    // The memfd behind a camera descriptor is closed here too, like any other descriptor.
    return Real().close(fd);
}

// ---- stat family ----

KORVAN_DOUBLE_EXPORT int stat(const char* path, struct stat* st) noexcept
{
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return StatOwned(match, st);
    KORVAN_REAL(stat, int (*)(const char*, struct stat*));
    return real_stat(path, st);
}

KORVAN_DOUBLE_EXPORT int lstat(const char* path, struct stat* st) noexcept
{
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return StatOwned(match, st);
    KORVAN_REAL(lstat, int (*)(const char*, struct stat*));
    return real_lstat(path, st);
}

KORVAN_DOUBLE_EXPORT int stat64(const char* path, struct stat64* st) noexcept
{
    PathMatch match = Classify(path);
    // stat64 callers get the same values as stat, copied through StatOwned64.
    if (match.kind != PathKind::Other)
        return StatOwned64(match, st);
    KORVAN_REAL(stat64, int (*)(const char*, struct stat64*));
    return real_stat64(path, st);
}

KORVAN_DOUBLE_EXPORT int lstat64(const char* path, struct stat64* st) noexcept
{
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return StatOwned64(match, st);
    KORVAN_REAL(lstat64, int (*)(const char*, struct stat64*));
    return real_lstat64(path, st);
}

KORVAN_DOUBLE_EXPORT int fstatat(int dirfd, const char* path, struct stat* st, int flags) noexcept
{
    PathMatch match = ClassifyAt(dirfd, path);
    if (match.kind != PathKind::Other)
        return StatOwned(match, st);
    KORVAN_REAL(fstatat, int (*)(int, const char*, struct stat*, int));
    return real_fstatat(dirfd, path, st, flags);
}

KORVAN_DOUBLE_EXPORT int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) noexcept
{
    PathMatch match = ClassifyAt(dirfd, path);
    if (match.kind != PathKind::Other)
        return StatOwned64(match, st);
    KORVAN_REAL(fstatat64, int (*)(int, const char*, struct stat64*, int));
    return real_fstatat64(dirfd, path, st, flags);
}

// The versioned entry points of programs built against glibc before 2.33.
KORVAN_DOUBLE_EXPORT int __xstat(int version, const char* path, struct stat* st)
{
    // For owned paths the version argument is not looked at.
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return StatOwned(match, st);
    KORVAN_REAL(__xstat, int (*)(int, const char*, struct stat*));
    return real___xstat(version, path, st);
}

KORVAN_DOUBLE_EXPORT int __xstat64(int version, const char* path, struct stat64* st)
{
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return StatOwned64(match, st);
    KORVAN_REAL(__xstat64, int (*)(int, const char*, struct stat64*));
    return real___xstat64(version, path, st);
}

KORVAN_DOUBLE_EXPORT int __lxstat(int version, const char* path, struct stat* st)
{
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return StatOwned(match, st);
    KORVAN_REAL(__lxstat, int (*)(int, const char*, struct stat*));
    return real___lxstat(version, path, st);
}

KORVAN_DOUBLE_EXPORT int __lxstat64(int version, const char* path, struct stat64* st)
{
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return StatOwned64(match, st);
    KORVAN_REAL(__lxstat64, int (*)(int, const char*, struct stat64*));
    return real___lxstat64(version, path, st);
}

KORVAN_DOUBLE_EXPORT int __fxstatat(int version, int dirfd, const char* path, struct stat* st, int flags)
{
    PathMatch match = ClassifyAt(dirfd, path);
    if (match.kind != PathKind::Other)
        return StatOwned(match, st);
    KORVAN_REAL(__fxstatat, int (*)(int, int, const char*, struct stat*, int));
    return real___fxstatat(version, dirfd, path, st, flags);
}

KORVAN_DOUBLE_EXPORT int __fxstatat64(int version, int dirfd, const char* path, struct stat64* st, int flags)
{
    PathMatch match = ClassifyAt(dirfd, path);
    if (match.kind != PathKind::Other)
        return StatOwned64(match, st);
    KORVAN_REAL(__fxstatat64, int (*)(int, int, const char*, struct stat64*, int));
    return real___fxstatat64(version, dirfd, path, st, flags);
}

KORVAN_DOUBLE_EXPORT int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* out) noexcept
{
    PathMatch match = ClassifyAt(dirfd, path);
    if (match.kind == PathKind::Other) {
        KORVAN_REAL(statx, int (*)(int, const char*, int, unsigned int, struct statx*));
        return real_statx(dirfd, path, flags, mask, out);
    }
    // Built from StatOwned so the fields agree with stat; a failure there has already set errno.
    struct stat st{};
    if (StatOwned(match, &st) != 0)
        return -1;
    *out = {};
    // The mask argument is not looked at; fields stat does not fill, such as times, stay zero.
    out->stx_mask = STATX_BASIC_STATS;
    out->stx_blksize = static_cast<uint32_t>(st.st_blksize);
    out->stx_nlink = static_cast<uint32_t>(st.st_nlink);
    out->stx_mode = static_cast<uint16_t>(st.st_mode);
    out->stx_ino = st.st_ino;
    out->stx_size = static_cast<uint64_t>(st.st_size);
    out->stx_rdev_major = major(st.st_rdev);
    out->stx_rdev_minor = minor(st.st_rdev);
    out->stx_dev_major = major(st.st_dev);
    out->stx_dev_minor = minor(st.st_dev);
    return 0;
}

KORVAN_DOUBLE_EXPORT int access(const char* path, int mode) noexcept
{
    PathMatch match = Classify(path);
    if (match.kind != PathKind::Other)
        return AccessOwned(match, mode);
    KORVAN_REAL(access, int (*)(const char*, int));
    return real_access(path, mode);
}

KORVAN_DOUBLE_EXPORT int faccessat(int dirfd, const char* path, int mode, int flags) noexcept
{
    PathMatch match = ClassifyAt(dirfd, path);
    // For owned paths the flags argument is not looked at.
    if (match.kind != PathKind::Other)
        return AccessOwned(match, mode);
    KORVAN_REAL(faccessat, int (*)(int, const char*, int, int));
    return real_faccessat(dirfd, path, mode, flags);
}

// ---- camera descriptors ----

KORVAN_DOUBLE_EXPORT int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    // One pointer-sized argument is always read, and it is what the real ioctl receives as well.
    void* arg = va_arg(args, void*);
    va_end(args);
    if (AnyCameraFd()) {
        DoubleState& state = State();
        std::lock_guard lock(state.mutex);
        bool live = false;
        if (CameraState* camera = CameraForFd(state, fd, &live)) {
            // Each call while eintrCount is positive uses one up and fails with EINTR before the
            // request runs; with a count of 2, the first two calls fail and the third is carried
            // out.
            if (camera->eintrCount > 0 && live) {
                --camera->eintrCount;
                return Fail(EINTR);
            }
            // After the camera leaves, every request on its descriptor fails with ENODEV.
            if (!live)
                return Fail(ENODEV);
            // Extension-unit control queries go to XuQuery with the shared state, everything else
            // to the V4L2 emulation; both return 0 or an errno value.
            int error = request == UVCIOC_CTRL_QUERY ? XuQuery(state, *camera, arg)
                                                     : korvan_double_v4l2_ioctl(*camera, request, arg);
            return error == 0 ? 0 : Fail(error);
        }
    }
    return Real().ioctl(fd, request, arg);
}

KORVAN_DOUBLE_EXPORT void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) noexcept
{
    // A negative fd, as in an anonymous mapping, skips the lookup and its lock.
    if (fd >= 0 && AnyCameraFd()) {
        DoubleState& state = State();
        std::lock_guard lock(state.mutex);
        bool live = false;
        if (CameraState* camera = CameraForFd(state, fd, &live)) {
            if (!live) {
                errno = ENODEV;
                return MAP_FAILED;
            }
            return korvan_double_v4l2_mmap(*camera, addr, length, prot, flags, fd, offset);
        }
    }
    return Real().mmap(addr, length, prot, flags, fd, offset);
}

KORVAN_DOUBLE_EXPORT void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset) noexcept
{
    // Forwards to this library's mmap, so camera descriptors are handled the same way for both
    // names.
    return mmap(addr, length, prot, flags, fd, offset);
}

KORVAN_DOUBLE_EXPORT int munmap(void* addr, size_t length) noexcept
{
    {
        // munmap has no descriptor, so the lock is taken on every call and the emulation decides
        // from the address; when it claims the range, its result is returned and the real munmap
        // is not called.
        DoubleState& state = State();
        std::lock_guard lock(state.mutex);
        int result = 0;
        if (korvan_double_v4l2_munmap(addr, length, &result))
            return result;
    }
    return Real().munmap(addr, length);
}

KORVAN_DOUBLE_EXPORT int poll(struct pollfd* fds, nfds_t count, int timeout)
{
    if (AnyCameraFd() && fds) {
        bool camera = false;
        {
            DoubleState& state = State();
            std::lock_guard lock(state.mutex);
            bool live = false;
            // The search stops at the first camera descriptor; one such descriptor sends the whole
            // set, other descriptors included, to the emulation, whether or not its camera is
            // live.
            for (nfds_t i = 0; i < count && !camera; ++i)
                camera = CameraForFd(state, fds[i].fd, &live) != nullptr;
        }
        // The lock was released when the block closed, so a poll waiting for frames does not hold
        // it.
        if (camera)
            return korvan_double_v4l2_poll(fds, count, timeout);
    }
    return Real().poll(fds, count, timeout);
}

} // extern "C"
