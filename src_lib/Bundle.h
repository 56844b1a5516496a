// The record of one occupied cell: the point that gives the cell's mesh vertex its position
// and colour, the cell's code, and the point the cell started with.
#pragma once

#include <cstdint>

#include "Point3.h"

namespace VELTH_QORVEL
{

using CCD = uint64_t;

// Plain record taken raw from a pool. pVtx is not owned: it points into the intake's point
// pool, or to a point the cell mesh owns for the cells the mesh adds.
struct Bundle
{
    Point3* pVtx;
    CCD ccd;
    Point3 origPoint;
};

} // namespace VELTH_QORVEL
