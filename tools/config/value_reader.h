// The value syntax of KORVANConfig options: fields of at most eight digits, comma separated.
#ifndef KORVAN_TOOLS_CONFIG_VALUE_READER_H
#define KORVAN_TOOLS_CONFIG_VALUE_READER_H

#include <cstdint>

namespace korvan::tools {

enum class Radix { Decimal, Hexadecimal };

// Reads one field at `cursor` and moves past it and one following comma. Fails on an empty
// field, a character that is not a digit of the radix, or a hexadecimal value above 0xFFFF.
bool ReadValue(const char*& cursor, Radix radix, uint32_t& value);

enum class ListResult { Ok, Malformed, TooMany };

// Reads hexadecimal 16-bit values while text remains. With `failPastMax` false, reading stops
// after `max` values and leaves the rest for the caller; otherwise more than `max` is TooMany.
ListResult ReadHexList(const char*& cursor, unsigned max, bool failPastMax, uint16_t* values, unsigned& count);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_CONFIG_VALUE_READER_H
