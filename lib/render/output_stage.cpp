// The output stage: a copy of the temperature table, or an image made by gain control and a colour table.
#include "render/output_stage.h"

#include "core/cpu_features.h"
#include "core/output_mode.h"
#include "render/centikelvin.h"
#include "render/gain_control.h"
#include "render/isotherm_paint.h"
#include "render/output_stage_wide.h"
#include "render/color_table.h"

#include <algorithm>
#include <cstring>

namespace korvan {
namespace {

enum class PixelFormat { Grey8, Rgb24, Rgb32, Grey565, Colour565 };
enum class GainMethod { Manual = 0, Histogram = 1, Linear = 2 };

struct ImageLayout {
    PixelFormat format;
    GainMethod gain;
    ColorTableKind colours;
    uint32_t bytesPerPixel;
    bool grey() const { return format == PixelFormat::Grey8 || format == PixelFormat::Grey565; }
    ColourPixels colourPixels() const
    {
        return format == PixelFormat::Rgb24 ? ColourPixels::Rgb24
               : format == PixelFormat::Rgb32 ? ColourPixels::Rgb32
                                              : ColourPixels::Rgb565;
    }
};

// The pixel format and colour table of an image mode's family, and its gain method.
bool ImageModeOf(unsigned mode, ImageLayout* out)
{
    korvan::ImageMode parts{};
    if (!korvan::ParseImageMode(mode, &parts))
        return false;
    static constexpr struct {
        PixelFormat format;
        uint32_t bytesPerPixel;
    } kFormats[] = {
        {PixelFormat::Grey8, 1},   {PixelFormat::Rgb24, 3},   {PixelFormat::Rgb32, 4},     {PixelFormat::Rgb24, 3},
        {PixelFormat::Rgb32, 4},   {PixelFormat::Grey565, 2}, {PixelFormat::Colour565, 2}, {PixelFormat::Colour565, 2},
    };
    const auto& f = kFormats[parts.family / 10 - 1];
    *out = {f.format, static_cast<GainMethod>(parts.gain), ColorTableKindForMode(mode), f.bytesPerPixel};
    return true;
}

inline void StoreLittleEndian16(uint8_t* dst, uint32_t v)
{
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
}

inline uint32_t GreyRgb565(uint32_t g)
{
    return (g >> 3) << 11 | (g >> 2) << 5 | (g >> 3);
}

// Writes `width` pixels per line, lineBytes apart: store(dst, value(i), lastInLine) writes pixel i.
template <uint32_t BytesPerPixel, class Value, class Store>
void WriteImage(const _KrDev* handle, uint8_t* out, size_t lineBytes, Value value, Store store)
{
    const uint32_t width = handle->width;
    if (width == 0)
        return;
    for (uint32_t y = 0; y < handle->height; ++y) {
        uint8_t* dst = out + y * lineBytes;
        const uint32_t row = y * width;
        for (uint32_t x = 0; x + 1 < width; ++x)
            store(dst + x * BytesPerPixel, value(row + x), false);
        store(dst + (width - 1) * BytesPerPixel, value(row + width - 1), true);
    }
}

// value(i) is a grey value 0..255 for the grey formats and a colour-table index 0..1023 for the others.
template <class Value>
void WritePixels(const _KrDev* handle, const ImageLayout& mode, uint8_t* out, size_t lineBytes, Value value)
{
    switch (mode.format) {
    case PixelFormat::Grey8:
        WriteImage<1>(handle, out, lineBytes, value, [](uint8_t* d, uint32_t g, bool) { d[0] = static_cast<uint8_t>(g); });
        break;
    case PixelFormat::Grey565:
        WriteImage<2>(handle, out, lineBytes, value, [](uint8_t* d, uint32_t g, bool) { StoreLittleEndian16(d, GreyRgb565(g)); });
        break;
    case PixelFormat::Colour565: {
        const uint16_t* words = ColorTableRgb565(mode.colours);
        WriteImage<2>(handle, out, lineBytes, value, [words](uint8_t* d, uint32_t v, bool) { StoreLittleEndian16(d, words[v]); });
        break;
    }
    case PixelFormat::Rgb24: {
        // Four bytes at a time, the fourth overwritten by the next pixel; the last of a line stops at three
        // so the bytes after the line stay untouched.
        const PixelBytes* pixels = ColorTablePixels(mode.colours, handle->rgbOrder != 0);
        WriteImage<3>(handle, out, lineBytes, value, [pixels](uint8_t* d, uint32_t v, bool last) {
            std::memcpy(d, pixels[v].bytes, last ? 3 : 4);
        });
        break;
    }
    case PixelFormat::Rgb32: {
        const PixelBytes* pixels = ColorTablePixels(mode.colours, handle->rgbOrder != 0);
        WriteImage<4>(handle, out, lineBytes, value, [pixels](uint8_t* d, uint32_t v, bool) { std::memcpy(d, pixels[v].bytes, 4); });
        break;
    }
    }
}

// Fills drawn[k].bytes with what WritePixels would store for value(drawn[k].level) (a grey value or a
// colour index, as WritePixels takes), for k below `entries`.
template <class Value>
void FillDrawnBytes(const _KrDev* handle, const ImageLayout& mode, DrawnEntry* drawn, uint32_t entries, Value value)
{
    switch (mode.format) {
    case PixelFormat::Grey8:
        for (uint32_t k = 0; k < entries; ++k)
            drawn[k].bytes[0] = static_cast<uint8_t>(value(drawn[k].level));
        break;
    case PixelFormat::Grey565:
        for (uint32_t k = 0; k < entries; ++k)
            StoreLittleEndian16(drawn[k].bytes, GreyRgb565(value(drawn[k].level)));
        break;
    case PixelFormat::Colour565: {
        const uint16_t* words = ColorTableRgb565(mode.colours);
        for (uint32_t k = 0; k < entries; ++k)
            StoreLittleEndian16(drawn[k].bytes, words[value(drawn[k].level)]);
        break;
    }
    case PixelFormat::Rgb24:
    case PixelFormat::Rgb32: {
        const PixelBytes* pixels = ColorTablePixels(mode.colours, handle->rgbOrder != 0);
        for (uint32_t k = 0; k < entries; ++k)
            std::memcpy(drawn[k].bytes, pixels[value(drawn[k].level)].bytes, 4);
        break;
    }
    }
}

// Lookups of up to this many entries are folded with the colour table, so each pixel is one load of its
// entry (a wider lookup would cost more to fold than a frame saves, and live on the stack).
constexpr uint32_t kMaxDrawnEntries = 4096;

// The grey and 16-bit formats (the colour ones take the vector rows).
template <uint32_t BytesPerPixel, bool KeepLevels>
void DrawEntries(const _KrDev* handle, const WordLookup& lookup, const DrawnEntry* drawn, const uint16_t* table,
                 uint16_t* levels, uint8_t* out, size_t lineBytes)
{
    WriteImage<BytesPerPixel>(
        handle, out, lineBytes,
        [&](uint32_t i) {
            const DrawnEntry& entry = drawn[lookup.Index(table[i])];
            if constexpr (KeepLevels)
                levels[i] = static_cast<uint16_t>(entry.level);
            return &entry;
        },
        [](uint8_t* d, const DrawnEntry* entry, bool) { std::memcpy(d, entry->bytes, BytesPerPixel); });
}

// Draws the table through the lookup folded with the colour table: pixels as the lookup's entries map
// through `value` (a level to a grey value or colour index), levels kept when asked. False, drawing
// nothing, when the lookup is too wide to fold or the frame too small to gain from it.
template <class Value>
bool DrawThroughFoldedLookup(const _KrDev* handle, const ImageLayout& mode, const WordLookup& lookup,
                             const uint16_t* table, uint16_t* levels, uint8_t* out, size_t lineBytes, Value value)
{
    const uint32_t entries = lookup.size();
    if (entries > kMaxDrawnEntries || entries > handle->pixelCount / 4 ||
        WidestInstructionSet() == InstructionSet::Portable)
        return false;
    DrawnEntry drawn[kMaxDrawnEntries];
    const uint16_t* words = lookup.entries();
    for (uint32_t k = 0; k < entries; ++k)
        drawn[k].level = words[k];
    FillDrawnBytes(handle, mode, drawn, entries, value);
    const bool rgb24 = mode.format == PixelFormat::Rgb24;
    const bool keep = levels != nullptr;
    if (rgb24 || mode.format == PixelFormat::Rgb32) {
        const uint32_t width = handle->width;
        for (uint32_t y = 0; y < handle->height; ++y) {
            const size_t row = size_t{y} * width;
            DrawFoldedAvx2(table + row, lookup.bounds(), drawn, keep ? levels + row : nullptr, out + y * lineBytes,
                           width, rgb24);
        }
        return true;
    }
    if (mode.bytesPerPixel == 1) {
        keep ? DrawEntries<1, true>(handle, lookup, drawn, table, levels, out, lineBytes)
             : DrawEntries<1, false>(handle, lookup, drawn, table, levels, out, lineBytes);
    } else {
        keep ? DrawEntries<2, true>(handle, lookup, drawn, table, levels, out, lineBytes)
             : DrawEntries<2, false>(handle, lookup, drawn, table, levels, out, lineBytes);
    }
    return true;
}

// The mappings can reach level 1024, shown as the top level; the clamp also keeps stale levels in range.
void DrawLevels(const _KrDev* handle, const uint16_t* levels, const ImageLayout& mode, uint8_t* out, size_t lineBytes)
{
    const bool rgb24 = mode.format == PixelFormat::Rgb24;
    if ((rgb24 || mode.format == PixelFormat::Rgb32) && WidestInstructionSet() != InstructionSet::Portable) {
        const PixelBytes* pixels = ColorTablePixels(mode.colours, handle->rgbOrder != 0);
        const auto drawRow =
            WidestInstructionSet() == InstructionSet::Neon ? DrawColourLevelsNeon : DrawColourLevelsAvx2;
        for (uint32_t y = 0; y < handle->height; ++y)
            drawRow(levels + size_t{y} * handle->width, pixels, out + y * lineBytes, handle->width, rgb24);
        return;
    }
    if (mode.grey())
        WritePixels(handle, mode, out, lineBytes, [levels](uint32_t i) { return std::min<uint32_t>(levels[i], kTopLevel) >> 2; });
    else
        WritePixels(handle, mode, out, lineBytes, [levels](uint32_t i) { return std::min<uint32_t>(levels[i], kTopLevel); });
}

unsigned int WriteImageMode(_KrDev* handle, const uint16_t* table, uint8_t* out, size_t lineBytes,
                            const ImageLayout& mode)
{
    if (mode.gain == GainMethod::Manual) {
        // Manual gain leaves levelBuffer alone: it holds the levels of the last automatic mapping.
        const ManualGain gain(handle, mode.grey() ? 256 - 1 : kLevelCount);
        WordLookup lookup;
        if (gain.FillLookup(&lookup)) {
            if (!DrawThroughFoldedLookup(handle, mode, lookup, table, nullptr, out, lineBytes,
                                         [](uint32_t v) { return v; }))
                WritePixels(handle, mode, out, lineBytes, [&](uint32_t i) { return lookup(table[i]); });
        } else
            WritePixels(handle, mode, out, lineBytes, [&](uint32_t i) { return gain.Map(table[i]); });
        return KR_STATUS_OK;
    }

    if (!handle->levelBuffer || !handle->agcRoiMask)
        return KR_STATUS_NO_MEMORY;
    auto* levels = reinterpret_cast<uint16_t*>(handle->levelBuffer.get());
    WordLookup lookup;
    const LevelMapping mapping = mode.gain == GainMethod::Linear ? PrepareLinear(handle, table, &lookup, levels)
                                                                 : PrepareHistogram(handle, table, &lookup, levels);
    if (mapping != LevelMapping::Lookup) {
        // Levels written already, or kept from the last frame when the histogram counted no pixel.
        DrawLevels(handle, levels, mode, out, lineBytes);
        return KR_STATUS_OK;
    }
    // Map and draw in one pass, keeping the levels in levelBuffer for a later frame that counts nothing.
    const unsigned shift = mode.grey() ? 2 : 0;
    if (DrawThroughFoldedLookup(handle, mode, lookup, table, levels, out, lineBytes,
                                [shift](uint32_t level) { return std::min(level, kTopLevel) >> shift; }))
        return KR_STATUS_OK;
    // Without a gather the one pass costs more than two vector passes: the levels, then the colours.
    if (WidestInstructionSet() == InstructionSet::Neon && !mode.grey() && mode.format != PixelFormat::Colour565) {
        lookup.Apply(table, levels, handle->pixelCount);
        DrawLevels(handle, levels, mode, out, lineBytes);
        return KR_STATUS_OK;
    }
    WritePixels(handle, mode, out, lineBytes, [&](uint32_t i) {
        const uint32_t level = lookup(table[i]);
        levels[i] = static_cast<uint16_t>(level);
        return std::min(level, kTopLevel) >> shift;
    });
    return KR_STATUS_OK;
}

} // namespace

bool DrawLevelsAsImage(const _KrDev* handle, const uint16_t* levels, unsigned mode, uint8_t* out)
{
    ImageLayout image;
    if (!ImageModeOf(mode, &image))
        return false;
    DrawLevels(handle, levels, image, out, size_t{handle->width} * image.bytesPerPixel);
    return true;
}

} // namespace korvan

extern "C" unsigned int KrLib_Priv_DecodeTemp(_KrDev* handle, unsigned short* table, unsigned char* out,
                                              unsigned int outSize, unsigned int stride, unsigned int mode)
{
    if (!handle || !table || !out)
        return KR_STATUS_NULL_POINTER;

    if (mode == KR_OUTPUT_TEMP_TABLE) {
        if (outSize < handle->imageBytes)
            return KR_STATUS_NOT_ENOUGH_SIZE;
        std::memcpy(out, table, handle->imageBytes);
        return KR_STATUS_OK;
    }
    if (mode == KR_OUTPUT_CENTIKELVIN)
        return korvan::WriteCentikelvin(handle, table, out, outSize);

    korvan::ImageLayout image;
    if (!korvan::ImageModeOf(mode, &image))
        return KR_STATUS_INVALID_VALUE;
    if (static_cast<uint64_t>(handle->pixelCount) * image.bytesPerPixel > outSize)
        return KR_STATUS_NOT_ENOUGH_SIZE;

    // A stride shorter than a line would overlap lines; one whose last line runs past the buffer would
    // write beyond it.
    const uint64_t packedLine = static_cast<uint64_t>(handle->width) * image.bytesPerPixel;
    const uint64_t lineBytes = stride != 0 ? stride : packedLine;
    if (lineBytes < packedLine)
        return KR_STATUS_INVALID_VALUE;
    if (handle->height != 0 && lineBytes * (handle->height - 1) + packedLine > outSize)
        return KR_STATUS_NOT_ENOUGH_SIZE;

    const unsigned int status = korvan::WriteImageMode(handle, table, out, lineBytes, image);
    if (status == KR_STATUS_OK && !image.grey())
        korvan::PaintIsotherms(handle, table, out, lineBytes, image.colourPixels());
    return status;
}
