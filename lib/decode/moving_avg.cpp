// MovingAvg: the mean of the last n values of a per-frame quantity, or the newest while filling.
#include "korvan.h"

#include <cstdlib>

MovingAvg::MovingAvg() : windowLength_(0), nextSlot_(0), count_(0), values_(nullptr) {}

MovingAvg::MovingAvg(int n) : MovingAvg()
{
    Init(n);
}

MovingAvg::~MovingAvg()
{
    std::free(values_);
}

// A second Init starts a fresh window instead of leaking the old ring and keeping positions that
// may lie outside the new one. Without storage (n < 1 or no memory) Put ignores values and Get is 0.
void MovingAvg::Init(int n)
{
    std::free(values_);
    values_ = nullptr;
    windowLength_ = 0;
    nextSlot_ = 0;
    count_ = 0;
    if (n < 1)
        return;
    values_ = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(n)));
    if (!values_)
        return;
    windowLength_ = n;
    values_[n - 1] = 0.0; // what Get answers before the first Put
}

void MovingAvg::Put(double v)
{
    if (!values_)
        return;
    if (count_ < windowLength_)
        ++count_;
    values_[nextSlot_] = v;
    nextSlot_ = (nextSlot_ + 1) % windowLength_;
}

double MovingAvg::Get()
{
    if (!values_)
        return 0.0;
    if (count_ < windowLength_)
        return values_[(nextSlot_ + windowLength_ - 1) % windowLength_];
    double sum = 0.0;
    for (int i = 0; i < windowLength_; ++i)
        sum += values_[i];
    return sum / windowLength_;
}
