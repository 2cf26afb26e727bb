// The recording file format: header line writer and reader, record writer, frame stamps.
#include "file/recording_format.h"

#include "core/internal.h"
#include "file/file_osdep.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace korvan {

namespace {

// Reads a 16-bit value stored low byte first, so the file reads the same on any host: bytes 0x34,
// 0x12 give 0x1234.
uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The inverse of Get16: 0x1234 is stored as 0x34, then 0x12.
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Walks from the last byte down, shifting left each time, so p[0] ends up as the lowest byte:
// bytes 01 02 with bytes = 2 give 0x0201. At most 8 bytes fit the result.
uint64_t GetLE(const uint8_t* p, unsigned bytes)
{
    uint64_t v = 0;
    for (unsigned i = bytes; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

// Writes the lowest byte first and shifts v right after each byte. Bits above bytes × 8 are
// dropped.
void PutLE(uint8_t* p, uint64_t v, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

// Two upper-case hexadecimal digits per byte.
void HexBytes(const uint8_t* bytes, size_t count, char* out)
{
    // out must hold 2 × count + 1 characters, because the terminator goes at 2 × count. A byte
    // 0xA5 gives 'A' then '5'.
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    out[2 * count] = '\0';
}

// Gives 0 to 15 for one upper-case hexadecimal digit. Every hex reader below treats -1 as a broken
// line.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case is not part of the format
}

// Walks the tokens of one header line. Every method returns false when the line breaks a rule.
class HeaderCursor {
public:
    HeaderCursor(const char* line, size_t length) : pos_(line), end_(line + length) {}

    // Matches text exactly at the current position without skipping anything. The length check
    // comes first, so memcmp never reads past end_.
    bool Literal(const char* text)
    {
        size_t n = std::strlen(text);
        if (static_cast<size_t>(end_ - pos_) < n || std::memcmp(pos_, text, n) != 0)
            return false;
        pos_ += n;
        return true;
    }

    // Skips spaces and newlines before a token and takes its tag letter; the end of the line here is
    // an error.
    bool Tag(char expected)
    {
        char tag = 0;
        // The tag character is consumed even when it is not the expected one. That leaves the
        // cursor past it, which is why every caller gives up on false.
        return AnyTag(&tag) && tag == expected;
    }

    bool AnyTag(char* tag)
    {
        // Newlines count as spaces here, so a newline between tokens is accepted anywhere inside
        // the given length.
        while (pos_ < end_ && (*pos_ == ' ' || *pos_ == '\n'))
            ++pos_;
        if (pos_ == end_)
            return false;
        *tag = *pos_++;
        return true;
    }

    // The character right after the previous terminator, without skipping anything.
    bool NextIs(char c) const { return pos_ < end_ && *pos_ == c; }

    // Everything up to and including the next X.
    bool SkipPastX()
    {
        // The search is bounded by the bytes left, so a line without an X fails instead of reading
        // beyond end_.
        const void* x = std::memchr(pos_, 'X', static_cast<size_t>(end_ - pos_));
        if (!x)
            return false;
        pos_ = static_cast<const char*>(x) + 1;
        return true;
    }

    // 1 to 9 decimal digits (empty reads as 0); *terminator receives the character that ended the
    // value (0 at the end of the line), which is consumed.
    bool Decimal(uint32_t* value, char* terminator = nullptr)
    {
        uint32_t v = 0;
        unsigned digits = 0;
        // Stops at a space, colon or newline, and any other non-digit fails. A tenth digit fails
        // before v could overflow 32 bits, so 999999999 is the largest value.
        for (; pos_ < end_ && !IsTerminator(*pos_); ++pos_) {
            if (*pos_ < '0' || *pos_ > '9' || ++digits > 9)
                return false;
            v = v * 10 + static_cast<uint32_t>(*pos_ - '0');
        }
        *value = v;
        // Terminate never fails. At the end of the line it consumes nothing and reports 0. So
        // "30:1 " reads 30 with terminator ':', then 1 with ' '.
        return Terminate(terminator);
    }

    // Up to maxDigits upper-case hexadecimal digits (empty reads as 0).
    bool Hex(uint64_t* value, unsigned maxDigits)
    {
        uint64_t v = 0;
        unsigned digits = 0;
        for (; pos_ < end_ && !IsTerminator(*pos_); ++pos_) {
            int d = HexDigit(*pos_);
            // maxDigits bounds the value: 8 digits fit 32 bits and 16 digits fit 64, so the 4-bit
            // shift never loses bits.
            if (d < 0 || ++digits > maxDigits)
                return false;
            v = (v << 4) | static_cast<uint64_t>(d);
        }
        *value = v;
        return Terminate(nullptr);
    }

    // Pairs of hexadecimal digits, at most maxBytes bytes; nothing is stored beyond maxBytes.
    bool HexBytes(uint8_t* out, uint32_t maxBytes, uint32_t* count)
    {
        uint32_t n = 0;
        while (pos_ < end_ && !IsTerminator(*pos_)) {
            // Both digits of a pair must come before a terminator, so "ABC " fails at its third
            // digit.
            if (end_ - pos_ < 2 || IsTerminator(pos_[1]))
                return false; // an odd number of digits
            int hi = HexDigit(pos_[0]);
            int lo = HexDigit(pos_[1]);
            // When n already equals maxBytes, a further pair fails the whole token rather than
            // being cut off or stored past the buffer.
            if (hi < 0 || lo < 0 || n == maxBytes)
                return false;
            out[n++] = static_cast<uint8_t>(hi << 4 | lo);
            pos_ += 2;
        }
        *count = n;
        return Terminate(nullptr);
    }

private:
    // The colon is a terminator so that the F token splits into numerator and denominator.
    static bool IsTerminator(char c) { return c == ' ' || c == ':' || c == '\n'; }

    bool Terminate(char* terminator)
    {
        char t = 0;
        if (pos_ < end_)
            t = *pos_++;
        if (terminator)
            *terminator = t;
        return true;
    }

    // pos_ only moves forward and never past end_.
    const char* pos_;
    const char* end_;
};

} // namespace

// The block is 24 bytes. Four 16-bit IDs fill bytes 0 to 7 and the serial words fill bytes 8 to
// 15, which ParseRecordingHeader reads back as one 64-bit serial number. The flags go at byte 16
// and the reserved bytes follow.
void EncodeDeviceInfo(const KrDeviceInfo& info, uint8_t out[kDeviceInfoSize])
{
    Put16(out + 0, info.vendorId);
    Put16(out + 2, info.productId);
    Put16(out + 4, info.releaseNumber);
    Put16(out + 6, info.firmwareVersion);
    for (int i = 0; i < 4; ++i)
        Put16(out + 8 + 2 * i, info.serialWords[i]);
    out[16] = info.infoFlags;
    std::memcpy(out + 17, info.reserved, sizeof info.reserved);
}

// Reads each field from the offset EncodeDeviceInfo writes it to.
KrDeviceInfo DecodeDeviceInfo(const uint8_t bytes[kDeviceInfoSize])
{
    KrDeviceInfo info{};
    info.vendorId = Get16(bytes + 0);
    info.productId = Get16(bytes + 2);
    info.releaseNumber = Get16(bytes + 4);
    info.firmwareVersion = Get16(bytes + 6);
    for (int i = 0; i < 4; ++i)
        info.serialWords[i] = Get16(bytes + 8 + 2 * i);
    info.infoFlags = bytes[16];
    std::memcpy(info.reserved, bytes + 17, sizeof info.reserved);
    return info;
}

// extInfo is loaded once into a local value, and its kExtInfoSize bytes are copied from that
// value.
RecordingIdentity RecordingIdentityOf(const _KrDev* handle)
{
    RecordingIdentity id;
    id.width = handle->width;
    id.height = handle->height;
    id.extraLines = handle->extraLines;
    id.frameRateNumerator = handle->frameRateNumerator;
    id.frameRateDenominator = handle->frameRateDenominator;
    id.libraryVersion = KrLib_GetLibVersion();
    EncodeDeviceInfo(handle->deviceInfo, id.deviceInfo);
    const KrExtInfo info = handle->extInfo.Load();
    std::memcpy(id.extInfo, info.data(), kExtInfoSize);
    return id;
}

unsigned int WriteRecordingHeader(FILE* stream, const RecordingIdentity& identity)
{
    // Each hex buffer holds two digits per byte plus the terminator that HexBytes writes.
    char size[32];
    char rate[32];
    char deviceInfo[2 * kDeviceInfoSize + 1];
    char extInfo[2 * kExtInfoSize + 1];
    // H counts one line more than the raw frame: the trailer line of every record.
    std::snprintf(size, sizeof size, "W%u H%u", identity.width, identity.height + identity.extraLines + 1);
    // A rate of 30 over 1 is written as "30:1".
    std::snprintf(rate, sizeof rate, "%u:%u", identity.frameRateNumerator, identity.frameRateDenominator);
    HexBytes(identity.deviceInfo, kDeviceInfoSize, deviceInfo);
    HexBytes(identity.extInfo, kExtInfoSize, extInfo);
    // The %-9s and %-11s widths pad short tokens with spaces, which the parser skips. Width 160,
    // height 120 and 4 extra lines give "W160 H125".
    int written = std::fprintf(stream, "YUV4MPEG2 %-9s F%-11s Ip A0:0 C422 X V%08X N%s E%s%c", size, rate,
                               identity.libraryVersion, deviceInfo, extInfo, '\n');
    // A negative result shows a failed formatted write. Bytes still in the stream's buffer can
    // fail later, and Close reports that.
    return written < 0 ? KR_STATUS_FILE_IO_ERROR : KR_STATUS_OK;
}

// Bytes 0 to 7 hold timeOffset, 8 to 11 frameNumber and 12 to 27 eight date and time fields: 28
// bytes in all, the same as kFrameStampSize. Bytes after the stamp are left as they are.
void PutFrameStamp(uint8_t* trailer, const KrFrameStamp& stamp)
{
    PutLE(trailer, stamp.timeOffset, 8);
    PutLE(trailer + 8, stamp.frameNumber, 4);
    const DateTime& t = stamp.dateTime;
    const uint16_t fields[8] = {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.millisecond};
    for (int i = 0; i < 8; ++i)
        Put16(trailer + 12 + 2 * i, fields[i]);
}

// The DateTime fields are taken in the same order that PutFrameStamp writes them.
KrFrameStamp GetFrameStamp(const uint8_t* trailer)
{
    KrFrameStamp stamp{};
    stamp.timeOffset = GetLE(trailer, 8);
    stamp.frameNumber = static_cast<uint32_t>(GetLE(trailer + 8, 4));
    const uint8_t* t = trailer + 12;
    stamp.dateTime = DateTime{Get16(t), Get16(t + 2), Get16(t + 4), Get16(t + 6),
                              Get16(t + 8), Get16(t + 10), Get16(t + 12), Get16(t + 14)};
    return stamp;
}

unsigned int WriteRecord(FILE* stream, const uint8_t* frame, uint32_t frameBytes, const uint8_t* trailer,
                         uint32_t trailerSize)
{
    // The writes stop at the first short write, but the parts already written stay in the file.
    if (std::fwrite(kFrameMarker, 1, kFrameMarkerSize, stream) != kFrameMarkerSize ||
        std::fwrite(frame, 1, frameBytes, stream) != frameBytes ||
        std::fwrite(trailer, 1, trailerSize, stream) != trailerSize)
        return KR_STATUS_FILE_IO_ERROR;
    return KR_STATUS_OK;
}

RecordingFileWriter::~RecordingFileWriter()
{
    // A writer dropped without Close still releases its stream, but the close status is lost.
    Close();
}

unsigned int RecordingFileWriter::Open(const char* path, const RecordingIdentity& identity)
{
    // Opening again while a file is open is refused, and the open file is left untouched.
    if (stream_)
        return KR_STATUS_INVALID_STATE;
    if (!path)
        return KR_STATUS_NULL_POINTER;
    if (identity.width == 0)
        return KR_STATUS_INVALID_VALUE;
    // The trailer is one line of 2 bytes per pixel. With width 160 it is 320 bytes: the 28-byte
    // stamp and 292 zero bytes.
    trailerSize_ = 2 * identity.width;
    // The () zero-fills the buffer. Only the stamp bytes are rewritten later, so the rest of every
    // trailer stays zero.
    trailer_.reset(new (std::nothrow) uint8_t[trailerSize_]());
    if (!trailer_)
        return KR_STATUS_NO_MEMORY;
    // "wb" creates the file or truncates an existing one.
    FILE* stream = KrLib_Priv_OsDepFOpen(path, "wb");
    if (!stream)
        return KR_STATUS_FILE_IO_ERROR;
    // On a header failure the stream is closed, but the created file stays on disk.
    if (WriteRecordingHeader(stream, identity) != KR_STATUS_OK) {
        std::fclose(stream);
        return KR_STATUS_FILE_IO_ERROR;
    }
    // stream_ is set only once the header is written, so Add refuses to write until then.
    stream_ = stream;
    // 160 × 120 with 4 extra lines gives 160 × 2 × 124 = 39680 bytes. The whole record is then 6 +
    // 39680 + 320 = 40006 bytes.
    frameBytes_ = identity.width * 2 * (identity.height + identity.extraLines);
    error_ = KR_STATUS_OK;
    return KR_STATUS_OK;
}

unsigned int RecordingFileWriter::Add(const uint8_t* frame, const KrFrameStamp& stamp)
{
    if (!stream_)
        return KR_STATUS_INVALID_STATE;
    // A failed write is kept in error_, so every later Add returns it without writing.
    if (error_ != KR_STATUS_OK)
        return error_;
    PutFrameStamp(trailer_.get(), stamp);
    // Each stamp is written over the previous one in the same trailer buffer.
    error_ = WriteRecord(stream_, frame, frameBytes_, trailer_.get(), trailerSize_);
    return error_;
}

unsigned int RecordingFileWriter::Close()
{
    if (!stream_)
        return KR_STATUS_OK;
    // The status starts from any earlier write error. A failing fclose, which also writes out
    // buffered bytes, turns it into the file error.
    unsigned int status = error_;
    if (std::fclose(stream_) != 0)
        status = KR_STATUS_FILE_IO_ERROR;
    stream_ = nullptr;
    // With stream_ back at null, Open can start a new file on the same writer.
    trailer_.reset();
    return status;
}

unsigned int ParseRecordingHeader(const char* line, size_t length, RecordingHeader* out)
{
    constexpr unsigned int kBad = KR_STATUS_INVALID_FILE_FORMAT;
    if (length < kHeaderLineMinimum)
        return kBad;
    // The result is built in h and copied to out only on success, so out is unchanged on any
    // failure.
    RecordingHeader h;
    HeaderCursor cursor(line, length);
    char terminator = 0;
    uint64_t value = 0;
    if (!cursor.Literal("YUV4MPEG2"))
        return kBad;
    // For example, "YUV4MPEG2 W160 H125 " passes: each Tag skips the space before its letter.
    if (!cursor.Tag('W') || !cursor.Decimal(&h.width) || !cursor.Tag('H') || !cursor.Decimal(&h.lines))
        return kBad;
    // The numerator must end at ':', so "F30 " without a denominator fails.
    if (!cursor.Tag('F') || !cursor.Decimal(&h.frameRateNumerator, &terminator) || terminator != ':' ||
        !cursor.Decimal(&h.frameRateDenominator))
        return kBad;
    // " Ip A0:0 C422 " up to the extension tag may hold anything.
    if (!cursor.SkipPastX())
        return kBad;
    if (!cursor.Tag('V') || !cursor.Hex(&value, 8))
        return kBad;
    h.version = static_cast<uint32_t>(value);

    char tag = 0;
    if (!cursor.AnyTag(&tag))
        return kBad;
    // A D token packs the vendor ID into its upper 16 bits and the product ID into its lower 16:
    // D0ABC0123 gives 0x0ABC and 0x0123.
    if (tag == 'D') {
        if (!cursor.Hex(&value, 8))
            return kBad;
        h.vendorId = static_cast<uint16_t>(value >> 16);
        h.productId = static_cast<uint16_t>(value);
        // Newer files follow D with an S token of up to 16 hex digits for the serial number.
        if (h.version > kLastVersionWithOnlyD) {
            if (!cursor.Tag('S') || !cursor.Hex(&h.serialNumber, 16))
                return kBad;
        }
    } else if (tag == 'N' && h.version > kLastVersionWithOnlyD) {
        // Fewer than kDeviceInfoSize bytes are accepted; an N token with more fails.
        uint32_t count = 0;
        if (!cursor.HexBytes(h.deviceInfo, kDeviceInfoSize, &count))
            return kBad;
        h.hasDeviceInfo = true; // bytes not given stay zero
        h.vendorId = Get16(h.deviceInfo);
        h.productId = Get16(h.deviceInfo + 2);
        // Bytes 8 to 15 hold the serial words that EncodeDeviceInfo wrote, read as one
        // little-endian number.
        h.serialNumber = GetLE(h.deviceInfo + 8, 8);
        // The character right after N's terminator is checked without skipping anything, so E must
        // follow a single space. The E token is optional.
        if (cursor.NextIs('E')) {
            cursor.Tag('E');
            if (!cursor.HexBytes(h.extInfo, kExtInfoSize, &h.extInfoSize))
                return kBad;
        }
    } else {
        return kBad;
    }
    *out = h;
    return KR_STATUS_OK;
}

unsigned int ReadHeaderLine(FILE* stream, char* line, size_t* length)
{
    // A block read may run past the newline: the position goes back to just after the line.
    int64_t start = 0;
    // The start is kept so that the position can be set just after the line, however far the block
    // read ran.
    if (!FileTell(stream, &start))
        return KR_STATUS_FILE_IO_ERROR;
    // One read of at most kHeaderLineLimit bytes. The line buffer must hold that many, and no
    // terminator is added.
    const ReadPiece piece{line, kHeaderLineLimit};
    const int64_t got = FileRead(stream, &piece, 1);
    if (got < 0)
        return KR_STATUS_FILE_IO_ERROR;
    if (got == 0)
        return KR_STATUS_INVALID_FILE_FORMAT;
    // Only the bytes actually read are searched. Without a newline, everything read counts as the
    // line.
    const void* newline = std::memchr(line, '\n', static_cast<size_t>(got));
    const size_t n =
        newline ? static_cast<size_t>(static_cast<const char*>(newline) - line) + 1 : static_cast<size_t>(got);
    // The next read then starts at the first byte after the line, where the first record's marker
    // is expected.
    if (!FileSeek(stream, start + static_cast<int64_t>(n)))
        return KR_STATUS_FILE_IO_ERROR;
    *length = n;
    return KR_STATUS_OK;
}

void ApplyRecordingHeader(_KrDev* handle, const RecordingHeader& header)
{
    handle->frameRateNumerator = header.frameRateNumerator;
    handle->frameRateDenominator = header.frameRateDenominator;
    // With an N token the whole block replaces deviceInfo. Otherwise only the vendor and product
    // IDs change, and the handle's other deviceInfo fields keep their values.
    if (header.hasDeviceInfo) {
        handle->deviceInfo = DecodeDeviceInfo(header.deviceInfo);
    } else {
        handle->deviceInfo.vendorId = header.vendorId;
        handle->deviceInfo.productId = header.productId;
    }
    handle->serialNumber = header.serialNumber;
    // Only the extInfoSize bytes given by E are copied, and bytes beyond them keep their earlier
    // values. Without an E token, extInfo is unchanged.
    handle->extInfo.Update([&](KrExtInfo& info) { std::memcpy(info.data(), header.extInfo, header.extInfoSize); });
}

} // namespace korvan
