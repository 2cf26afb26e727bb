// Extension unit 4 of a camera of the double: the twelve selectors, the information block, the
// configuration word with its reconnect bit, the clock, and scripted sensor-command transactions.
#include "double/double_internal.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>

namespace korvan_double {
namespace {

// The only unit answered; queries to any other unit fail with ENOENT.
constexpr uint8_t kUnit = 4;

// The size of one extension-unit selector and the directions it answers.
struct SelectorLayout {
    uint8_t selector;
    uint16_t size;
    bool readable;
    bool writable;
};

// For each selector, the exact size a query must use and whether GET_CUR and SET_CUR are allowed;
// only selector 11 allows both.
constexpr SelectorLayout kSelectors[] = {
    {1, 24, true, false}, {2, 1, true, false},  {3, 6, false, true},  {4, 6, true, false},
    {5, 34, true, false}, {6, 10, false, true}, {7, 38, false, true}, {8, 2, true, false},
    {9, 6, false, true},  {10, 2, true, false}, {11, 2, true, true},  {12, 8, false, true},
};

// Little-endian, the byte order of every 16-bit field in these selectors.
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void PutLe16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// Takes the command's own script only if it set the part asked for, else the default script, so a
// command with only values= still takes its answers from the default.
const CommandScript& ScriptFor(const CameraState& camera, uint16_t commandId, bool forValues)
{
    auto it = camera.commands.find(commandId);
    if (it != camera.commands.end() && (forValues ? it->second.hasValues : it->second.hasAnswers))
        return it->second;
    return camera.defaultScript;
}

// The next status answer of the pending transaction; the script's last answer repeats.
Answer NextAnswer(const CameraState& camera, Transaction& pending)
{
    const std::vector<Answer>& answers = ScriptFor(camera, pending.commandId, false).answers;
    // With no answers scripted, the zero Answer reads as done at the first poll.
    if (answers.empty())
        return Answer{};
    if (pending.answerItem >= answers.size())
        return answers.back();
    Answer answer = answers[pending.answerItem];
    // Example: busy:2,done gives busy, busy, done, and then done on every further poll.
    if (++pending.answeredInItem >= answer.repeat) {
        ++pending.answerItem;
        pending.answeredInItem = 0;
    }
    return answer;
}

// A request is three little-endian words: command id, data length, parameter. Any earlier
// transaction, and how far its answers were read, is dropped.
void StartTransaction(CameraState& camera, TransactionKind kind, const uint8_t* request)
{
    camera.pending = Transaction{};
    camera.pending.kind = kind;
    camera.pending.commandId = Le16(request);
    camera.pending.dataLength = Le16(request + 2);
    camera.pending.parameter = Le16(request + 4);
}

// Stores the words sent with a set in that command's own script, so a later get of the command
// returns them. The length is the smaller of the declared length and the bytes sent: declared 10
// on selector 7's 32 data bytes stores five words; an odd last byte is dropped.
void StoreSetValues(CameraState& camera, const uint8_t* data, uint16_t dataSize)
{
    CommandScript& script = camera.commands[camera.pending.commandId];
    uint16_t length = std::min(camera.pending.dataLength, dataSize);
    script.values.assign(length / 2, 0);
    for (size_t i = 0; i < script.values.size(); ++i)
        script.values[i] = Le16(data + 2 * i);
    script.hasValues = true;
}

// Status selectors answer the pending transaction of their kind; with none, an idle "done".
void AnswerStatus(CameraState& camera, TransactionKind kind, uint8_t* data, uint16_t size)
{
    // Zeroed first, so an idle answer reads as state 0 with no words.
    std::memset(data, 0, size);
    // A status selector of another kind answers idle and does not advance the script.
    if (camera.pending.kind != kind)
        return;
    Answer answer = NextAnswer(camera, camera.pending);
    data[0] = answer.state;
    data[1] = answer.code;
    // Words come only with a done (state 0) answer to a get.
    if (answer.state != 0 || kind != TransactionKind::Get)
        return;
    const std::vector<uint16_t>& values = ScriptFor(camera, camera.pending.commandId, true).values;
    // Capped by the selector size: selector 4's 6 bytes hold two words, selector 5's 34 hold
    // sixteen.
    size_t words = std::min<size_t>(values.size(), (size - 2) / 2);
    for (size_t i = 0; i < words; ++i)
        PutLe16(data + 2 + 2 * i, values[i]);
}

// 24 bytes: vendor, product, release, firmware, four serial words from byte 8, flags at byte 16,
// rest zero.
void FillInformation(const CameraState& camera, uint8_t* data)
{
    std::memset(data, 0, 24);
    PutLe16(data, camera.infoVendor);
    PutLe16(data + 2, camera.infoProduct);
    PutLe16(data + 4, camera.release);
    PutLe16(data + 6, camera.firmware);
    for (int i = 0; i < 4; ++i)
        PutLe16(data + 8 + 2 * i, camera.serial[i]);
    data[16] = camera.infoFlags;
}

// Checks unit, selector, query type, direction, size and data pointer in that order, before any
// fail= fault, so a configured fault cannot hide a wrong size; only then does the selector act.
// Any query that passes and has no fault returns 0.
int HandleQuery(DoubleState& state, CameraState& camera, const uvc_xu_control_query& query)
{
    if (query.unit != kUnit)
        return ENOENT;
    const SelectorLayout* layout = nullptr;
    for (const SelectorLayout& entry : kSelectors) {
        if (entry.selector == query.selector)
            layout = &entry;
    }
    if (!layout)
        return ENOENT;
    if (query.query != UVC_SET_CUR && query.query != UVC_GET_CUR)
        return EINVAL;
    bool write = query.query == UVC_SET_CUR;
    if (write ? !layout->writable : !layout->readable)
        return EBADRQC;
    if (query.size != layout->size)
        return ENOBUFS;
    if (!query.data)
        return EFAULT;
    auto fault = camera.selectorErrno.find(query.selector);
    if (fault != camera.selectorErrno.end())
        return fault->second;

    uint8_t* data = query.data;
    switch (query.selector) {
    case 1:
        FillInformation(camera, data);
        break;
    case 2:
        data[0] = camera.activity;
        break;
    case 3:
        StartTransaction(camera, TransactionKind::Get, data);
        break;
    case 4:
    case 5:
        AnswerStatus(camera, TransactionKind::Get, data, query.size);
        break;
    case 6:
    case 7:
        StartTransaction(camera, TransactionKind::Set, data);
        StoreSetValues(camera, data + 6, static_cast<uint16_t>(query.size - 6));
        break;
    case 8:
        AnswerStatus(camera, TransactionKind::Set, data, query.size);
        break;
    case 9:
        StartTransaction(camera, TransactionKind::Run, data);
        break;
    case 10:
        AnswerStatus(camera, TransactionKind::Run, data, query.size);
        break;
    case 11:
        if (!write) {
            PutLe16(data, camera.config);
        } else {
            uint16_t word = Le16(data);
            // The top bit is dropped before storing, so a read never shows the reconnect request;
            // the unplug happens inside the write, which still returns 0.
            camera.config = static_cast<uint16_t>(word & 0x7FFF);
            // The reconnect request: the camera leaves the bus once the write is acknowledged.
            if (word & 0x8000)
                Unplug(state, camera, camera.reconnectDelayMs);
        }
        break;
    case 12:
        // Stored and counted only; no selector in the table reads them back.
        std::memcpy(camera.clock, data, sizeof camera.clock);
        ++camera.clockWrites;
        break;
    }
    return 0;
}

// When KORVAN_DOUBLE_XU_LOG names a file, every query is also appended to it as one text line, so
// that tests can read what a tool running in another process sent:
//   camera=N selector=S query=Q size=Z error=E data=HEX
void AppendToLogFile(const korvan_double_xu_record& record)
{
    // Read once, at the first logged query; later changes to the variable are not seen.
    static const char* path = std::getenv("KORVAN_DOUBLE_XU_LOG");
    if (!path || !*path)
        return;
    char line[64 * 2 + 128];
    int used = std::snprintf(line, sizeof line, "camera=%d selector=%u query=%02X size=%u error=%d data=", record.camera,
                             record.selector, record.query, record.size, record.error);
    const size_t shown = std::min<size_t>(record.size, sizeof record.data);
    // Stops adding hex when three bytes or fewer remain, keeping room for the newline.
    for (size_t i = 0; i < shown && used + 3 < static_cast<int>(sizeof line); ++i)
        used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%02X", record.data[i]);
    line[used++] = '\n';
    // Opened with O_APPEND for each record, so records from several processes add to the file
    // rather than overwrite.
    const int fd = Real().open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const ssize_t written = write(fd, line, static_cast<size_t>(used));
    (void)written;
    Real().close(fd);
}

} // namespace

// Records every query with its outcome: written data is copied before handling, read data only
// after a successful GET_CUR, so a failed read logs zeros. At most the record's buffer size is
// kept. The record is stored, and written to the log file, only while the camera's stream faults
// have recordRequests set.
int XuQuery(DoubleState& state, CameraState& camera, void* arg)
{
    auto* query = static_cast<uvc_xu_control_query*>(arg);
    korvan_double_xu_record record{};
    record.camera = camera.index;
    record.unit = query->unit;
    record.selector = query->selector;
    record.query = query->query;
    record.size = query->size;
    size_t shown = std::min<size_t>(query->size, sizeof record.data);
    if (query->query == UVC_SET_CUR && query->data)
        std::memcpy(record.data, query->data, shown);
    int error = HandleQuery(state, camera, *query);
    if (error == 0 && query->query == UVC_GET_CUR)
        std::memcpy(record.data, query->data, shown);
    record.error = error;
    if (camera.stream.faults.recordRequests) {
        state.log.push_back(record);
        AppendToLogFile(record);
    }
    return error;
}

} // namespace korvan_double
