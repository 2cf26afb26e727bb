// A blackbody's radiance integrated over a spectral band (Planck's law), the signal a microbolometer
// sees from a surface at a temperature.
#ifndef KORVAN_DECODE_BAND_RADIANCE_H
#define KORVAN_DECODE_BAND_RADIANCE_H

namespace korvan {

// Band radiance of a blackbody at `kelvin` between the two wavelengths, in an arbitrary unit common
// to every call (only ratios and sums of radiances are used). 0 at or below 0 K.
double BandRadiance(double kelvin, double lowMicrons, double highMicrons);

} // namespace korvan

#endif // KORVAN_DECODE_BAND_RADIANCE_H
