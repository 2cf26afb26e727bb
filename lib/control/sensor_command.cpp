// Sensor commands: get, set and run transactions over the extension unit, polled until the camera
// reports the outcome, and high-gain mode built on them.
#include "control/xu_selectors.h"
#include "core/handle_call.h"
#include "core/model_table.h"

#include <cstring>

namespace {

constexpr unsigned int kMaxValues = 16;
constexpr uint16_t kShortData = 4;
constexpr uint16_t kLongData = 32;
constexpr uint16_t kHeaderSize = 6;
constexpr uint16_t kStatusSize = 2;

// Commands that carry a parameter block: they always use the long blocks and switch the handle to
// 1 ms polling for good.
constexpr uint16_t kParameterGet = 0xFF01;
constexpr uint16_t kParameterSetFirst = 0xFF02;
constexpr uint16_t kParameterSetLast = 0xFF04;

constexpr uint8_t kStateDone = 0;
constexpr uint8_t kStateBusyOrFirmware = 1;
constexpr uint8_t kStateSensor = 2;
constexpr uint8_t kCodeBusy = 1;

void PutHeader(uint8_t* block, uint16_t commandId, uint16_t dataLength, uint16_t parameter)
{
    korvan::PutLe16(block, commandId);
    korvan::PutLe16(block + 2, dataLength);
    korvan::PutLe16(block + 4, parameter);
}

// The outcome of a final status block; a busy answer counts as a firmware error here.
unsigned int Judge(_KrDev* handle, const uint8_t* response)
{
    switch (response[0]) {
    case kStateDone:
        return KR_STATUS_OK;
    case kStateBusyOrFirmware:
        handle->firmwareError = response[1];
        return KR_STATUS_FIRMWARE_ERROR;
    case kStateSensor:
        handle->sensorError = static_cast<int8_t>(response[1]);
        return KR_STATUS_SENSOR_ERROR;
    default:
        return KR_STATUS_INTERNAL_ERROR;
    }
}

} // namespace

extern "C" {

unsigned int KrLib_Priv_Transact(_KrDev* handle, unsigned char requestSelector, const void* request,
                                 unsigned short requestSize, unsigned char statusSelector, void* response,
                                 unsigned short responseSize)
{
    korvan::HandleCall call(handle, korvan::HandleLock::None, korvan::kQuietCall); // the caller holds controlLock
    if (call.failed())
        return call.status();
    // The query only reads the request block; the driver's record has no const member for it.
    unsigned int status = KrLib_Priv_XuSetProp(handle, requestSelector, requestSize, const_cast<void*>(request));
    if (status != KR_STATUS_OK)
        return status;
    auto* answer = static_cast<uint8_t*>(response);
    answer[0] = 0xFF; // judged as "no answer" if the handle stops being ready before the first poll
    while (handle->ready.load() != 0) {
        KrLib_Priv_Sleep(handle->commandPollMs);
        status = KrLib_Priv_XuGetProp(handle, statusSelector, responseSize, response);
        if (status != KR_STATUS_OK)
            return status;
        if (answer[0] == kStateBusyOrFirmware && answer[1] == kCodeBusy)
            continue;
        return Judge(handle, answer);
    }
    return Judge(handle, answer);
}

unsigned int KrLib_CommandGet(_KrDev* handle, unsigned short moduleId, unsigned short commandIdBase,
                              unsigned short* values, unsigned int count)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Control);
    if (call.failed())
        return call.status();
    if (!values)
        return KR_STATUS_NULL_POINTER;
    if (count > kMaxValues)
        return KR_STATUS_INVALID_VALUE;

    const auto dataLength = static_cast<uint16_t>(2 * count);
    uint16_t dataSize = dataLength <= kShortData ? kShortData : kLongData;
    uint8_t statusSelector = dataLength <= kShortData ? korvan::kXuGetResponse4 : korvan::kXuGetResponse32;
    const auto commandId = static_cast<uint16_t>(moduleId | commandIdBase);
    uint16_t parameter = 0xFFFF;
    if (commandId == kParameterGet) {
        // The first value is the parameter; without one there is nothing to read it from.
        if (count > 0)
            parameter = values[0];
        handle->commandPollMs = 1;
        dataSize = kLongData;
        statusSelector = korvan::kXuGetResponse32;
    }

    uint8_t request[kHeaderSize];
    PutHeader(request, commandId, dataLength, parameter);
    uint8_t response[kStatusSize + kLongData] = {};
    const unsigned int status = KrLib_Priv_Transact(handle, korvan::kXuGetRequest, request, kHeaderSize, statusSelector,
                                                    response, static_cast<uint16_t>(kStatusSize + dataSize));
    if (status == KR_STATUS_OK) {
        for (unsigned int i = 0; i < count; ++i)
            values[i] = korvan::GetLe16(response + kStatusSize + 2 * i);
    }
    return status;
}

unsigned int KrLib_CommandSet(_KrDev* handle, unsigned short moduleId, unsigned short commandIdBase,
                              const unsigned short* values, unsigned int count)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Control);
    if (call.failed())
        return call.status();
    if (!values)
        return KR_STATUS_NULL_POINTER;
    if (count > kMaxValues)
        return KR_STATUS_INVALID_VALUE;

    const auto dataLength = static_cast<uint16_t>(2 * count);
    uint16_t dataSize = dataLength <= kShortData ? kShortData : kLongData;
    uint8_t requestSelector = dataLength <= kShortData ? korvan::kXuSetRequest4 : korvan::kXuSetRequest32;
    const auto commandId = static_cast<uint16_t>(moduleId | commandIdBase);
    if (commandId >= kParameterSetFirst && commandId <= kParameterSetLast) {
        handle->commandPollMs = 1;
        dataSize = kLongData;
        requestSelector = korvan::kXuSetRequest32;
    }

    // The parameter word means nothing in a set request; it goes out as zero.
    uint8_t request[kHeaderSize + kLongData] = {};
    PutHeader(request, commandId, dataLength, 0);
    for (unsigned int i = 0; i < count; ++i)
        korvan::PutLe16(request + kHeaderSize + 2 * i, values[i]);
    uint8_t response[kStatusSize] = {};
    return KrLib_Priv_Transact(handle, requestSelector, request, static_cast<uint16_t>(kHeaderSize + dataSize),
                               korvan::kXuSetStatus, response, kStatusSize);
}

unsigned int KrLib_CommandRun(_KrDev* handle, unsigned short moduleId, unsigned short commandIdBase)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Control);
    if (call.failed())
        return call.status();
    uint8_t request[kHeaderSize];
    PutHeader(request, static_cast<uint16_t>(moduleId | commandIdBase), 0, 0);
    uint8_t response[kStatusSize] = {};
    return KrLib_Priv_Transact(handle, korvan::kXuRunRequest, request, kHeaderSize, korvan::kXuRunStatus, response,
                               kStatusSize);
}

unsigned int KrLib_EnableHighGainMode(_KrDev* handle)
{
    // Each command takes the lock and checks readiness itself; the model is fixed at open.
    korvan::HandleCall call(handle, korvan::HandleLock::None,
                            {.clearError = false, .needReady = false, .needDevice = true});
    if (call.failed())
        return call.status();
    if (!korvan::ModelRowOf(*handle).highGain)
        return KR_STATUS_MODEL_MISMATCH;
    const unsigned short values0248[2] = {0, 0};
    const unsigned int status = KrLib_CommandSet(handle, 0x0200, 0x48, values0248, 2);
    if (status != KR_STATUS_OK)
        return status;
    const unsigned short values4EC4[2] = {1, 0};
    return KrLib_CommandSet(handle, 0x4E00, 0xC4, values4EC4, 2);
}

} // extern "C"
