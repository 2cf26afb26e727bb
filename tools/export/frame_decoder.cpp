// One raw frame to what the exports need: the temperature table, centikelvin, the picture's RGB
// image and the telemetry values.
#include "frame_decoder.h"

#include <algorithm>

namespace korvan::exporter {

// Turns raw frames of one open handle into DecodedFrame values. The constructor sizes a reusable
// image buffer for the mode, and adds a second buffer when the picture is magnified. Decode runs
// the library's decode in the picture's mode, or in mode 1 straight into the temperature table
// when no picture is wanted. It then reads the table, decodes once more as centikelvin, finishes
// the decode, reads telemetry and converts the mode's pixels to RGB. Pass decodes a frame in mode
// 1 and keeps nothing. The buffers are members, so one decoder handles one frame at a time.
unsigned BytesPerPixel(unsigned mode)
{
    switch (mode / 10) {
    case 1: return 1;
    case 2:
    case 4: return 3;
    case 3:
    case 5: return 4;
    default: return 2; // the RGB565 modes and the table copy
    }
}

// Returns steps colours as 0xRRGGBB. Families 1 and 6 get a grey ramp: with steps 5 the greys are
// 0, 63, 127, 191 and 255. Any other mode samples the library's colour table evenly: a 256-entry
// table with steps 5 gives indices 0, 63, 127, 191 and 255. With steps 1 the only colour is the
// first entry.
std::vector<uint32_t> ScaleColours(unsigned mode, unsigned steps)
{
    std::vector<uint32_t> colours(steps);
    const unsigned family = mode / 10;
    if (family == 1 || family == 6) {
        for (unsigned i = 0; i < steps; ++i) {
            const uint32_t g = steps > 1 ? i * 255u / (steps - 1) : 0u;
            colours[i] = (g << 16) | (g << 8) | g;
        }
        return colours;
    }
    std::vector<unsigned int> table(KrLib_GetColorTableSize(mode));
    // A mode with no colour table gives an empty vector, not steps colours.
    if (table.empty())
        return {};
    KrLib_GetColorTable(mode, table.data());
    for (unsigned i = 0; i < steps; ++i)
        colours[i] = table[steps > 1 ? static_cast<size_t>(i) * (table.size() - 1) / (steps - 1) : 0] & 0xFFFFFFu;
    return colours;
}

FrameDecoder::FrameDecoder(_KrDev* handle, const ExportOptions& options, bool withPicture)
    : handle_(handle), mode_(options.mode), withPicture_(withPicture), magnify_(options.magnify),
      width_(KrLib_GetFrameWidth(handle)), height_(KrLib_GetFrameHeight(handle))
{
    const size_t pixels = static_cast<size_t>(width_) * height_;
    // Sized by the mode's bytes per pixel: a 160 by 120 frame in mode 21 needs 19200 × 3 = 57600
    // bytes.
    image_.resize(withPicture ? pixels * BytesPerPixel(mode_) : pixels * 2);
    if (withPicture && magnify_)
        plain_.resize(pixels * 3);
}

bool FrameDecoder::Decode(unsigned char* raw, const FrameStamp& stamp, DecodedFrame& frame, std::string& error)
{
    const size_t pixels = static_cast<size_t>(width_) * height_;
    frame.stamp = stamp;
    frame.width = width_;
    frame.height = height_;
    frame.table.resize(pixels);
    frame.centikelvin.resize(pixels);

    // Without a picture, mode 1 writes the table itself: one pass, no image.
    const unsigned mode = withPicture_ ? mode_ : 1;
    void* out = withPicture_ ? static_cast<void*>(image_.data()) : static_cast<void*>(frame.table.data());
    const unsigned outSize = withPicture_ ? static_cast<unsigned>(image_.size()) : static_cast<unsigned>(pixels * 2);
    unsigned status = KrLib_Decode(handle_, raw, out, outSize, 0, mode);
    // Without a picture the table was already written by the first decode.
    if (status == KR_STATUS_OK && withPicture_)
        status = KrLib_GetTempTable(handle_, frame.table.data(), static_cast<unsigned>(pixels * 2));
    // The decoded frame again, as the library's centikelvin table: no second conversion.
    if (status == KR_STATUS_OK)
        status = KrLib_Decode(handle_, raw, frame.centikelvin.data(), static_cast<unsigned>(pixels * 2), 0,
                              KR_OUTPUT_CENTIKELVIN);
    // Read and finished even after a failure, so no decode is left open when Decode returns false.
    frame.resolution = KrLib_GetLastTempResolution(handle_);
    KrLib_FinishDecode(handle_);
    if (status != KR_STATUS_OK) {
        error = "cannot decode frame " + std::to_string(stamp.number) + ": " + KrLib_GetErrorMessage(status);
        return false;
    }

    KrTelemetry telemetry{};
    KrLib_ReadTelemetry(handle_, raw, &telemetry);
    frame.telemetry = FrameTelemetry{telemetry.time, telemetry.timeAtFfc, telemetry.ffcState,
                                     telemetry.fpaTemp / 100.0, telemetry.housingTemp / 100.0};
    if (withPicture_)
        ToRgb(frame);
    return true;
}

void FrameDecoder::Pass(unsigned char* raw)
{
    scratch_.resize(static_cast<size_t>(width_) * height_);
    // The decode status is not checked, and scratch_ is not read afterwards.
    KrLib_Decode(handle_, raw, scratch_.data(), static_cast<unsigned>(scratch_.size() * 2), 0, 1);
    KrLib_FinishDecode(handle_);
}

// The mode's pixels as RGB bytes (the handle's RGB order is set to R, G, B first), then magnified.
void FrameDecoder::ToRgb(DecodedFrame& frame)
{
    const size_t pixels = static_cast<size_t>(width_) * height_;
    std::vector<unsigned char>& rgb = magnify_ ? plain_ : frame.rgb;
    rgb.resize(pixels * 3);
    const unsigned char* in = image_.data();
    unsigned char* out = rgb.data();
    const unsigned bytes = BytesPerPixel(mode_);
    for (size_t i = 0; i < pixels; ++i, in += bytes, out += 3) {
        if (bytes == 1) {
            out[0] = out[1] = out[2] = in[0];
        } else if (bytes == 2) {
            // Little-endian RGB565, with each channel widened by repeating its top bits. For
            // example, red 31 gives (31 << 3) | (31 >> 2) = 255, and red 16 gives 132.
            const unsigned word = in[0] | (in[1] << 8);
            const unsigned r = (word >> 11) & 0x1F;
            const unsigned g = (word >> 5) & 0x3F;
            const unsigned b = word & 0x1F;
            out[0] = static_cast<unsigned char>((r << 3) | (r >> 2));
            out[1] = static_cast<unsigned char>((g << 2) | (g >> 4));
            out[2] = static_cast<unsigned char>((b << 3) | (b >> 2));
        } else {
            // Three- and four-byte modes keep their first three bytes; a fourth byte is dropped.
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    if (!magnify_) {
        frame.rgbWidth = width_;
        frame.rgbHeight = height_;
        return;
    }
    // Triples both sides: 160 by 120 becomes 480 by 360, which is 518400 bytes of RGB.
    frame.rgbWidth = width_ * 3;
    frame.rgbHeight = height_ * 3;
    frame.rgb.resize(static_cast<size_t>(frame.rgbWidth) * frame.rgbHeight * 3);
    KrLib_Magnify3(plain_.data(), width_, height_, frame.rgb.data(), static_cast<unsigned>(frame.rgb.size()), 3, 0);
}

} // namespace korvan::exporter
