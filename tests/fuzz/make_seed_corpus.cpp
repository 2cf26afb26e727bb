// Writes the fuzzer's seed corpus: valid recordings of both frame sizes and damaged variants.
#include "core/internal.h"
#include "file/recording_format.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Recording(const std::string& path, uint16_t productId, unsigned records, uint64_t interval)
{
    _KrDev* model = nullptr;
    if (KrLib_CreateWithoutConnect(&model) != KR_STATUS_OK)
        return {};
    model->deviceInfo.vendorId = KORVAN_VENDOR_ID;
    model->deviceInfo.productId = productId;
    KrLib_Priv_SetFrameSpecByVIDPID(model);
    model->frameRateNumerator = 259;
    model->frameRateDenominator = 30;
    korvan::RecordingFileWriter writer;
    std::vector<uint8_t> frame(model->frameBytes);
    for (size_t i = 0; i < model->pixelCount; ++i) { // a warm gradient, big-endian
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
    KrLib_Release(model);
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    std::vector<uint8_t> small = Recording(dir + "/valid-80x60", 0x2301, 4, 115);
    Recording(dir + "/valid-160x120", 0x2304, 1, 115);
    Recording(dir + "/valid-type-a", 0x2310, 3, 38);
    if (small.size() < 366 + 3 * 10406)
        return 1;
    const size_t record = 10406;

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
    std::string old = "YUV4MPEG2 W80 H65   F259:0       Ip A0:0 C422 X V00010901 D4B522301\n";
    v.assign(old.begin(), old.end());
    v.insert(v.end(), small.begin() + 366, small.begin() + 366 + 2 * record);
    Save(dir + "/old-identity-zero-rate", v);
    return 0;
}
