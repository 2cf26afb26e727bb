// Linux halves of file access for recordings: opening with large-file support, sizes and positions.
#include "file/file_osdep.h"

#include "core/internal.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "recordings need 64-bit file positions");

// Every stream is close-on-exec: a program that starts children must not hand them our files.
extern "C" FILE* KrLib_Priv_OsDepFOpen(const char* path, const char* mode)
{
    const std::string closeOnExec = std::string(mode) + "e";
    return std::fopen(path, closeOnExec.c_str());
}

// Non-blocking, so that a FIFO at the path cannot stall the open; the type and size are taken from
// the opened descriptor, so a path swapped after any earlier look cannot change what is read.
extern "C" unsigned int KrLib_Priv_OsDepOpenRegularFile(const char* path, FILE** stream, int64_t* size)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return KR_STATUS_FILE_IO_ERROR;
    struct stat info {};
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return KR_STATUS_FILE_IO_ERROR;
    }
    FILE* opened = fdopen(fd, "rb");
    if (!opened) {
        close(fd);
        return KR_STATUS_NO_MEMORY;
    }
    *stream = opened;
    *size = info.st_size;
    return KR_STATUS_OK;
}

namespace korvan {

bool FileSize(FILE* stream, int64_t* size)
{
    struct stat info {};
    if (fstat(fileno(stream), &info) != 0)
        return false;
    *size = info.st_size;
    return true;
}

bool FileSeek(FILE* stream, int64_t position)
{
    return position >= 0 && fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool FileSkip(FILE* stream, int64_t bytes)
{
    return fseeko(stream, static_cast<off_t>(bytes), SEEK_CUR) == 0;
}

bool FileTell(FILE* stream, int64_t* position)
{
    off_t p = ftello(stream);
    if (p < 0)
        return false;
    *position = p;
    return true;
}

} // namespace korvan
