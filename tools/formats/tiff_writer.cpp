// Radiometric TIFF: one page or a multi-page stack of temperature images, written through libtiff.
#include "tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace korvan::formats {

// libtiff reads, writes and seeks through these procedures, on a file descriptor or on a vector.
struct TiffWriter::Target {
    // Exactly one destination is used: a non-null memory selects the vector, otherwise fd.
    int fd = -1;
    Bytes* memory = nullptr;
    // Offset of the next read or write; pread and pwrite use it, so the descriptor's own file
    // offset never matters.
    toff_t position = 0;
    toff_t size = 0; // of the file, which this writer created empty: libtiff asks often, the kernel need not
    std::string path;
    std::string error; // the first failure of a write, seek or close

    // Closes the descriptor only when Finish did not already close it and reset fd.
    ~Target()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void Fail(const char* what)
    {
        // Only the first failure is kept, and it reads errno here, so Fail must be called right
        // after the failing system call.
        if (error.empty())
            error = std::string(what) + " " + (path.empty() ? std::string("memory") : path) + ": " + std::strerror(errno);
    }
};

namespace {

// libtiff reports through a process-wide handler; the message of the calling thread's last failure.
thread_local std::string t_libtiffError;

void OnLibtiffError(const char* module, const char* format, va_list args)
{
    char text[512];
    // Longer messages are cut at 511 characters.
    std::vsnprintf(text, sizeof text, format, args);
    t_libtiffError = module != nullptr ? std::string(module) + ": " + text : std::string(text);
}

// Warnings are dropped, so only errors reach t_libtiffError.
void QuietWarning(const char*, const char*, va_list) {}

using Target = TiffWriter::Target;

Target* AsTarget(thandle_t handle)
{
    return static_cast<Target*>(handle);
}

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size)
{
    Target* t = AsTarget(handle);
    if (t->memory != nullptr) {
        // Reading at or past the end of the vector yields zero bytes rather than an error.
        const toff_t available = t->position < t->memory->size() ? t->memory->size() - t->position : 0;
        const tmsize_t n = static_cast<tmsize_t>(std::min<toff_t>(available, static_cast<toff_t>(size)));
        std::memcpy(data, t->memory->data() + t->position, static_cast<size_t>(n));
        t->position += static_cast<toff_t>(n);
        return n;
    }
    // pread returns -1 on failure, which passes straight to libtiff as a failed read.
    const ssize_t n = ::pread(t->fd, data, static_cast<size_t>(size), static_cast<off_t>(t->position));
    if (n > 0)
        t->position += static_cast<toff_t>(n);
    return n;
}

tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t size)
{
    Target* t = AsTarget(handle);
    if (t->memory != nullptr) {
        // Writing past the end grows the vector, and resize zero-fills any gap left by an earlier
        // seek: position 10, four bytes, on an 8-byte vector gives 14 bytes with bytes 8 and 9
        // zero.
        const size_t end = static_cast<size_t>(t->position) + static_cast<size_t>(size);
        if (t->memory->size() < end)
            t->memory->resize(end);
        std::memcpy(t->memory->data() + t->position, data, static_cast<size_t>(size));
        t->position = end;
        return size;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    // pwrite may write part of the buffer, so it loops until all is written, retrying calls
    // interrupted by a signal.
    while (done < static_cast<size_t>(size)) {
        const ssize_t n = ::pwrite(t->fd, bytes + done, static_cast<size_t>(size) - done,
                                   static_cast<off_t>(t->position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            t->Fail("cannot write");
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    t->position += done;
    // The size grows only to the highest written offset, which SizeProc and SEEK_END use without
    // asking the kernel.
    t->size = std::max(t->size, t->position);
    return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    Target* t = AsTarget(handle);
    const toff_t size = t->memory != nullptr ? t->memory->size() : t->size;
    switch (whence) {
    case SEEK_SET: t->position = offset; break;
    case SEEK_CUR: t->position += offset; break;
    case SEEK_END: t->position = size + offset; break;
    default: return static_cast<toff_t>(-1);
    }
    return t->position;
}

// Does nothing, so that Finish can close the descriptor itself and report the error of close.
int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t handle)
{
    Target* t = AsTarget(handle);
    return t->memory != nullptr ? t->memory->size() : t->size;
}

// Returning 0 refuses memory mapping, so libtiff reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

TIFF* AsTiff(void* tiff)
{
    return static_cast<TIFF*>(tiff);
}

unsigned BytesPerSample(TiffSamples samples)
{
    return samples == TiffSamples::Float32 ? 4 : 2;
}

} // namespace

// For three pages half a second apart in centikelvin, the result is the header line followed by
// frames=3, finterval=0.5, cf=0, c0=-273.15, c1=0.01, vunit=C and loop=false, one per line.
std::string ImageJDescription(const TiffLayout& layout)
{
    // Without "images=" ImageJ reads every page through its own directory, as libtiff lays them out
    // (an "images=" header would make it expect the pages' data back to back).
    std::string text = "ImageJ=1.11a\n";
    char line[96];
    if (layout.pages > 1) {
        std::snprintf(line, sizeof line, "frames=%u\n", layout.pages);
        text += line;
        if (layout.frameInterval > 0.0) {
            std::snprintf(line, sizeof line, "finterval=%.6g\n", layout.frameInterval);
            text += line;
        }
    }
    if (layout.samples == TiffSamples::Centikelvin16) {
        // Straight-line calibration: degrees Celsius = -273.15 + 0.01 * word.
        text += "cf=0\nc0=-273.15\nc1=0.01\nvunit=C\n";
    } else if (!layout.unitSymbol.empty()) {
        text += "vunit=" + layout.unitSymbol + "\n";
    }
    if (layout.pages > 1)
        text += "loop=false\n";
    return text;
}

TiffWriter::TiffWriter(std::unique_ptr<Target> target, const TiffLayout& layout)
    : target_(std::move(target)), layout_(layout)
{
}

TiffWriter::~TiffWriter()
{
    if (tiff_ != nullptr)
        TIFFCleanup(AsTiff(tiff_)); // frees without writing: an unfinished file stays unfinished
}

bool TiffWriter::Open(std::string& error)
{
    if (layout_.width == 0 || layout_.height == 0 || layout_.pages == 0) {
        error = "empty image";
        return false;
    }
    // The handlers are process-wide, so they are installed again on every open.
    TIFFSetErrorHandler(OnLibtiffError);
    TIFFSetWarningHandler(QuietWarning);
    // Stacks past the 4 GiB of classic TIFF need BigTIFF.
    const double bytes = static_cast<double>(layout_.width) * layout_.height * BytesPerSample(layout_.samples) *
                         layout_.pages;
    const char* mode = bytes > 3.5e9 ? "w8" : "w";
    tiff_ = TIFFClientOpen(target_->path.empty() ? "memory" : target_->path.c_str(), mode, target_.get(), ReadProc,
                           WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc);
    if (tiff_ == nullptr) {
        // The target's error carries the system message, so it is preferred to libtiff's.
        error = target_->error.empty() ? t_libtiffError : target_->error;
        return false;
    }
    return true;
}

std::unique_ptr<TiffWriter> TiffWriter::ToFile(const std::string& path, const TiffLayout& layout, std::string& error)
{
    auto target = std::make_unique<Target>();
    target->path = path;
    // Opened for reading too because libtiff may read back what it wrote; truncation makes the
    // file start empty, matching a tracked size of 0.
    target->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (target->fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<TiffWriter> writer(new TiffWriter(std::move(target), layout));
    if (!writer->Open(error))
        return nullptr;
    return writer;
}

std::unique_ptr<TiffWriter> TiffWriter::ToMemory(Bytes& out, const TiffLayout& layout, std::string& error)
{
    auto target = std::make_unique<Target>();
    // Cleared so the vector starts empty like a new file.
    out.clear();
    target->memory = &out;
    std::unique_ptr<TiffWriter> writer(new TiffWriter(std::move(target), layout));
    if (!writer->Open(error))
        return nullptr;
    return writer;
}

bool TiffWriter::AddPage(const void* pixels, std::string& error)
{
    TIFF* tiff = AsTiff(tiff_);
    // tiff_ is null after Finish, so pages added after finishing are refused here as well.
    if (tiff == nullptr || written_ >= layout_.pages) {
        error = "more pages than announced";
        return false;
    }
    const bool isFloat = layout_.samples == TiffSamples::Float32;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout_.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout_.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, isFloat ? 32 : 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, isFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // The whole page is one strip, so a single TIFFWriteEncodedStrip call writes all its data.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout_.height);
    TIFFSetField(tiff, TIFFTAG_SOFTWARE, "libkorvan");
    if (layout_.pages > 1) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Page numbers count from 0, followed by the total.
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, written_, layout_.pages);
    }
    // The ImageJ header goes only on the first page, where ImageJ reads it.
    if (written_ == 0)
        TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, ImageJDescription(layout_).c_str());
    const tmsize_t bytes = static_cast<tmsize_t>(layout_.width) * layout_.height * BytesPerSample(layout_.samples);
    // For example, 640 x 512 floats are 1310720 bytes; TIFFWriteDirectory completes the page so
    // the next AddPage starts a new one.
    if (TIFFWriteEncodedStrip(tiff, 0, const_cast<void*>(pixels), bytes) != bytes || !TIFFWriteDirectory(tiff)) {
        error = target_->error.empty() ? t_libtiffError : target_->error;
        return false;
    }
    ++written_;
    return true;
}

bool TiffWriter::Finish(std::string& error)
{
    TIFF* tiff = AsTiff(tiff_);
    // A second Finish returns false without setting error.
    if (tiff == nullptr)
        return false;
    // The TIFF stays open here, and the destructor later frees it without completing the file.
    if (written_ != layout_.pages) {
        error = "fewer pages than announced";
        return false;
    }
    const bool flushed = TIFFFlush(tiff) != 0;
    // TIFFClose ends in CloseProc, which does nothing, so the descriptor is closed here to catch
    // an error that only close reports.
    TIFFClose(tiff);
    tiff_ = nullptr;
    if (target_->fd >= 0) {
        if (::close(target_->fd) != 0)
            target_->Fail("cannot close");
        target_->fd = -1;
    }
    if (!flushed || !target_->error.empty()) {
        error = target_->error.empty() ? t_libtiffError : target_->error;
        return false;
    }
    return true;
}

bool WriteTiff(const std::string& path, const TiffLayout& layout, const void* pixels, std::string& error)
{
    auto writer = TiffWriter::ToFile(path, layout, error);
    // Each step runs only after the previous one succeeded, and the first failure fills error.
    return writer != nullptr && writer->AddPage(pixels, error) && writer->Finish(error);
}

bool EncodeTiff(Bytes& out, const TiffLayout& layout, const void* pixels, std::string& error)
{
    auto writer = TiffWriter::ToMemory(out, layout, error);
    return writer != nullptr && writer->AddPage(pixels, error) && writer->Finish(error);
}

} // namespace korvan::formats
