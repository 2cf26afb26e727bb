// Opening files on Linux, for every layer that reads or writes one: close-on-exec streams, and
// regular files opened so that no FIFO or swapped path can stall or redirect the read.
#include "core/internal.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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
