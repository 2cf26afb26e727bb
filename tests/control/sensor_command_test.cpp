// Sensor commands against the camera double: the exact request blocks, the polling outcomes and the
// error group, the argument and state checks, and high-gain mode.
#include "core/internal.h"
#include "double/double_fixture.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

using korvan::testing::CameraDouble;
using korvan::testing::DoubleTest;
using ByteVec = std::vector<uint8_t>;

// Checks the library's sensor commands through the camera double's extension-unit log. A get, set
// or run writes one request block, then reads a status selector until the answer is final. One
// table fixes each request byte by byte, with its status selector and size. Another maps the
// double's scripted answers to the returned status, the firmware and sensor errors, and the number
// of polls. Single tests cover errno reporting, argument and readiness checks, the poll interval,
// and high-gain mode. kSetCur and kGetCur are the query codes the log records for a write and a
// read.
constexpr uint8_t kSetCur = 0x01;
constexpr uint8_t kGetCur = 0x81;

// Zero-fills a block to its fixed length, as sets of more than two values always travel as 38
// bytes.
ByteVec Padded(ByteVec bytes, size_t size)
{
    bytes.resize(size, 0);
    return bytes;
}

enum class Op { Get, Set, Run };

struct RequestCase {
    const char* name;
    Op op;
    uint16_t moduleId;
    uint16_t commandIdBase;
    std::vector<uint16_t> values;
    uint8_t requestSelector;
    ByteVec request;
    uint8_t statusSelector;
    uint16_t statusSize;
};

void PrintTo(const RequestCase& c, std::ostream* out)
{
    *out << c.name;
}

// Sixteen distinct words, 0x0101 through 0x1010, so a swapped byte or a dropped value shows in the
// block.
std::vector<uint16_t> Sixteen()
{
    std::vector<uint16_t> values;
    for (uint16_t i = 1; i <= 16; ++i)
        values.push_back(static_cast<uint16_t>(i * 0x0101));
    return values;
}

// Word 0x0120, byte count 32 (20 00) and two zero bytes make the 6-byte header, then each value
// goes low byte first: 6 + 32 = 38 bytes, so no padding is needed.
ByteVec SixteenRequest()
{
    ByteVec request = {0x20, 0x01, 0x20, 0x00, 0x00, 0x00};
    for (uint16_t value : Sixteen()) {
        request.push_back(static_cast<uint8_t>(value));
        request.push_back(static_cast<uint8_t>(value >> 8));
    }
    return request;
}

// Bytes 0-1 hold the module ID combined with the command base, little-endian, so 0x0200 and 0x48
// give 48 02; bytes 2-3 hold the value count times two. Gets go to selector 3 and end in FFFF, or
// in the first value for module 0xFF00. Their status is read from selector 4 (6 bytes) for up to
// two values of an ordinary module, otherwise from selector 5 (34 bytes). Sets use selector 6 (10
// bytes) or 7 (38 bytes) with status on 8; runs use 9 with status on 10.
const RequestCase kRequestCases[] = {
    {"GetTwoValues", Op::Get, 0x0200, 0x48, {0, 0}, 3, {0x48, 0x02, 0x04, 0x00, 0xFF, 0xFF}, 4, 6},
    {"GetNoValue", Op::Get, 0x0200, 0x48, {}, 3, {0x48, 0x02, 0x00, 0x00, 0xFF, 0xFF}, 4, 6},
    {"GetThreeValues", Op::Get, 0x0300, 0x10, {0, 0, 0}, 3, {0x10, 0x03, 0x06, 0x00, 0xFF, 0xFF}, 5, 34},
    {"GetParameterCommand", Op::Get, 0xFF00, 0x01, {0x0007}, 3, {0x01, 0xFF, 0x02, 0x00, 0x07, 0x00}, 5, 34},
    // Without a value there is no parameter to send: the word stays 0xFFFF instead of reading past the array.
    {"GetParameterCommandWithoutValue", Op::Get, 0xFF00, 0x01, {}, 3, {0x01, 0xFF, 0x00, 0x00, 0xFF, 0xFF}, 5, 34},
    {"SetTwoValues", Op::Set, 0x0200, 0x48, {0x1234, 0xABCD}, 6,
     {0x48, 0x02, 0x04, 0x00, 0x00, 0x00, 0x34, 0x12, 0xCD, 0xAB}, 8, 2},
    {"SetThreeValues", Op::Set, 0x0100, 0x20, {1, 2, 3}, 7,
     Padded({0x20, 0x01, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}, 38), 8, 2},
    {"SetSixteenValues", Op::Set, 0x0100, 0x20, Sixteen(), 7, SixteenRequest(), 8, 2},
    {"SetParameterCommand", Op::Set, 0xFF00, 0x03, {5}, 7, Padded({0x03, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00}, 38),
     8, 2},
    {"Run", Op::Run, 0x0500, 0x02, {}, 9, {0x02, 0x05, 0x00, 0x00, 0x00, 0x00}, 10, 2},
};

class CommandTest : public DoubleTest {
protected:
    // Clearing the log after opening keeps the queries made while opening out of every count.
    _KrDev* OpenCamera(const std::string& extra = "")
    {
        CameraDouble::Configure("camera=0 " + extra);
        _KrDev* handle = Open("/dev/video0");
        CameraDouble::ClearLog();
        return handle;
    }

    // Counts logged queries on one selector; in these tests the status selectors only see the
    // command's status reads.
    static size_t Polls(uint8_t statusSelector)
    {
        size_t polls = 0;
        for (const korvan_double_xu_record& query : Queries())
            polls += query.selector == statusSelector ? 1 : 0;
        return polls;
    }
};

class RequestBytes : public CommandTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestBytes, SendsTheExactRequestAndPollsItsStatusSelector)
{
    const RequestCase& c = GetParam();
    // Gets are answered with these words in order, which the get cases compare below.
    _KrDev* handle = OpenCamera("values=0x1111,0x2222,0x3333");
    ASSERT_NE(handle, nullptr);
    std::vector<uint16_t> values = c.values;
    // An empty vector's data() may be null, which the library refuses; reserving gives it storage.
    values.reserve(1); // a get of no value still passes an array
    unsigned int status = 0;
    switch (c.op) {
    case Op::Get:
        status = KrLib_CommandGet(handle, c.moduleId, c.commandIdBase, values.data(), static_cast<unsigned>(values.size()));
        break;
    case Op::Set:
        status = KrLib_CommandSet(handle, c.moduleId, c.commandIdBase, values.data(), static_cast<unsigned>(values.size()));
        break;
    case Op::Run:
        status = KrLib_CommandRun(handle, c.moduleId, c.commandIdBase);
        break;
    }
    ASSERT_EQ(status, 0u);

    std::vector<korvan_double_xu_record> queries = Queries();
    // Two queries: the request write and a single status read that already ended the command.
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].unit, 4);
    EXPECT_EQ(queries[0].selector, c.requestSelector);
    EXPECT_EQ(queries[0].query, kSetCur);
    EXPECT_EQ(Bytes(queries[0]), c.request);
    EXPECT_EQ(queries[1].selector, c.statusSelector);
    EXPECT_EQ(queries[1].query, kGetCur);
    EXPECT_EQ(queries[1].size, c.statusSize);
    if (c.op == Op::Get) {
        const uint16_t answered[] = {0x1111, 0x2222, 0x3333};
        // A get copies the answered words into the caller's array in order.
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(values[i], answered[i]) << "value " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, RequestBytes, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PollCase {
    const char* answers;
    unsigned int status;
    unsigned int firmwareError;
    int sensorError;
    size_t polls;
};

void PrintTo(const PollCase& c, std::ostream* out)
{
    *out << "answers " << c.answers;
}

class PollOutcome : public CommandTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollOutcome, EndsWithTheStatusAndErrorDetailOfTheAnswer)
{
    const PollCase& c = GetParam();
    _KrDev* handle = OpenCamera(std::string("answers=") + c.answers);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KrLib_CommandRun(handle, 0x0100, 0x01), c.status);
    EXPECT_EQ(KrLib_GetFirmwareError(handle), c.firmwareError);
    EXPECT_EQ(KrLib_GetSensorError(handle), c.sensorError);
    EXPECT_EQ(KrLib_GetHostError(handle), 0u);
    // The host error stays 0: these outcomes come from the answers, not from a failing ioctl.
    EXPECT_EQ(Polls(10), c.polls);

    // The next command starts from a clean error group.
    CameraDouble::Apply("camera=0 answers=done");
    EXPECT_EQ(KrLib_CommandRun(handle, 0x0100, 0x01), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetFirmwareError(handle), 0u);
    EXPECT_EQ(KrLib_GetSensorError(handle), 0);
}

// Each busy answer costs one poll, so busy:3,done takes 4. Firmware and sensor answers end at once
// with 10 or 11. The sensor byte is read as signed, so 0xFB gives -5. A raw answer in an unknown
// state gives 1, the code the tool prints as internal error.
INSTANTIATE_TEST_SUITE_P(Answers, PollOutcome,
                         ::testing::Values(PollCase{"busy,done", 0, 0, 0, 2}, PollCase{"busy:3,done", 0, 0, 0, 4},
                                           PollCase{"fw:5", 10, 5, 0, 1}, PollCase{"fw:0xFE", 10, 254, 0, 1},
                                           PollCase{"sensor:0xFB", 11, 0, -5, 1}, PollCase{"sensor:0xFE", 11, 0, -2, 1},
                                           PollCase{"raw:3:0", 1, 0, 0, 1}, PollCase{"busy:2,raw:0x80:1", 1, 0, 0, 3}));

TEST_F(CommandTest, FailingQueriesReportTheirErrnoUntilACommandSucceeds)
{
    // Only status selector 10 fails, so the request is sent and the first poll returns EIO.
    _KrDev* handle = OpenCamera("fail=10:EIO");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KrLib_CommandRun(handle, 0x0100, 0x01), KR_STATUS_V4L2_ERROR);
    EXPECT_EQ(KrLib_GetHostError(handle), static_cast<unsigned>(EIO));

    // An errno of 0 lifts a selector's failure; now request selector 9 fails instead.
    CameraDouble::Apply("camera=0 fail=10:0 fail=9:EPIPE");
    CameraDouble::ClearLog();
    EXPECT_EQ(KrLib_CommandRun(handle, 0x0100, 0x01), KR_STATUS_V4L2_ERROR);
    EXPECT_EQ(KrLib_GetHostError(handle), static_cast<unsigned>(EPIPE));
    EXPECT_EQ(Polls(10), 0u) << "no poll after a failed request";

    CameraDouble::Apply("camera=0 fail=9:0");
    // A successful command resets the host error to 0.
    EXPECT_EQ(KrLib_CommandRun(handle, 0x0100, 0x01), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetHostError(handle), 0u);
}

TEST_F(CommandTest, AnUnpluggedCameraFailsWithNoDevice)
{
    _KrDev* handle = OpenCamera();
    ASSERT_NE(handle, nullptr);
    CameraDouble::Unplug(0, 0); // even back at once, the old descriptor stays dead
    uint16_t values[2] = {};
    EXPECT_EQ(KrLib_CommandGet(handle, 0x0200, 0x48, values, 2), KR_STATUS_V4L2_ERROR);
    EXPECT_EQ(KrLib_GetHostError(handle), static_cast<unsigned>(ENODEV));
}

TEST_F(CommandTest, AnInterruptedQueryIsRepeated)
{
    _KrDev* handle = OpenCamera("eintr=2");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KrLib_CommandRun(handle, 0x0100, 0x01), KR_STATUS_OK);
    // The double interrupts two ioctls, yet the log holds just the request and one poll.
    EXPECT_EQ(Queries().size(), 2u);
}

TEST_F(CommandTest, AFailedGetLeavesTheValuesAlone)
{
    _KrDev* handle = OpenCamera("values=1,2 answers=sensor:3");
    ASSERT_NE(handle, nullptr);
    uint16_t values[2] = {0xAAAA, 0xBBBB};
    // The sensor answer ends the get before any value is copied.
    EXPECT_EQ(KrLib_CommandGet(handle, 0x0200, 0x48, values, 2), KR_STATUS_SENSOR_ERROR);
    EXPECT_EQ(values[0], 0xAAAA);
    EXPECT_EQ(values[1], 0xBBBB);
}

TEST_F(CommandTest, BadArgumentsSendNothing)
{
    _KrDev* handle = OpenCamera();
    ASSERT_NE(handle, nullptr);
    uint16_t values[17] = {};
    // Seventeen values exceed the sixteen a 38-byte block can carry.
    EXPECT_EQ(KrLib_CommandGet(handle, 0x0200, 0x48, values, 17), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_CommandSet(handle, 0x0200, 0x48, values, 17), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_CommandGet(handle, 0x0200, 0x48, nullptr, 2), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_CommandSet(handle, 0x0200, 0x48, nullptr, 2), KR_STATUS_NULL_POINTER);
    // Argument checks come before any query, so the log stays empty.
    EXPECT_TRUE(Queries().empty());
}

TEST_F(CommandTest, NullHandlesAreRefused)
{
    uint16_t values[2] = {};
    unsigned short config = 0;
    unsigned int active = 0;
    EXPECT_EQ(KrLib_CommandGet(nullptr, 0x0200, 0x48, values, 2), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_CommandSet(nullptr, 0x0200, 0x48, values, 2), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_CommandRun(nullptr, 0x0200, 0x48), KR_STATUS_NULL_POINTER);
    // These two calls return plain unsigned codes, 20 here, where the others return status
    // constants.
    EXPECT_EQ(KrLib_EnableHighGainMode(nullptr), 20u);
    EXPECT_EQ(KrLib_SetConfig(nullptr, 1), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_GetConfig(nullptr, &config), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_GetActive(nullptr, &active), 20u);
    EXPECT_EQ(KrLib_Reconnect(nullptr), KR_STATUS_NULL_POINTER);
}

// Every device call of a handle that is not ready answers 4, sends nothing and writes no output.
TEST_F(CommandTest, HandlesThatAreNotReadyAnswerNotReady)
{
    _KrDev* unconnected = nullptr;
    // A handle made without a device and one taken out of service by KrLib_Invalidate must behave
    // alike.
    ASSERT_EQ(KrLib_CreateWithoutConnect(&unconnected), KR_STATUS_OK);
    Own(unconnected);
    _KrDev* invalidated = OpenCamera();
    ASSERT_NE(invalidated, nullptr);
    KrLib_Invalidate(invalidated);

    for (_KrDev* handle : {unconnected, invalidated}) {
        uint16_t values[2] = {7, 7};
        unsigned short config = 7;
        unsigned int active = 7;
        EXPECT_EQ(KrLib_CommandGet(handle, 0x0200, 0x48, values, 2), KR_STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(KrLib_CommandSet(handle, 0x0200, 0x48, values, 2), KR_STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(KrLib_CommandRun(handle, 0x0200, 0x48), KR_STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(KrLib_SetConfig(handle, 1), KR_STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(KrLib_GetConfig(handle, &config), KR_STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(KrLib_GetActive(handle, &active), 4u);
        EXPECT_EQ(KrLib_Priv_SetTime(handle), 4u);
        // The outputs keep their sentinel 7: a refused call writes nothing through its pointers.
        EXPECT_EQ(values[0], 7);
        EXPECT_EQ(config, 7);
        EXPECT_EQ(active, 7u);
    }
    EXPECT_TRUE(Queries().empty());
}

TEST_F(CommandTest, ParameterCommandsSwitchToFastPollingForGood)
{
    _KrDev* handle = OpenCamera();
    ASSERT_NE(handle, nullptr);
    // Polls start 20 ms apart. A command on module 0xFF00 drops the interval to 1 ms, and a later
    // ordinary command does not raise it again.
    EXPECT_EQ(handle->commandPollMs, 20u);
    uint16_t values[1] = {3};
    ASSERT_EQ(KrLib_CommandGet(handle, 0xFF00, 0x01, values, 1), KR_STATUS_OK);
    EXPECT_EQ(handle->commandPollMs, 1u);
    ASSERT_EQ(KrLib_CommandRun(handle, 0x0100, 0x01), KR_STATUS_OK);
    EXPECT_EQ(handle->commandPollMs, 1u);

    // A second camera opened afterwards is switched to 1 ms by its own parameter set.
    CameraDouble::Apply("camera=1");
    _KrDev* other = Open("/dev/video1");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(KrLib_CommandSet(other, 0xFF00, 0x04, values, 1), KR_STATUS_OK);
    EXPECT_EQ(other->commandPollMs, 1u);
}

// A command still busy when another thread takes the handle out of service ends with the last answer.
TEST_F(CommandTest, APendingCommandEndsWhenTheHandleStopsBeingReady)
{
    _KrDev* handle = OpenCamera("answers=busy");
    ASSERT_NE(handle, nullptr);
    // Invalidates the handle from another thread 200 ms in, while the double keeps answering busy.
    std::thread invalidator([handle] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        KrLib_Invalidate(handle);
    });
    // The poll loop stops once the handle is no longer ready and returns a firmware error with
    // error 1, instead of polling forever.
    EXPECT_EQ(KrLib_CommandRun(handle, 0x0100, 0x01), KR_STATUS_FIRMWARE_ERROR);
    invalidator.join();
    EXPECT_EQ(KrLib_GetFirmwareError(handle), 1u);
    EXPECT_GE(Polls(10), 1u);
}

TEST_F(CommandTest, HighGainModeSendsItsTwoSettings)
{
    // Product 0x2301 is accepted; queries 1 and 3, not checked here, lie between the two sets.
    _KrDev* handle = OpenCamera("product=0x2301");
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(KrLib_EnableHighGainMode(handle), 0u);
    std::vector<korvan_double_xu_record> queries = Queries();
    ASSERT_EQ(queries.size(), 4u);
    EXPECT_EQ(queries[0].selector, 6);
    // The first set sends command word 0x0248 with values 0, 0; the second set, checked next,
    // sends another command word with values 1, 0.
    EXPECT_EQ(Bytes(queries[0]), (ByteVec{0x48, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(queries[2].selector, 6);
    EXPECT_EQ(Bytes(queries[2]), (ByteVec{0xC4, 0x4E, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
}

TEST_F(CommandTest, HighGainModeStopsAtTheFirstRejection)
{
    // The double rejects command 0x0248 with a sensor answer, so the first set fails with 11 and
    // the second is never sent: only the set and its poll are logged.
    _KrDev* handle = OpenCamera("product=0x2303 cmd=0x0248 answers=sensor:1");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KrLib_EnableHighGainMode(handle), 11u);
    EXPECT_EQ(Queries().size(), 2u);
}

TEST_F(CommandTest, HighGainModeIsRefusedForOtherModels)
{
    _KrDev* handle = OpenCamera("product=0x2302");
    ASSERT_NE(handle, nullptr);
    // Product 0x2302 is refused with 26 before any query is sent.
    EXPECT_EQ(KrLib_EnableHighGainMode(handle), 26u);
    EXPECT_TRUE(Queries().empty());
}

} // namespace
