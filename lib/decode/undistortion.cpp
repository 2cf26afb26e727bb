// Lens undistortion (placeholder until the sampling table lands).
#include "korvan.h"

Undistortion::Undistortion() : strength_(0.0), width_(0), height_(0), table_(nullptr) {}
Undistortion::~Undistortion() = default;
int Undistortion::Setup(unsigned int width, unsigned int height, double strength)
{
    width_ = width;
    height_ = height;
    return SetStrength(strength);
}
int Undistortion::SetStrength(double)
{
    return 12;
}
void Undistortion::Transform(unsigned short*, const unsigned short*) {}
