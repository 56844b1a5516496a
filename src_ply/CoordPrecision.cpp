#include "CoordPrecision.h"

#include <cfloat>

namespace VELTH_QORVEL
{

double meanEdgeLength(const std::vector<Point3*>& vCorners)
{
    double sum(0.0);
    size_t num(0);
    for (size_t i = 0; i + 2 < vCorners.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            sum += (*vCorners[i + (k + 1) % 3] - *vCorners[i + k]).length();
            ++num;
        }
    return num == 0 ? 0.0 : sum / static_cast<double>(num);
}

CoordCheck::CoordCheck(double resolvedLength)
    : tolerance(resolvedLength > 0.0 && std::isfinite(resolvedLength) ? COORD_TOLERANCE_FRACTION * resolvedLength : 0.0),
      maxAbs(0.0), bFloatHolds(true)
{
}

void CoordCheck::add(const Point3& p)
{
    for (const double v : {p.x(), p.y(), p.z()}) {
        const double a(std::fabs(v));
        maxAbs = std::max(maxAbs, a);
        if (!bFloatHolds) continue;
        // Converting a double beyond the float range is undefined, so it is refused first.
        bFloatHolds = a <= static_cast<double>(FLT_MAX) &&
                      std::fabs(static_cast<double>(static_cast<float>(v)) - v) <= tolerance;
    }
}

int CoordCheck::textDigits(int minDigits, int maxDigits) const
{
    if (!(maxAbs > 0.0) || !std::isfinite(maxAbs)) return minDigits;
    if (!(tolerance > 0.0)) return maxDigits;
    // d digits put the last one at 10^(e - d + 1) for a value of decimal exponent e; rounding
    // moves the value by at most half of that.
    const int e(static_cast<int>(std::floor(std::log10(maxAbs))));
    int d(minDigits);
    while (d < maxDigits && 0.5 * std::pow(10.0, e - d + 1) > tolerance) ++d;
    return d;
}

} // namespace VELTH_QORVEL
