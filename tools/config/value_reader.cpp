// The value syntax of KORVANConfig options: fields of at most eight digits, comma separated.
#include "value_reader.h"

namespace korvan::tools {
namespace {

// Eight characters is the most a field takes: eight hexadecimal digits reach at most 0xFFFFFFFF
// and eight decimal digits at most 99,999,999, so the result in ReadValue cannot overflow 32 bits.
constexpr int kMaxFieldCharacters = 8;
constexpr uint32_t kMaxHexValue = 0xFFFF;

// Returns -1 for any character that is not a digit of the radix; the letters a to f, in either
// case, count only in hexadecimal.
int DigitValue(char c, Radix radix)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (radix == Radix::Hexadecimal) {
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
    }
    return -1;
}

} // namespace

bool ReadValue(const char*& cursor, Radix radix, uint32_t& value)
{
    const uint32_t base = radix == Radix::Hexadecimal ? 16 : 10;
    uint32_t result = 0;
    int taken = 0;
    // The loop stops at the eighth character even without a comma, and the next call reads on from
    // there; for example, decimal "123456789" gives 12345678 here and leaves the cursor on '9'.
    while (taken < kMaxFieldCharacters && *cursor != '\0' && *cursor != ',') {
        const int digit = DigitValue(*cursor, radix);
        if (digit < 0)
            return false;
        result = result * base + static_cast<uint32_t>(digit); // eight digits fit in 32 bits
        ++cursor;
        ++taken;
    }
    if (taken == 0)
        return false;
    // Only hexadecimal has a range limit: "FFFF" gives 65535 and passes, while "10000" gives 65536
    // and fails.
    if (radix == Radix::Hexadecimal && result > kMaxHexValue)
        return false;
    // Only one comma is skipped. In "1,,2" the next call meets a comma at once and fails on the
    // empty field. A trailing comma, as in "1,", is skipped and ends the text.
    if (*cursor == ',')
        ++cursor;
    value = result;
    return true;
}

ListResult ReadHexList(const char*& cursor, unsigned max, bool failPastMax, uint16_t* values, unsigned& count)
{
    count = 0;
    while (*cursor != '\0') {
        // The limit is tested only while text remains. With max 2, "1,2" ends Ok with count 2.
        // "1,2,3" gives TooMany, or Ok with the cursor left on "3".
        if (count == max)
            return failPastMax ? ListResult::TooMany : ListResult::Ok;
        uint32_t value = 0;
        if (!ReadValue(cursor, Radix::Hexadecimal, value))
            return ListResult::Malformed;
        // The cast keeps every bit because ReadValue refuses hexadecimal values above 0xFFFF.
        values[count++] = static_cast<uint16_t>(value);
    }
    return ListResult::Ok;
}

} // namespace korvan::tools
