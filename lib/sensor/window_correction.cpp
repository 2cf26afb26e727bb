// Protective-window correction: the fitted model of the window and the focal-plane average.
#include "sensor/window_correction.h"

#include "core/table_orientation.h"

#include <new>

namespace korvan {

// The fit of the window's transmission and self-emission: a line in T above 341 K and a
// quadratic in T below 331 K, each with coefficients quadratic or linear in F.
WindowCorrection::WindowCorrection(double F)
    : hiSlope_(8.2806113e-05 * (F * F) - 0.047752033 * F + 8.5304455),
      hiIntercept_(-0.021489306 * (F * F) + 12.158221 * F - 1906.8087),
      loQuadratic_(-0.00027906857 * F + 0.089142027),
      loLinear_(0.18496845 * F - 57.279627),
      loConstant_(-30.600111 * F + 9533.5527)
{
}

double WindowCorrectTemp(double T, double F)
{
    return WindowCorrection(F).Apply(T);
}

unsigned int AverageWindowFpaTemp(_KrDev* handle, uint16_t fpaTemp, double* averaged)
{
    if (!handle->windowFpaAvg) {
        handle->windowFpaAvg.reset(new (std::nothrow) MovingAvg(kWindowFpaAvgFrames));
        if (!handle->windowFpaAvg)
            return KR_STATUS_NO_MEMORY;
    }
    handle->windowFpaAvg->Put(fpaTemp / 100.0);
    *averaged = handle->windowFpaAvg->Get();
    return KR_STATUS_OK;
}

void WindowCorrectTable(const WindowCorrection& correction, const unsigned char* in, unsigned char* out,
                        unsigned count, double offset, double resolution)
{
    const UnalignedWord* words = Words(in);
    UnalignedWord* corrected = Words(out);
    for (size_t i = 0; i < count; ++i)
        corrected[i] = correction.Word(words[i] / resolution, offset, resolution);
}

} // namespace korvan
