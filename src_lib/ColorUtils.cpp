#include "ColorUtils.h"

#include <cmath>

namespace ColorUtils
{

namespace
{

// sRGB transfer function: the 8-bit value back to linear light, scaled to 0..100.
float computeLinearChannel(uint32_t channel)
{
    float c(static_cast<float>(channel) / 255.0f);
    if (c > 0.04045f) {
        c = std::pow((c + 0.055f) / 1.055f, 2.4f);
    } else {
        c = c / 12.92f;
    }
    return c * 100.0f;
}

// A channel takes only 256 values, so pow runs once per value, not once per colour; a value
// above 255 still gets the formula itself.
float linearChannel(uint32_t channel)
{
    struct Table
    {
        float v[256];
        Table()
        {
            for (uint32_t i = 0; i < 256; ++i) v[i] = computeLinearChannel(i);
        }
    };
    static const Table table;
    return channel < 256 ? table.v[channel] : computeLinearChannel(channel);
}

// The cube root with a linear piece near 0, where the root's slope is unbounded.
float labF(float t)
{
    if (t > 0.008856f) return std::pow(t, 1.0f / 3.0f);
    return 7.787f * t + 16.0f / 116.0f;
}

} // namespace

xyzColor rgbToXyz(rgbColor c)
{
    const float r(linearChannel(c.r)), g(linearChannel(c.g)), b(linearChannel(c.b));
    xyzColor xyz;
    xyz.x = 0.4124f * r + 0.3576f * g + 0.1805f * b;
    xyz.y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    xyz.z = 0.0193f * r + 0.1192f * g + 0.9505f * b;
    return xyz;
}

labColor xyzToCIELAB(xyzColor c)
{
    const float xn(95.047f), yn(100.0f), zn(108.883f);
    const float fx(labF(c.x / xn)), fy(labF(c.y / yn)), fz(labF(c.z / zn));
    labColor lab;
    lab.l = 116.0f * fy - 16.0f;
    lab.a = 500.0f * (fx - fy);
    lab.b = 200.0f * (fy - fz);
    return lab;
}

float getColorDeltaE(rgbColor c1, rgbColor c2)
{
    const labColor lab1(xyzToCIELAB(rgbToXyz(c1)));
    const labColor lab2(xyzToCIELAB(rgbToXyz(c2)));
    const float dl(lab1.l - lab2.l), da(lab1.a - lab2.a), db(lab1.b - lab2.b);
    return std::sqrt(dl * dl + da * da + db * db);
}

} // namespace ColorUtils
