// Sphere clouds for the hole-closing tests: evenly spread points (golden-angle spiral) on a
// sphere, optionally without a cap around the +z pole, and the grid the intake makes for them.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "Calc.h"
#include "Cloud.h"
#include "Point3.h"
#include "Progress.h"

namespace qorvel_test
{

// n points on the sphere of the given radius around the origin; points closer than
// holeRadius * radius to the +z axis on the upper half are left out (0: a closed sphere).
inline std::vector<VELTH_QORVEL::Point3> capSphere(int n, double radius, double holeRadius)
{
    const double golden(M_PI * (3.0 - std::sqrt(5.0)));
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

// The grid the scan road makes for the points: estimated spacing times the factor, with the
// intake's margin.
inline std::unique_ptr<VELTH_QORVEL::Calc> intakeGrid(const std::vector<VELTH_QORVEL::Point3>& points,
                                                       double spacingFactor)
{
    using namespace VELTH_QORVEL;
    Progress* pRoot(ThreadSingleton<Progress>::getInstance());
    pRoot->name = "SphereCloud";
    Cloud cloud("sphere", -1.0, spacingFactor, false, -1);
    cloud.setInputPoints(points);
    cloud.estimateRes2();
    cloud.createCalc();
    std::unique_ptr<Calc> pGrid(new Calc(*cloud.getCalc()));
    pRoot->reset();
    return pGrid;
}

} // namespace qorvel_test
