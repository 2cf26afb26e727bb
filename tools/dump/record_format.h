// KORVANDump's CSV and JSON-lines records: the columns of the text output, named as its header names
// them, so that every format carries the same fields.
#ifndef KORVAN_TOOLS_DUMP_RECORD_FORMAT_H
#define KORVAN_TOOLS_DUMP_RECORD_FORMAT_H

#include <string>
#include <vector>

namespace korvan::dump {

struct RecordField {
    std::string name;  // lower case: "systime", "tave1", "rmin2"
    bool temperature;  // printed in the chosen unit
};

// The fields of the text header line ("SYSTIME TIME ... TAVE1 TMIN1 ...").
std::vector<RecordField> RecordFields(const std::string& textHeader);

// "systime,time,...,tave1_K,...": temperature columns name their unit.
std::string CsvHeader(const std::vector<RecordField>& fields, const char* unit);

// One text record line as a CSV row, or as a JSON object with the unit and `jsonTail` (further
// members, each with its leading comma), each ended by a newline.
std::string FormatRecord(const std::vector<RecordField>& fields, const std::string& textLine, bool csv,
                         const char* unit, const std::string& jsonTail = {});

} // namespace korvan::dump

#endif // KORVAN_TOOLS_DUMP_RECORD_FORMAT_H
