// A grid of unit cells for hand-checked fixtures: cell (100, 100, 100) spans [0, 1) on every
// axis, far from the grid's faces; a lattice point (x, y, z) has the code of the cell whose
// lowest corner it is.
#pragma once

#include <vector>

#include "Calc.h"
#include "Point3.h"

namespace qorvel_test
{

inline VELTH_QORVEL::Calc unitGrid()
{
    return VELTH_QORVEL::Calc(-100.0, -100.0, -100.0, 1024.0, 1024.0, 1024.0, 10);
}

inline VELTH_QORVEL::RCD latticeCode(int x, int y, int z)
{
    return VELTH_QORVEL::makeRCD(100 + x, 100 + y, 100 + z);
}

// The centres of the nx x ny x nz cells from lattice point (0, 0, 0) on.
inline std::vector<VELTH_QORVEL::Point3> cellCentres(int nx, int ny, int nz)
{
    std::vector<VELTH_QORVEL::Point3> v;
    for (int x = 0; x < nx; ++x) {
        for (int y = 0; y < ny; ++y) {
            for (int z = 0; z < nz; ++z) v.emplace_back(x + 0.5, y + 0.5, z + 0.5);
        }
    }
    return v;
}

} // namespace qorvel_test
