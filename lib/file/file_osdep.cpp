// Linux halves of file access for recordings: opening with large-file support, sizes and positions.
#include "file/file_osdep.h"

#include "core/internal.h"

#include <sys/stat.h>
#include <sys/types.h>

static_assert(sizeof(off_t) == 8, "recordings need 64-bit file positions");

extern "C" FILE* KrLib_Priv_OsDepFOpen(const char* path, const char* mode)
{
    return std::fopen(path, mode);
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
