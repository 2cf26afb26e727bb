// Writes the fuzzers' seed corpora, one folder per target: valid recordings of both frame sizes and
// damaged variants, their header lines, frames of every model for the decoder, correction blocks,
// and tool command lines and option files.
#include "fuzz_input.h"

#include "core/internal.h"
#include "file/recording_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Builds a recording of `records` identical frames from an unconnected handle of the given product
// ID and returns the bytes then found at path; it is empty if no handle could be made.
std::vector<uint8_t> Recording(const std::string& path, uint16_t productId, unsigned records, uint64_t interval)
{
    _KrDev* model = nullptr;
    if (KrLib_CreateWithoutConnect(&model) != KR_STATUS_OK)
        return {};
    model->deviceInfo.vendorId = KORVAN_VENDOR_ID;
    model->deviceInfo.productId = productId;
    // The frame sizes used below (frameBytes, pixelCount, imageBytes) come from this call, so it
    // must follow setting both IDs.
    KrLib_Priv_SetFrameSpecByVIDPID(model);
    model->frameRateNumerator = 259;
    model->frameRateDenominator = 30;
    korvan::RecordingFileWriter writer;
    std::vector<uint8_t> frame(model->frameBytes);
    for (size_t i = 0; i < model->pixelCount; ++i) { // a warm gradient, big-endian
        // Pixel 2500 gives 29000 + 500 = 29500, stored as 0x73 then 0x3C.
        uint16_t word = static_cast<uint16_t>(29000 + i % 2000);
        frame[2 * i] = static_cast<uint8_t>(word >> 8);
        frame[2 * i + 1] = static_cast<uint8_t>(word);
    }
    frame[model->imageBytes + 1] = model->telemetryRevision;
    frame[model->imageBytes + 418] = 1; // revision 14: resolution 100
    if (writer.Open(path.c_str(), korvan::RecordingIdentityOf(model)) == KR_STATUS_OK) {
        for (unsigned r = 0; r < records; ++r)
            writer.Add(frame.data(), KrFrameStamp{r * interval, r + 1, DateTime{2024, 5, 5, 12, 8, 30, 0, 0}});
        writer.Close();
    }
    // The writer has closed before the file is read back.
    KrLib_Release(model);
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The temporary stream flushes and closes at the end of this statement.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

void SaveText(const std::string& path, const std::string& text)
{
    Save(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The header line of each valid recording.
void HeaderSeeds(const std::string& from, const std::string& to)
{
    // Copies the first line of each recording that main has already written, so it must run after
    // them; a missing file gives a line holding only the newline.
    for (const char* name : {"valid-80x60", "valid-160x120", "valid-type-a", "old-identity-zero-rate"}) {
        std::ifstream in(from + "/" + name, std::ios::binary);
        std::string line;
        std::getline(in, line);
        SaveText(to + "/" + name, line + "\n");
    }
}

// For each model: the model, a mode and settings, then a frame whose telemetry the model accepts.
void DecodeSeeds(const std::string& to)
{
    for (size_t m = 0; m < korvan::fuzz::kModelCount; ++m) {
        // The fuzz target takes its first byte modulo the model count, so seed byte m picks model
        // m.
        const korvan::test::HandlePtr handle = korvan::fuzz::MakeModelHandle(m);
        korvan::test::FrameBuilder frame = korvan::test::FrameFor(handle.get());
        for (size_t i = 0; i < handle->pixelCount; ++i) {
            // The same gradient as in Recording, high byte first.
            frame.data()[2 * i] = static_cast<uint8_t>((29000 + i % 2000) >> 8);
            frame.data()[2 * i + 1] = static_cast<uint8_t>(29000 + i % 2000);
        }
        for (uint8_t mode : {1, 3, 13}) { // temperatures, image mode 11, image mode 41
            // Model, mode, stride choice (none), setting flags; the other settings stay zero.
            constexpr size_t kSettingsBytes = 15;
            std::vector<uint8_t> seed(kSettingsBytes + handle->frameBytes, 0);
            seed[0] = static_cast<uint8_t>(m);
            seed[1] = mode;
            // 0x07 sets the three lowest flag bits, which ApplySettings reads as circumference
            // correction, noise filter and undistortion; bit 7 stays clear, so no subtraction
            // table is set.
            seed[3] = 0x07;
            std::copy(frame.data(), frame.data() + handle->frameBytes, seed.begin() + kSettingsBytes);
            Save(to + "/model-" + std::to_string(m) + "-mode-" + std::to_string(mode), seed);
        }
    }
}

// A correction block of each model, learned from one frame.
void ReflectSeeds(const std::string& to)
{
    for (size_t m = 0; m < korvan::fuzz::kModelCount; ++m) {
        const korvan::test::HandlePtr handle = korvan::fuzz::MakeModelHandle(m);
        korvan::test::FrameBuilder frame = korvan::test::FrameFor(handle.get());
        std::vector<uint16_t> out(handle->pixelCount);
        // Generation starts before the one decoded frame, so that frame is what the block is
        // learned from; a model whose stop call fails gets no seed.
        KrLib_ReflectCorrGenStart(handle.get());
        // The output size counts bytes, two per pixel, and mode 1 asks for temperatures.
        if (KrLib_Decode(handle.get(), frame.data(), out.data(), static_cast<unsigned>(out.size() * 2), 0, 1) == 0)
            KrLib_FinishDecode(handle.get());
        unsigned short* block = nullptr;
        unsigned int size = 0;
        if (KrLib_ReflectCorrGenStop(handle.get(), &block, &size) != KR_STATUS_OK)
            continue;
        // The seed is the model index followed by the raw bytes of the block, copied before the
        // block is released.
        std::vector<uint8_t> seed{static_cast<uint8_t>(m)};
        const auto* bytes = reinterpret_cast<const uint8_t*>(block);
        seed.insert(seed.end(), bytes, bytes + size);
        KrLib_ReflectCorrDataRelease(block);
        Save(to + "/model-" + std::to_string(m), seed);
    }
}

// Command lines (the first byte picks the tool, NULs separate arguments) and option files.
void ToolSeeds(const std::string& to)
{
    using namespace std::string_literals;
    // The s suffix makes std::string literals that keep their embedded NULs; a plain literal would
    // end at the first NUL. The leading byte \0 picks one tool, \x01 the next.
    const std::string dump[] = {"\0--region=0,0,10,10\0-x\0--read-kri=a.kri"s,
                                "\0--write-kri=b.kri\0--dev=/dev/video0\0--window-correction=1"s,
                                "\0--frame\0--undist\0--nocfc\0--region=1,2,3,4,"s};
    const std::string config[] = {"\x01--set=0200,48,1,2,3\0--get=0200,48,2\0--run=0200,4C"s,
                                  "\x01--flags=0x1\0--info\0--enable-always-on\0--dev=/dev/video0"s,
                                  "\x01--file=options.txt"s};
    // The option file mixes a comment line, a CRLF line ending and a blank line with options.
    const std::string file = "\x02# options\n--set=0200,48,1\r\n\n--get=0200,48,16\n--disable-always-on\n";
    int n = 0;
    for (const std::string& seed : dump)
        SaveText(to + "/dump-" + std::to_string(n++), seed);
    for (const std::string& seed : config)
        SaveText(to + "/config-" + std::to_string(n++), seed);
    SaveText(to + "/option-file", file);
}

// KORVANView requests; the first byte sets how many bytes arrive at a time.
void ViewRequestSeeds(const std::string& to)
{
    // The first seed holds two requests back to back, and the third sends its body chunked.
    const std::string seeds[] = {
        "\x03GET /api/frame?after=12&token=abc HTTP/1.1\r\nHost: localhost:8080\r\n\r\n"
        "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        "\x07POST /api/settings HTTP/1.1\r\nHost: [::1]:8080\r\nAuthorization: Bearer 0123456789abcdef\r\n"
        "Content-Length: 83\r\n\r\n{\"palette\":\"rainbow\",\"gain\":\"locked\",\"range\":[290,320],\"unit\":\"F\","
        "\"emissivity\":0.95}",
        "\x01POST /api/regions HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
        "2e\r\n{\"regions\":[{\"kind\":\"point\",\"points\":[[1,2]]}]}\r\n0\r\n\r\n",
        "\x0fPOST /api/playback HTTP/1.0\r\nContent-Length: 40\r\n\r\n{\"pause\":true,\"seekMs\":1000,\"speed\":2.5}",
        "\x02GET /%2e%2e/x?a=%41+b&c HTTP/1.1\r\nHost: evil.example\r\nRange: bytes=0-1,2-3\r\n\r\n",
    };
    int n = 0;
    for (const std::string& seed : seeds)
        SaveText(to + "/request-" + std::to_string(n++), seed);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
        return 1;
    }
    const std::string root = argv[1];
    // The result of mkdir is ignored, so a folder that already exists does not stop a second run.
    for (const char* folder : {"recording", "recording_header", "decode", "reflect_correction", "tool_options", "view_request"})
        mkdir((root + "/" + folder).c_str(), 0755);
    const std::string dir = root + "/recording";
    // Only the 80x60 recording's bytes are kept, as the base for the damaged variants.
    std::vector<uint8_t> small = Recording(dir + "/valid-80x60", 0x2301, 4, 115);
    Recording(dir + "/valid-160x120", 0x2304, 1, 115);
    Recording(dir + "/valid-type-a", 0x2310, 3, 38);
    // With four records written, the edits below index into the records after the 366 bytes that
    // come before the first one; a shorter file ends the program with status 1.
    if (small.size() < 366 + 3 * 10406)
        return 1;
    const size_t record = 10406;

    // Each variant starts from a fresh copy of the valid file, so it carries exactly one fault.
    std::vector<uint8_t> v = small;
    v[366 + 2 * record + 1] = 'X'; // a damaged third marker
    Save(dir + "/damaged-marker", v);
    v = small;
    v.resize(366 + record + record / 2); // half a second record
    Save(dir + "/half-record", v);
    v = small;
    v[60] = 'b'; // lower case in the device information
    Save(dir + "/lower-case-identity", v);
    v = small;
    for (size_t r = 0; r < 4; ++r) // stamps running backwards
        v[366 + r * record + 6 + 10240] = static_cast<uint8_t>(200 - r * 50);
    Save(dir + "/backwards-stamps", v);
    // A hand-written header line, followed by the first two records of the valid 80x60 recording.
    std::string old = "YUV4MPEG2 W80 H65   F259:0       Ip A0:0 C422 X V00010901 D4B522301\n";
    v.assign(old.begin(), old.end());
    v.insert(v.end(), small.begin() + 366, small.begin() + 366 + 2 * record);
    Save(dir + "/old-identity-zero-rate", v);

    // HeaderSeeds reads recordings from the recording folder, so it runs only after they are all
    // written.
    HeaderSeeds(dir, root + "/recording_header");
    DecodeSeeds(root + "/decode");
    ReflectSeeds(root + "/reflect_correction");
    ToolSeeds(root + "/tool_options");
    ViewRequestSeeds(root + "/view_request");
    return 0;
}
