// Perceptual colour difference (CIE76 ΔE) between two sRGB colours: the simplification refuses
// collapses across visible colour borders. Single precision throughout; a threshold test on a
// perceptual scale needs no more.
#pragma once

#include <cstdint>

namespace ColorUtils
{

// Channels 0..255.
struct rgbColor {
    uint32_t r;
    uint32_t g;
    uint32_t b;
};

// CIE XYZ on the 0..100 scale.
struct xyzColor {
    float x;
    float y;
    float z;
};

// CIE 1976 L*a*b*.
struct labColor {
    float l;
    float a;
    float b;
};

// sRGB (IEC 61966-2-1) with the D65 matrix rounded to four decimals.
xyzColor rgbToXyz(rgbColor c);

// L*a*b* against the D65 white of the 2° observer.
labColor xyzToCIELAB(xyzColor c);

// Euclidean distance of the two colours in L*a*b*; about 100 between black and white.
float getColorDeltaE(rgbColor c1, rgbColor c2);

} // namespace ColorUtils
