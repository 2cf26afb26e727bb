// PNG through libpng: 16-bit grey (centikelvin) and 8-bit RGB pictures, to a file or to memory.
#include "png_writer.h"

#include <png.h>

#include <csetjmp>
#include <memory>

namespace korvan::formats {
namespace {

// Handed to libpng as both its I/O pointer and its error pointer, so OnWrite reaches the sink and
// OnError can leave libpng's message where WritePng reads it after Encode returns.
struct WriteContext {
    ByteSink* sink;
    std::string message;
};

void OnWrite(png_structp png, png_bytep data, png_size_t size)
{
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    context->sink->Write(data, size);
    // A sink failure is turned into a libpng error, so encoding stops by longjmp into Encode
    // instead of writing more into a sink that has already failed.
    if (context->sink->Failed())
        png_error(png, context->sink->Error().c_str());
}

void OnFlush(png_structp) {}

void OnError(png_structp png, png_const_charp message)
{
    auto* context = static_cast<WriteContext*>(png_get_error_ptr(png));
    context->message = message;
    // The message is copied first because png_longjmp does not return: control jumps back to the
    // setjmp in Encode, which then returns false.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Everything between png_create and png_destroy, kept free of C++ objects with destructors because
// an error leaves it by longjmp.
bool Encode(png_structp png, png_infop info, const PngImage& image, png_text* texts, int textCount,
            png_bytep* rows)
{
    // setjmp returns nonzero when OnError jumps back here; a failure in any call below lands here,
    // and Encode reports false while WritePng still destroys the libpng structs.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, image.width, image.height, image.grey16 ? 16 : 8,
                 image.grey16 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Thermal images compress well enough with fast settings; the best level costs several times more.
    png_set_compression_level(png, 3);
    if (textCount > 0)
        png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    if (image.grey16)
        png_set_swap(png); // PNG stores 16-bit samples big-endian; ours are in host order
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

} // namespace

bool WritePng(ByteSink& sink, const PngImage& image, std::string& error)
{
    if (image.width == 0 || image.height == 0 || image.pixels == nullptr) {
        error = "empty image";
        return false;
    }
    WriteContext context{&sink, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    // When png creation failed, info stays null, so one branch handles both failures;
    // png_destroy_write_struct accepts a pointer to a null struct.
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    png_set_write_fn(png, &context, OnWrite, OnFlush);

    // The png_text entries point into the strings of image.text without copying them, so they stay
    // valid because image is not changed before Encode finishes.
    std::vector<png_text> texts(image.text.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = const_cast<char*>(image.text[i].first.c_str());
        texts[i].text = const_cast<char*>(image.text[i].second.c_str());
    }
    // For example, width 160 gives 320 bytes per row for 16-bit grey and 480 for RGB; each row
    // pointer steps by this much from the start of pixels.
    const size_t rowBytes = static_cast<size_t>(image.width) * (image.grey16 ? 2 : 3);
    std::vector<png_bytep> rows(image.height);
    for (unsigned y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(static_cast<const unsigned char*>(image.pixels) + y * rowBytes);

    // Only raw pointers cross into Encode, so the vectors and strings live in this frame, which
    // the longjmp never unwinds.
    const bool encoded = Encode(png, info, image, texts.data(), static_cast<int>(texts.size()), rows.data());
    // The structs are destroyed on success and on failure alike, before the sink is finished.
    png_destroy_write_struct(&png, &info);
    const bool finished = sink.Finish();
    if (!encoded || !finished) {
        // The sink's own error is preferred because it also covers a Finish that failed after
        // encoding succeeded; otherwise libpng's message is used.
        error = !sink.Error().empty() ? sink.Error() : context.message;
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, const PngImage& image, std::string& error)
{
    ByteSink sink = ByteSink::ToFile(path);
    // A file that cannot be created is reported before any libpng work starts.
    if (sink.Failed()) {
        error = sink.Error();
        return false;
    }
    return WritePng(sink, image, error);
}

bool EncodePng(Bytes& out, const PngImage& image, std::string& error)
{
    ByteSink sink = ByteSink::ToMemory(out);
    return WritePng(sink, image, error);
}

// The pixels are referenced, not copied, so the caller's buffer must stay alive until the PNG is
// written.
PngImage CentikelvinPng(const uint16_t* centikelvin, unsigned width, unsigned height)
{
    PngImage image;
    image.width = width;
    image.height = height;
    image.grey16 = true;
    image.pixels = centikelvin;
    image.text = {{"Description", "Temperatures in hundredths of a kelvin per pixel"}, {"Unit", "0.01 K"}};
    return image;
}

} // namespace korvan::formats
