// Linux halves of file access for recordings: sizes, positions and reads.
#include "file/file_osdep.h"

#include "core/internal.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "recordings need 64-bit file positions");

namespace korvan {

int64_t FileRead(FILE* stream, const ReadPiece* pieces, size_t count)
{
    constexpr size_t kMaxPieces = 4;
    if (count > kMaxPieces) {
        errno = EINVAL;
        return -1;
    }
    iovec parts[kMaxPieces];
    for (size_t i = 0; i < count; ++i)
        parts[i] = {pieces[i].data, pieces[i].size};
    // A regular file returns short only at its end, but a signal or a large count may split a read:
    // the rest is asked for until the file ends.
    const int fd = fileno(stream);
    int64_t total = 0;
    size_t first = 0;
    while (first < count) {
        const ssize_t got = readv(fd, parts + first, static_cast<int>(count - first));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        total += got;
        auto left = static_cast<size_t>(got);
        for (; first < count && left >= parts[first].iov_len; ++first)
            left -= parts[first].iov_len;
        if (left > 0) { // the read ended inside this piece: its rest is still to come
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return total;
}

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
    return position >= 0 && lseek(fileno(stream), static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool FileSkip(FILE* stream, int64_t bytes)
{
    return lseek(fileno(stream), static_cast<off_t>(bytes), SEEK_CUR) >= 0;
}

bool FileTell(FILE* stream, int64_t* position)
{
    const off_t p = lseek(fileno(stream), 0, SEEK_CUR);
    if (p < 0)
        return false;
    *position = p;
    return true;
}

} // namespace korvan
