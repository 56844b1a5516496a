// Evenly spread points on a sphere around the origin (golden-angle spiral): a cloud with a known
// surface that meshes quickly. Only the point type is needed, so the program tests and the
// benchmarks can use it too.
#pragma once

#include <cmath>
#include <vector>

#include "Point3.h"

namespace qorvel_test
{

// n points on the sphere of the given radius around the origin; points closer than
// holeRadius * radius to the +z axis on the upper half are left out (0: a closed sphere).
inline std::vector<VELTH_QORVEL::Point3> capSphere(int n, double radius, double holeRadius)
{
    const double golden(M_PI * (3.0 - std::sqrt(5.0)));
    // Above 1 no point is left out.
    const double capZ(holeRadius > 0.0 ? std::sqrt(1.0 - holeRadius * holeRadius) : 2.0);
    std::vector<VELTH_QORVEL::Point3> v;
    v.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double z(1.0 - 2.0 * (i + 0.5) / n);
        if (z > capZ) continue;
        const double r(std::sqrt(1.0 - z * z));
        v.emplace_back(radius * r * std::cos(golden * i), radius * r * std::sin(golden * i), radius * z);
    }
    return v;
}

// The closed sphere: point i is the i-th point of the spiral.
inline std::vector<VELTH_QORVEL::Point3> sphereCloud(int n, double radius)
{
    return capSphere(n, radius, 0.0);
}

} // namespace qorvel_test
