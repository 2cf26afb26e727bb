// The common opening of every exported handle operation, written once: null handle (20), a decoder
// asked for what only a device does (22), the handle's lock, clearing the error group, the ready
// check (4). Getters use its getter form, HandleGet.
#ifndef KORVAN_CORE_HANDLE_CALL_H
#define KORVAN_CORE_HANDLE_CALL_H

#include "core/internal.h"

namespace korvan {

// Holds a PMutex for a scope.
class ScopedLock {
public:
    explicit ScopedLock(PMutex* mutex) : mutex_(mutex) { mutex_->Lock(); }
    explicit ScopedLock(PMutex& mutex) : ScopedLock(&mutex) {}
    ~ScopedLock() { mutex_->Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    PMutex* mutex_;
};

// Which lock of the handle an operation takes, if any.
enum class HandleLock { None, Control, Decode, File };

// Opens a handle operation in the house order. Usage:
//   korvan::HandleCall call(handle, korvan::HandleLock::Control);
//   if (call.failed()) return call.status();
// The lock, if any, is held until the object goes out of scope.
class HandleCall {
public:
    struct Options {
        bool clearError = true;
        bool needReady = true;
        // The operation works on the camera, the capture session, the player or the recorder, which a
        // decoder handle does not have. Implied by the control and file locks, which guard those parts.
        bool needDevice = false;
    };

    HandleCall(_KrDev* handle, HandleLock lock) : HandleCall(handle, lock, Options{}) {}

    HandleCall(_KrDev* handle, HandleLock lock, Options options)
    {
        if (!handle) {
            status_ = KR_STATUS_NULL_POINTER;
            return;
        }
        // Before anything else, so that the decoder changes nothing, not even its error group.
        const bool deviceLock = lock == HandleLock::Control || lock == HandleLock::File;
        if ((options.needDevice || deviceLock) && handle->kind != KrHandleKind::Device) {
            status_ = KR_STATUS_INVALID_STATE;
            return;
        }
        mutex_ = Select(handle, lock);
        if (mutex_)
            mutex_->Lock();
        if (options.clearError)
            KrLib_Priv_ClearError(handle);
        if (options.needReady && handle->ready.load() == 0)
            status_ = KR_STATUS_DEVICE_NOT_READY;
    }

    ~HandleCall()
    {
        if (mutex_)
            mutex_->Unlock();
    }

    HandleCall(const HandleCall&) = delete;
    HandleCall& operator=(const HandleCall&) = delete;

    bool failed() const { return status_ != KR_STATUS_OK; }
    unsigned int status() const { return status_; }

private:
    static PMutex* Select(_KrDev* handle, HandleLock lock)
    {
        switch (lock) {
        case HandleLock::Control:
            return &handle->controlLock;
        case HandleLock::Decode:
            return &handle->decodeLock;
        case HandleLock::File:
            return &handle->fileLock;
        case HandleLock::None:
            break;
        }
        return nullptr;
    }

    PMutex* mutex_ = nullptr;
    unsigned int status_ = KR_STATUS_OK;
};

// How getters and plain setters open: they leave the error group of the caller's last call alone
// and answer for a handle that is not ready (a lost camera still tells its model and settings).
inline constexpr HandleCall::Options kQuietCall{.clearError = false, .needReady = false};

// How operations of a device part open when they take no handle lock (capture, the passive recorder
// and player, pre-scans, reconnection): as a plain call, and 22 on a decoder.
inline constexpr HandleCall::Options kDeviceCall{.clearError = true, .needReady = true, .needDevice = true};

// The getter form: `read(handle)` with the lock held, or `fallback` for a null handle (or, with
// needReady, one that is not ready).
template <typename T, typename Read>
T HandleGet(_KrDev* handle, HandleLock lock, T fallback, Read read, HandleCall::Options options = kQuietCall)
{
    HandleCall call(handle, lock, options);
    if (call.failed())
        return fallback;
    return static_cast<T>(read(handle));
}

} // namespace korvan

#endif // KORVAN_CORE_HANDLE_CALL_H
