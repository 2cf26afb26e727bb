// The lock classes: abstract mutex and condition variable, and their in-process POSIX forms.
#include "korvan.h"

#include <cerrno>
#include <pthread.h>
#include <time.h>

namespace {

// The header keeps the POSIX objects in 64 opaque bytes aligned like a long double.
template <typename T>
T* As(unsigned char (&storage)[64])
{
    static_assert(sizeof(T) <= 64, "opaque storage too small");
    static_assert(alignof(T) <= alignof(long double), "opaque storage misaligned");
    return reinterpret_cast<T*>(storage);
}

constexpr long kNanosPerSecond = 1000000000L;

} // namespace

PMutex::~PMutex() = default;
PCond::~PCond() = default;

PInProcMutex::PInProcMutex()
{
    pthread_mutex_init(As<pthread_mutex_t>(storage_), nullptr);
}

PInProcMutex::~PInProcMutex()
{
    pthread_mutex_destroy(As<pthread_mutex_t>(storage_));
}

void PInProcMutex::Lock()
{
    pthread_mutex_lock(As<pthread_mutex_t>(storage_));
}

void PInProcMutex::Unlock()
{
    pthread_mutex_unlock(As<pthread_mutex_t>(storage_));
}

PInProcCond::PInProcCond() : waiterCount_(0)
{
    pthread_mutex_init(As<pthread_mutex_t>(waitMutex_.storage_), nullptr);
    pthread_cond_init(As<pthread_cond_t>(condition_.storage_), nullptr); // default: CLOCK_REALTIME
}

PInProcCond::~PInProcCond()
{
    pthread_cond_destroy(As<pthread_cond_t>(condition_.storage_));
    pthread_mutex_destroy(As<pthread_mutex_t>(waitMutex_.storage_));
}

// The wait mutex is taken before the caller's mutex is let go and given up before it is taken
// again: a notifier holding the caller's mutex cannot deadlock against a waiter, and a notifier that
// comes after the waiter let the caller's mutex go blocks until the waiter is really waiting.
bool PInProcCond::Wait(PMutex* mutex, unsigned int timeoutMs)
{
    pthread_mutex_t* waitMutex = As<pthread_mutex_t>(waitMutex_.storage_);
    countGuard_.Lock();
    ++waiterCount_;
    countGuard_.Unlock();

    pthread_mutex_lock(waitMutex);
    mutex->Unlock();

    struct timespec deadline {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosPerSecond;
    }
    const int rc = pthread_cond_timedwait(As<pthread_cond_t>(condition_.storage_), waitMutex, &deadline);
    const bool woken = rc != ETIMEDOUT && rc != EINTR;

    countGuard_.Lock();
    --waiterCount_;
    countGuard_.Unlock();
    pthread_mutex_unlock(waitMutex);
    mutex->Lock();
    return woken;
}

void PInProcCond::NotifyAll()
{
    countGuard_.Lock();
    const int32_t waiters = waiterCount_;
    countGuard_.Unlock();
    if (waiters == 0)
        return;
    pthread_mutex_t* waitMutex = As<pthread_mutex_t>(waitMutex_.storage_);
    pthread_mutex_lock(waitMutex);
    pthread_cond_broadcast(As<pthread_cond_t>(condition_.storage_));
    pthread_mutex_unlock(waitMutex);
}
