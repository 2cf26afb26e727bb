// A handle created without a camera is not ready: every device operation answers status 4.
#include <korvan.h>

#include <gtest/gtest.h>


namespace {

// Shared argument storage for the operations in kDeviceOps; g_frame also supplies the 65536-byte
// size passed to the decode and passive file-write calls.
unsigned short g_values[16];
unsigned char g_frame[65536];
// Sentinel values set before the loop so the checks after it can show whether the config and
// active getters wrote through their pointers.
unsigned short g_word = 0xBEEF;
unsigned int g_active = 0xBEEF;

// A do-nothing callback whose only job is to give the capture setup call a function of the right
// type.
void OnFrame(_KrDev*, unsigned char*, unsigned int, void*) {}

// One row of the table: the operation's name, printed when its check fails, and a lambda that
// applies the operation to a handle with fixed arguments.
struct DeviceOp {
    const char* name;
    unsigned int (*call)(_KrDev* handle);
};

// Called directly: an operation that vanished from the library fails to link here.
#define KORVAN_DEVICE_OP(fn, ...)                                                                      \
    DeviceOp                                                                                           \
    {                                                                                                  \
        #fn, [](_KrDev* handle) { return fn(handle __VA_OPT__(, ) __VA_ARGS__); }                      \
    }

// The macro builds each row by stringizing the function name and binding the listed trailing
// arguments; __VA_OPT__ drops the comma for operations that take only the handle.
const DeviceOp kDeviceOps[] = {
    KORVAN_DEVICE_OP(KrLib_CommandGet, 0, 0, g_values, 1),
    KORVAN_DEVICE_OP(KrLib_CommandSet, 0, 0, g_values, 1),
    KORVAN_DEVICE_OP(KrLib_CommandRun, 0, 0),
    KORVAN_DEVICE_OP(KrLib_SetConfig, 0),
    KORVAN_DEVICE_OP(KrLib_GetConfig, &g_word),
    KORVAN_DEVICE_OP(KrLib_GetActive, &g_active),
    KORVAN_DEVICE_OP(KrLib_CaptureSetup, 0, OnFrame, nullptr),
    KORVAN_DEVICE_OP(KrLib_CaptureStart),
    KORVAN_DEVICE_OP(KrLib_CaptureStop),
    KORVAN_DEVICE_OP(KrLib_DecodeCheck, g_frame),
    KORVAN_DEVICE_OP(KrLib_Decode, g_frame, g_frame, sizeof(g_frame), 0, KR_OUTPUT_TEMP_TABLE),
    KORVAN_DEVICE_OP(KrLib_SetReflectCorrFile, nullptr),
    KORVAN_DEVICE_OP(KrLib_SetReflectCorrData, g_frame, 8),
    KORVAN_DEVICE_OP(KrLib_FileWriteSetup, "/nonexistent/korvan_not_ready.kri"),
    KORVAN_DEVICE_OP(KrLib_FileWriteStart),
    KORVAN_DEVICE_OP(KrLib_FileWritePassiveAdd, g_frame, sizeof(g_frame)),
    KORVAN_DEVICE_OP(KrLib_FileWriteStop),
    KORVAN_DEVICE_OP(KrLib_FileReadSeek, 0),
    KORVAN_DEVICE_OP(KrLib_FileTimeBasedAGCSetup, 1, 1, 0, 0),
};

TEST(FreshHandle, EveryDeviceOperationAnswersNotReady)
{
    _KrDev* handle = nullptr;
    // ASSERT stops the test if creation fails, so the loop never runs with a null handle.
    ASSERT_EQ(KrLib_CreateWithoutConnect(&handle), KR_STATUS_OK);
    // Streaming op.name names the operation that answered something other than not-ready.
    for (const DeviceOp& op : kDeviceOps)
        EXPECT_EQ(op.call(handle), KR_STATUS_DEVICE_NOT_READY) << op.name;
    EXPECT_EQ(g_word, 0xBEEF); // out-parameters untouched on failure
    EXPECT_EQ(g_active, 0xBEEFu);
    // Zero here means the handle is not backed by a real device.
    EXPECT_EQ(KrLib_IsRealDevice(handle), 0u);
    // Released by hand because the handle is a raw pointer here, not a HandlePtr.
    KrLib_Release(handle);
}

} // namespace
