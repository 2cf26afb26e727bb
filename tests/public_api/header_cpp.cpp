// A C++20 program that sees only the public header: the flat functions and the exported classes.
#include <korvan.h>

#include <cstdio>
#include <thread>

int main()
{
    int failures = 0;
    // Failures are counted instead of stopping at the first one, so a single run reports every
    // mismatch.
    auto expect = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::puts(what);
            ++failures;
        }
    };

    expect(KrLib_GetLibVersion() == 0x00010903u, "wrong library version");
    // With a null handle, the denominator falls back to 1.
    expect(KrLib_GetFrameRateDenominator(nullptr) == 1, "wrong null-handle denominator");

    // A window of two holding 1.0 and 3.0 gives a mean of exactly 2.0.
    MovingAvg avg(2);
    avg.Put(1.0);
    avg.Put(3.0);
    expect(avg.Get() == 2.0, "MovingAvg mean");

    PInProcMutex mutex;
    PInProcCond cond;
    PMutex& base = mutex;
    PCond& baseCond = cond;
    bool flag = false;
    // The main thread holds the lock before the notifier starts, so the notifier can set the flag
    // only once Wait has released the mutex. A false return from Wait ends the loop and fails the
    // check.
    base.Lock();
    std::thread notifier([&] {
        base.Lock();
        flag = true;
        baseCond.NotifyAll();
        base.Unlock();
    });
    bool woken = true;
    while (!flag && woken)
        woken = baseCond.Wait(&base, 5000);
    base.Unlock();
    notifier.join();
    expect(woken, "condition wake-up through the base classes");
    expect(dynamic_cast<PInProcMutex*>(&base) != nullptr, "typeinfo across the library boundary");
    return failures == 0 ? 0 : 1;
}
