// KORVANDump's CSV and JSON-lines records: the columns of the text output.
#include "record_format.h"

#include <cctype>
#include <sstream>

namespace korvan::dump {
namespace {

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Temperatures: the sensor and housing columns and every region statistic of a temperature (TAVE1,
// TSTD2, TP95_1, ...); not the running times TIME and TIME_FFC.
bool IsTemperature(const std::string& name)
{
    if (name == "FPAT" || name == "FPATFC" || name == "HOUT" || name == "HOUTFC")
        return true;
    return name.size() > 1 && name[0] == 'T' && name.rfind("TIME", 0) != 0;
}

} // namespace

std::vector<RecordField> RecordFields(const std::string& textHeader)
{
    std::vector<RecordField> fields;
    for (const std::string& word : Words(textHeader)) {
        std::string name;
        for (const char c : word)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fields.push_back(RecordField{name, IsTemperature(word)});
    }
    return fields;
}

std::string CsvHeader(const std::vector<RecordField>& fields, const char* unit)
{
    std::string header;
    for (const RecordField& field : fields) {
        if (!header.empty())
            header += ',';
        header += field.name;
        if (field.temperature)
            header += std::string("_") + unit;
    }
    return header;
}

std::string FormatRecord(const std::vector<RecordField>& fields, const std::string& textLine, bool csv,
                         const char* unit, const std::string& jsonTail)
{
    const std::vector<std::string> values = Words(textLine);
    std::string record = csv ? "" : std::string("{\"unit\":\"") + unit + "\"";
    for (size_t i = 0; i < values.size() && i < fields.size(); ++i) {
        if (csv) {
            if (i > 0)
                record += ',';
            record += values[i];
        } else {
            // The time column is text (a date and time, or milliseconds); the others are numbers.
            record += ",\"" + fields[i].name + "\":" + (i == 0 ? "\"" + values[i] + "\"" : values[i]);
        }
    }
    return record + (csv ? "\n" : jsonTail + "}\n");
}

} // namespace korvan::dump
