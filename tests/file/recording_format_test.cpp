// The recording format: the header line as written, every rule of the header reader, the identity
// forms, the geometry check and the quantities derived from the records.
#include "recording_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace korvan::test;

// Upper-case, two digits per byte, the form of the header's N and E tokens.
std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string out;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        out += pair;
    }
    return out;
}

// Device information 0x4B52/0x2301, release 0x0102, firmware 0x0105, serial words 1234 5678 9ABC DEF0,
// flags 0x5A, then 1 to 7, in its little-endian byte form.
const char kDeviceInfoHex[] = "524B01230201050134127856BC9AF0DE5A01020304050607";

// Puts the product into hex digits 4 to 7, low byte first: 0x2301 gives "0123" and 0x2304 gives
// "0423".
std::string DeviceInfoHex(uint16_t productId)
{
    std::string hex = kDeviceInfoHex;
    char product[5];
    std::snprintf(product, sizeof product, "%02X%02X", productId & 0xFF, productId >> 8);
    return hex.replace(4, 4, product);
}

// Sets the device information that kDeviceInfoHex spells out, and extended information byte i to i
// * 7 + 3 (mod 256), so every header field has a known value.
void GiveIdentity(_KrDev* handle)
{
    handle->deviceInfo.releaseNumber = 0x0102;
    handle->deviceInfo.firmwareVersion = 0x0105;
    const uint16_t serial[4] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
    std::memcpy(handle->deviceInfo.serialWords, serial, sizeof serial);
    handle->deviceInfo.infoFlags = 0x5A;
    for (uint8_t i = 0; i < 7; ++i)
        handle->deviceInfo.reserved[i] = static_cast<uint8_t>(i + 1);
    KrExtInfo info;
    for (int i = 0; i < 128; ++i)
        info[i] = static_cast<uint8_t>(i * 7 + 3);
    handle->extInfo.Store(info);
}

struct HeaderCase {
    uint16_t productId;
    const char* sizeAndRate; // what the single format makes of geometry and rate
};

void PrintTo(const HeaderCase& c, std::ostream* out)
{
    *out << "product " << std::hex << c.productId;
}

class HeaderWriting : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderWriting, WritesTheSingleFormatLineOf366Bytes)
{
    TempDir dir;
    HandlePtr handle = MakeReadyHandle(GetParam().productId);
    GiveIdentity(handle.get());
    const std::string path = dir.Path("header.kri");
    ASSERT_EQ(KrLib_FileWritePassiveSetup(handle.get(), path.c_str(), 259, 30), KR_STATUS_OK);
    ASSERT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_OK);

    const std::string expected = std::string("YUV4MPEG2 ") + GetParam().sizeAndRate +
                                 " Ip A0:0 C422 X V00010903 N" + DeviceInfoHex(GetParam().productId) + " E" +
                                 Hex(handle->extInfo.Load().data(), 128) + "\n";
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(bytes.size(), 366u);
}

// Both lines are 366 bytes because the geometry and rate tokens are padded to one width. H counts
// the image lines, the extra lines and one trailer line: 60 + 4 + 1 = 65 and 120 + 2 + 1 = 123.
INSTANTIATE_TEST_SUITE_P(BothFrameSizes, HeaderWriting,
                         ::testing::Values(HeaderCase{kProduct80, "W80 H65   F259:30     "},
                                           HeaderCase{kProduct160, "W160 H123 F259:30     "}));

TEST(HeaderWriting, ReaderRestoresTheIdentityTheRecorderWrote)
{
    TempDir dir;
    HandlePtr camera = MakeReadyHandle(kProduct80);
    GiveIdentity(camera.get());
    // The four serial words joined with the first in the lowest 16 bits. The reader must recover
    // this value from the N token.
    camera->serialNumber = 0xDEF09ABC56781234ull;
    const std::string path = dir.Path("identity.kri");
    // The passive setup's rate arguments, 259/10, go into the header, and the reader reports them
    // back.
    ASSERT_EQ(KrLib_FileWritePassiveSetup(camera.get(), path.c_str(), 259, 10), KR_STATUS_OK);
    ASSERT_EQ(KrLib_FileWriteStart(camera.get()), KR_STATUS_OK);
    std::vector<uint8_t> frame = MarkedFrame(camera.get(), 1);
    ASSERT_EQ(KrLib_FileWritePassiveAdd(camera.get(), frame.data(), static_cast<unsigned>(frame.size())), 0u);
    ASSERT_EQ(KrLib_FileWriteStop(camera.get()), KR_STATUS_OK);

    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, path.c_str()), KR_STATUS_OK);
    HandlePtr player(opened);
    EXPECT_EQ(std::memcmp(&player->deviceInfo, &camera->deviceInfo, sizeof(KrDeviceInfo)), 0);
    EXPECT_EQ(player->extInfo.Load(), camera->extInfo.Load());
    EXPECT_EQ(KrLib_GetSerialNumberAsUINT64(opened), 0xDEF09ABC56781234ull);
    EXPECT_EQ(KrLib_GetFrameRateNumerator(opened), 259u);
    EXPECT_EQ(KrLib_GetFrameRateDenominator(opened), 10u);
    EXPECT_EQ(KrLib_GetFrameWidth(opened), 80u);
    EXPECT_EQ(player->telemetryRevision, 14u);
    // A handle opened from a file is a playback handle, not a real device.
    EXPECT_EQ(KrLib_IsRealDevice(opened), 0u);
    EXPECT_EQ(player->isPlayback, 1u);
}

// A header line as the recorder writes it for the 80 x 60 model, before one all-zero record.
std::string ValidHeader()
{
    // The rate token is followed by five padding spaces and the space before Ip, as the recorder
    // pads it.
    return "YUV4MPEG2 W80 H65   F259:30      Ip A0:0 C422 X V00010903 N" + DeviceInfoHex(kProduct80) + " E" +
           std::string(256, '0') + "\n";
}

// Appends the given number of records, each a marker followed by zeros, and then extraBytes zeros.
// The records are whole in layout, though every stamp is zero.
std::vector<uint8_t> WithRecords(const std::string& header, unsigned records, unsigned extraBytes = 0)
{
    std::vector<uint8_t> bytes(header.begin(), header.end());
    const size_t recordSize = 6 + 10240 + 160;
    for (unsigned r = 0; r < records; ++r) {
        bytes.insert(bytes.end(), {'F', 'R', 'A', 'M', 'E', '\n'});
        bytes.resize(bytes.size() + recordSize - 6, 0);
    }
    bytes.resize(bytes.size() + extraBytes, 0);
    return bytes;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    // A case whose pattern is absent throws, so a mistyped case fails instead of testing an
    // undamaged header.
    if (at == std::string::npos)
        throw std::invalid_argument("no '" + from + "' in the header");
    return text.replace(at, from.size(), to);
}

struct Damage {
    const char* name;
    const char* from;
    const char* to;
};

void PrintTo(const Damage& c, std::ostream* out)
{
    *out << c.name;
}

class HeaderRejection : public ::testing::TestWithParam<Damage> {};

TEST_P(HeaderRejection, IsAnInvalidFileFormat)
{
    TempDir dir;
    const std::string path = dir.Path("damaged.kri");
    WriteFileBytes(path, WithRecords(Replace(ValidHeader(), GetParam().from, GetParam().to), 2));
    // A non-null sentinel shows that a failed setup leaves the caller's pointer untouched.
    _KrDev* handle = reinterpret_cast<_KrDev*>(0x1);
    EXPECT_EQ(KrLib_FileReadPassiveSetup(&handle, path.c_str()), KR_STATUS_INVALID_FILE_FORMAT);
    EXPECT_EQ(handle, reinterpret_cast<_KrDev*>(0x1)); // nothing handed out
}

// Each case changes the first occurrence of `from`, and two whole records follow the header, so
// only a header rule can cause the rejection.
INSTANTIATE_TEST_SUITE_P(
    EveryRule, HeaderRejection,
    ::testing::Values(
        Damage{"WrongMagic", "YUV4MPEG2", "YUV4MPEG3"},
        Damage{"WidthOfAnotherModel", "W80 ", "W160 "},
        Damage{"LinesWithoutTheTrailerLine", "H65 ", "H64 "},
        Damage{"TenDigitNumber", "W80 ", "W0000000080 "},
        Damage{"LetterInNumber", "H65 ", "H6x "},
        Damage{"RateWithoutColon", "F259:30", "F259/30"},
        Damage{"WrongTagOrder", "W80 H65", "H65 W80"},
        Damage{"NoExtensionTag", "C422 X V", "C422   V"},
        Damage{"LowerCaseVersion", "V00010903", "V0001090a"},
        Damage{"NineDigitVersion", "V00010903", "V000010903"},
        Damage{"LowerCaseDeviceInfo", "N524B", "N524b"},
        Damage{"OddDeviceInfoDigits", "N524B0123", "N524B012"},
        Damage{"DeviceInfoOf25Bytes", "0607 E", "060708 E"},
        Damage{"LowerCaseExtInfo", "E00", "Ea0"},
        Damage{"ExtInfoOf129Bytes", "E00", "E0000"},
        Damage{"UnknownIdentityTag", "N524B", "Q524B"},
        Damage{"NFormInAnOldFile", "V00010903", "V00010901"},
        Damage{"DWithoutSerialInANewFile", "N524B0123", "D4B522301 "},
        Damage{"ShortLine", "N524B", "\n"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(HeaderRejection, FilesWithoutAFullRecordAreInvalid)
{
    TempDir dir;
    const std::string path = dir.Path("short.kri");
    _KrDev* handle = nullptr;
    // A record is 10406 bytes, so 10405 extra bytes fall one byte short and still leave no whole
    // record.
    for (unsigned extra : {0u, 10405u}) { // header only; header and all but one byte of a record
        WriteFileBytes(path, WithRecords(ValidHeader(), 0, extra));
        EXPECT_EQ(KrLib_FileReadPassiveSetup(&handle, path.c_str()), KR_STATUS_INVALID_FILE_FORMAT) << extra;
    }
    // An empty file is a format error, while a missing file is an I/O error.
    WriteFileBytes(path, {});
    EXPECT_EQ(KrLib_FileReadPassiveSetup(&handle, path.c_str()), KR_STATUS_INVALID_FILE_FORMAT);
    EXPECT_EQ(KrLib_FileReadPassiveSetup(&handle, dir.Path("missing.kri").c_str()), KR_STATUS_FILE_IO_ERROR);
    // A null out-pointer is an invalid value, checked here with the path of the existing empty
    // file.
    EXPECT_EQ(KrLib_FileReadPassiveSetup(nullptr, path.c_str()), KR_STATUS_INVALID_VALUE);
    // None of the failing setups wrote to the pointer.
    EXPECT_EQ(handle, nullptr);
}

TEST(HeaderRejection, OverlongLineIsCutAndRefused)
{
    TempDir dir;
    const std::string path = dir.Path("long.kri");
    // An E token far beyond 128 bytes: the line is cut at 1023 bytes and the token is too long.
    std::string header = Replace(ValidHeader(), "E00", "E" + std::string(1500, '0'));
    WriteFileBytes(path, WithRecords(header, 2));
    _KrDev* handle = nullptr;
    EXPECT_EQ(KrLib_FileReadPassiveSetup(&handle, path.c_str()), KR_STATUS_INVALID_FILE_FORMAT);
}

struct IdentityForm {
    const char* name;
    std::string identity; // the tokens after the version
    const char* version;
    uint64_t serialNumber;
    uint16_t firmwareVersion;
    uint8_t extInfo0;
};

void PrintTo(const IdentityForm& c, std::ostream* out)
{
    *out << c.name;
}

class IdentityForms : public ::testing::TestWithParam<IdentityForm> {};

TEST_P(IdentityForms, FillTheIdentityTheFileCarries)
{
    const IdentityForm& form = GetParam();
    TempDir dir;
    const std::string path = dir.Path("identity.kri");
    // The identity tokens follow the version directly, then the newline, with the rest of the line
    // as in the valid header.
    std::string header = std::string("YUV4MPEG2 W80 H65   F259:30      Ip A0:0 C422 X V") + form.version + " " +
                         form.identity + "\n";
    // One zero record is enough for the file to be accepted.
    WriteFileBytes(path, WithRecords(header, 1));
    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, path.c_str()), KR_STATUS_OK);
    HandlePtr handle(opened);
    EXPECT_EQ(KrLib_GetVendorID(opened), KORVAN_VENDOR_ID);
    EXPECT_EQ(KrLib_GetProductID(opened), kProduct80);
    EXPECT_EQ(KrLib_GetFirmwareVersion(opened), form.firmwareVersion);
    EXPECT_EQ(KrLib_GetSerialNumberAsUINT64(opened), form.serialNumber);
    // extInfo0 is what the E token puts in the first byte. Byte 127 stays zero in every case
    // because no E token here is full length.
    EXPECT_EQ(handle->extInfo.Load()[0], form.extInfo0);
    EXPECT_EQ(handle->extInfo.Load()[127], 0u);
}

// The version decides which forms are read. In 1.9.1 files only D counts and the S token is
// ignored. In 1.9.3 files D must come with its serial, and N may be short or followed by E.
INSTANTIATE_TEST_SUITE_P(
    OldAndNew, IdentityForms,
    ::testing::Values(
        // Up to 1.9.1 only D: vendor in the high half, product in the low half; nothing else.
        IdentityForm{"OnlyDInAnOldFile", "D4B522301 S1234", "00010901", 0, 0, 0},
        IdentityForm{"DAndSerial", "D4B522301 SDEF09ABC56781234", "00010903", 0xDEF09ABC56781234ull, 0, 0},
        // Fewer than 24 bytes of N leave the rest of the block zero.
        IdentityForm{"ShortN", "N524B01230000 EAB", "00010903", 0, 0, 0xAB},
        IdentityForm{"FullNAndShortE", "N524B01230201050134127856BC9AF0DE5A01020304050607 E7F",
                     "00010903", 0xDEF09ABC56781234ull, 0x0105, 0x7F},
        // Two spaces after N: the E token goes unread.
        IdentityForm{"ESeparatedByTwoSpaces", "N524B0123  E7F", "00010903", 0, 0, 0}),
    [](const ::testing::TestParamInfo<IdentityForm>& info) { return std::string(info.param.name); });

TEST(RecordLayout, HalfARecordAtTheEndIsIgnored)
{
    TempDir dir;
    const std::string path = dir.Path("half.kri");
    // Ten records at offsets 40, 155 and so on up to 40 + 9 * 115 = 1075, numbered 1 to 10.
    WriteRecording(path, EvenRecords(10, 115, 40));
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    const size_t recordSize = 6 + 10240 + 160;
    // Copies the first half of the last record onto the end, leaving a fragment that the reader
    // must not count.
    bytes.insert(bytes.end(), bytes.end() - recordSize, bytes.end() - recordSize / 2);
    WriteFileBytes(path, bytes);

    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, path.c_str()), KR_STATUS_OK);
    HandlePtr handle(opened);
    EXPECT_EQ(handle->dataStart, 366u);
    // The last whole record starts after nine full records.
    EXPECT_EQ(handle->lastRecordPos, 366u + 9 * recordSize);
    EXPECT_EQ(KrLib_GetFileHeadTimeOffset(opened), 40u);
    // The time length is the last record's own offset, 1075, not that offset minus the head
    // offset.
    EXPECT_EQ(KrLib_GetFileTimeLength(opened), 40u + 9 * 115);
    EXPECT_EQ(KrLib_GetFileFrames(opened), 10u);
    DateTime head{};
    KrLib_GetFileHeadDateTime(opened, &head);
    EXPECT_EQ(head.year, 2024u);
    // WriteRecording stamps every record with year 2024 and a last date field of 250.
    EXPECT_EQ(head.millisecond, 250u);
}

TEST(RecordLayout, FramesIsTheLastFrameNumberNotTheRecordCount)
{
    TempDir dir;
    const std::string path = dir.Path("gaps.kri");
    WriteRecording(path, {{0, 1}, {100, 2}, {200, 7}});
    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, path.c_str()), KR_STATUS_OK);
    HandlePtr handle(opened);
    // Frames is the last record's number, 7, though only three records exist, and the time length
    // is likewise the last offset, 200.
    EXPECT_EQ(KrLib_GetFileFrames(opened), 7u);
    EXPECT_EQ(KrLib_GetFileTimeLength(opened), 200u);
}

TEST(RecordLayout, StampIsLittleEndianAtTheHeadOfTheTrailer)
{
    // Each field has distinct bytes, so a swapped or misplaced byte would show.
    const KrFrameStamp stamp{0x0102030405060708ull, 0x0A0B0C0D, DateTime{2024, 12, 2, 31, 23, 59, 58, 999}};
    uint8_t trailer[28];
    korvan::PutFrameStamp(trailer, stamp);
    // Eight bytes of offset and four of frame number come first, then eight 2-byte date fields,
    // each low byte first. 2024 is 0x07E8 and 999 is 0x03E7.
    const uint8_t expected[28] = {8, 7, 6, 5, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 0xE8, 0x07, 12, 0, 2, 0,
                                  31, 0, 23, 0, 59, 0, 58, 0, 0xE7, 0x03};
    EXPECT_EQ(std::memcmp(trailer, expected, 28), 0);
    KrFrameStamp back = korvan::GetFrameStamp(trailer);
    // The stamp read back must equal the written one byte for byte.
    EXPECT_EQ(std::memcmp(&back, &stamp, sizeof stamp), 0);
}

} // namespace
