// Sphere clouds for the hole-closing tests: evenly spread points (golden-angle spiral) on a
// sphere, optionally without a cap around the +z pole (helpers/sphere.h), and the grid the intake
// makes for them.
#pragma once

#include <memory>
#include <vector>

#include "Calc.h"
#include "Cloud.h"
#include "Point3.h"
#include "Progress.h"
#include "sphere.h" // beside this file, so the benchmarks reach it as well

namespace qorvel_test
{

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
