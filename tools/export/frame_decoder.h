// One raw frame to what the exports need: the temperature table, centikelvin, the picture's RGB
// image and the telemetry values. Buffers are made once and reused for every frame.
#ifndef KORVAN_TOOLS_EXPORT_FRAME_DECODER_H
#define KORVAN_TOOLS_EXPORT_FRAME_DECODER_H

#include "export_options.h"
#include "frame_source.h"

#include <cstdint>
#include <vector>

namespace korvan::exporter {

struct FrameTelemetry {
    uint32_t time = 0;      // camera running time, ms
    uint32_t timeAtFfc = 0; // running time of the last FFC, ms
    unsigned ffcState = 0;  // 3: no FFC in progress
    double fpaKelvin = 0.0;
    double housingKelvin = 0.0;
};

struct DecodedFrame {
    FrameStamp stamp;
    unsigned width = 0;
    unsigned height = 0;
    int resolution = 100;              // table words per kelvin
    std::vector<uint16_t> table;       // the library's temperature table
    std::vector<uint16_t> centikelvin; // the same in hundredths of a kelvin
    FrameTelemetry telemetry;
    // The image of the chosen output mode as RGB (magnified when asked); empty unless pictures are made.
    std::vector<unsigned char> rgb;
    unsigned rgbWidth = 0;
    unsigned rgbHeight = 0;
    // Made by the outputs' preparers (FramePreparer): the temperatures in the export's unit (float
    // TIFF), the picture as the colour video's YUV 4:2:0 planes, packed, of even width and height.
    std::vector<float> unitValues;
    std::vector<unsigned char> yuv;
    unsigned yuvWidth = 0;
    unsigned yuvHeight = 0;
    // The lossless video's packet of the frame, when a decoding thread coded it (FFV1 codes each frame
    // on its own), with the flags and duration the coder gave it.
    std::vector<unsigned char> coded;
    int codedFlags = 0;
    int64_t codedDuration = 0;
};

class FrameDecoder {
public:
    // `withPicture`: also make the RGB image of options.mode.
    FrameDecoder(_KrDev* handle, const ExportOptions& options, bool withPicture);
    // False with `error` set when the library cannot decode the frame.
    bool Decode(unsigned char* raw, const FrameStamp& stamp, DecodedFrame& frame, std::string& error);
    // Decodes a frame that is not exported. Converters that average over frames (window correction,
    // the type D reference) then hold the state a full playback gives, so a frame's temperatures do
    // not depend on which frames were selected.
    void Pass(unsigned char* raw);

private:
    void ToRgb(DecodedFrame& frame);

    _KrDev* handle_;
    unsigned mode_;
    bool withPicture_;
    bool magnify_;
    unsigned width_;
    unsigned height_;
    std::vector<unsigned char> image_; // the output mode's pixels
    std::vector<unsigned char> plain_; // RGB before magnification
    std::vector<uint16_t> scratch_;    // the table of a frame that is not exported
};

// Bytes per pixel of an image output mode.
unsigned BytesPerPixel(unsigned mode);
// The colours of a mode's scale from lowest to highest temperature (0xRRGGBB).
std::vector<uint32_t> ScaleColours(unsigned mode, unsigned steps);
// Temperature in kelvin of one table word.
inline double WordKelvin(uint16_t word, int resolution)
{
    return static_cast<double>(word) / resolution;
}

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_FRAME_DECODER_H
