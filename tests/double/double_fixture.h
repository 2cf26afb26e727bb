// A GoogleTest fixture for tests that run the library against the preloaded camera double: it starts
// every test with no camera and an empty query log, and releases the handles the test opened.
#ifndef KORVAN_TESTS_DOUBLE_FIXTURE_H
#define KORVAN_TESTS_DOUBLE_FIXTURE_H

#include "double/camera_double.h"

#include <gtest/gtest.h>
#include <korvan.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace korvan::testing {

class DoubleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CameraDouble::Loaded()) << "run this test with the camera double in LD_PRELOAD";
        CameraDouble::Configure("");
    }

    void TearDown() override
    {
        for (_KrDev* handle : owned_)
            KrLib_Release(handle);
    }

    // Opens a camera the double was configured with; the fixture releases it.
    _KrDev* Open(const char* path)
    {
        unsigned int hostError = 0;
        _KrDev* handle = nullptr;
        EXPECT_EQ(KrLib_GetDeviceByDeviceFile(path, &handle, &hostError), KR_STATUS_OK) << path;
        return Own(handle);
    }

    _KrDev* Own(_KrDev* handle)
    {
        if (handle)
            owned_.push_back(handle);
        return handle;
    }

    // Releases a handle the fixture owns before the test ends.
    void Release(_KrDev* handle)
    {
        owned_.erase(std::remove(owned_.begin(), owned_.end(), handle), owned_.end());
        KrLib_Release(handle);
    }

    // The extension-unit queries that reached a camera, in order.
    static std::vector<korvan_double_xu_record> Queries() { return CameraDouble::Log(); }

    static std::vector<uint8_t> Bytes(const korvan_double_xu_record& record)
    {
        return {record.data, record.data + std::min<size_t>(record.size, sizeof record.data)};
    }

private:
    std::vector<_KrDev*> owned_;
};

} // namespace korvan::testing

#endif // KORVAN_TESTS_DOUBLE_FIXTURE_H
