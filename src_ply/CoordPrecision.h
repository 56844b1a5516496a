// CoordPrecision: how coordinates must be written so that a file keeps the shape it holds.
//
// Floats carry 24 bits: at UTM-like coordinates (5e6) they step by half a metre, and below 1e-38
// they vanish. Text with a fixed digit count fails the same way. The writers therefore measure
// the length the data resolves (a mesh's mean edge, a cloud's spacing) and allow each coordinate
// to move by a small fraction of it; where float or the usual digit count would move one
// further, they write double or more digits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Point3.h"

namespace VELTH_QORVEL
{

// The share of the resolved length by which a written coordinate may differ from the one held.
const double COORD_TOLERANCE_FRACTION(1e-3);

// The mean length of the triangles' edges (three corners per triangle); 0 without triangles.
double meanEdgeLength(const std::vector<Point3*>& vCorners);

// A cloud's spacing guessed from its bounding box: the longest side over the square root of the
// count, about the spacing of points sampled from a surface and less for a volume. 0 for fewer
// than two points or a cloud without extent. get(element) gives the Point3 of an element.
template <typename Vec, typename Get> double spacingGuess(const Vec& points, Get get)
{
    if (points.size() < 2) return 0.0;
    const Point3& first(get(points[0]));
    double lo[3] = {first.x(), first.y(), first.z()};
    double hi[3] = {lo[0], lo[1], lo[2]};
    for (const auto& e : points) {
        const Point3& p(get(e));
        const double c[3] = {p.x(), p.y(), p.z()};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    const double extent(std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}));
    return extent / std::sqrt(static_cast<double>(points.size()));
}

// Collects the coordinates to be written and tells which type and how many digits keep each one
// within a tolerance of COORD_TOLERANCE_FRACTION times the resolved length (exactly, when that
// length is not positive).
class CoordCheck
{
public:
    explicit CoordCheck(double resolvedLength);
    void add(const Point3& p);
    // Every coordinate added is a finite float within the tolerance of itself.
    bool floatHolds() const { return bFloatHolds; }
    // The fewest significant digits, at least minDigits and at most maxDigits, with which
    // %g-style text keeps every coordinate added within the tolerance.
    int textDigits(int minDigits, int maxDigits) const;

private:
    double tolerance;
    double maxAbs;
    bool bFloatHolds;
};

// The significant digits that text coordinates of the points need: at least minDigits, more
// where that keeps each within the tolerance of the resolved length, at most 17 (exact).
template <typename Vec, typename Get> int coordinateDigits(const Vec& points, Get get, double resolvedLength, int minDigits)
{
    CoordCheck check(resolvedLength);
    for (const auto& e : points) check.add(get(e));
    return check.textDigits(minDigits, 17);
}

} // namespace VELTH_QORVEL
