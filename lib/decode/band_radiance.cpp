// Band radiance in closed form. With x = c2 / (lambda T), the integral of Planck's law over a band is
// T^4 times the difference of the tail integral G(x) = integral from x to infinity of t^3 / (e^t - 1)
// at the band's two ends; G has fast series on either side of x = 0.5.
#include "decode/band_radiance.h"

#include <cmath>
#include <numbers>

namespace korvan {
namespace {

constexpr double kSecondRadiationConstant = 14387.768775; // c2 = h c / k, in micrometre kelvin
constexpr double kSmallX = 0.5;

// B_2j / (2j)!, the coefficients of the Bernoulli series of t / (e^t - 1), j = 1..8.
constexpr double kBernoulliCoefficients[] = {
    1.0 / 12, -1.0 / 720, 1.0 / 30240, -1.0 / 1209600, 1.0 / 47900160, -691.0 / 1307674368000,
    1.0 / 74724249600, -3617.0 / 10670622842880000,
};

// G(x) for x >= kSmallX: sum over n of e^(-n x) (x^3/n + 3x^2/n^2 + 6x/n^3 + 6/n^4).
double TailBySeries(double x)
{
    const double decay = std::exp(-x);
    double power = decay, sum = 0;
    for (int n = 1; n < 1000 && power > 0; ++n, power *= decay) {
        const double inv = 1.0 / n;
        const double term = power * inv * (x * x * x + inv * (3 * x * x + inv * (6 * x + inv * 6)));
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

// G(x) for small x: G(infinity... 0) = pi^4 / 15 less the head integral from 0 to x, whose series
// x^3/3 - x^4/8 + sum of B_2j / (2j)! x^(2j+3) / (2j+3) converges fast below 2 pi.
double TailBySubtraction(double x)
{
    const double x2 = x * x;
    double power = x2 * x2 * x; // x^5
    double head = x2 * x / 3 - x2 * x2 / 8;
    int exponent = 5;
    for (double coefficient : kBernoulliCoefficients) {
        head += coefficient * power / exponent;
        power *= x2;
        exponent += 2;
    }
    const double pi2 = std::numbers::pi * std::numbers::pi;
    return pi2 * pi2 / 15 - head;
}

double Tail(double x)
{
    return x >= kSmallX ? TailBySeries(x) : TailBySubtraction(x);
}

} // namespace

double BandRadiance(double kelvin, double lowMicrons, double highMicrons)
{
    if (!(kelvin > 0))
        return 0;
    const double xShort = kSecondRadiationConstant / (lowMicrons * kelvin);
    const double xLong = kSecondRadiationConstant / (highMicrons * kelvin);
    const double t2 = kelvin * kelvin;
    return t2 * t2 * (Tail(xLong) - Tail(xShort));
}

} // namespace korvan
