// Keys along a 3D Hilbert curve through a box, 3 bits per level of the octant subdivision.
//
// Sorting points by key keeps neighbours on the curve neighbours in memory, which is what the
// octree wants of its items. The curve is driven by a 12-state table rather than by rotating
// coordinates, so a key costs two table reads and three comparisons per level.
#pragma once

#include <cstdint>

namespace VELTH_TOOLS
{

class GSS_HC3
{
public:
    // Ends the process with status 1 unless bitLength is a multiple of 3 and at most 32.
    GSS_HC3(double xmin, double ymin, double zmin, double xmax, double ymax, double zmax, uint32_t bitLength);

    // The key of the point, in the low bitLength bits. The upper faces belong to the upper
    // halves; a point outside the box gets the key of the cell it clamps to.
    uint32_t iReset(double x, double y, double z);

    // [octant][state]; the octant of a point in a cell is 4*bx + 2*by + bz.
    static const int32_t nextS[8][12];
    static const int32_t addVls[8][12];

private:
    uint32_t bitLength;
    uint32_t level{0}; // levels still to descend in the key being computed
    double xmin, ymin, zmin;
    double xext, yext, zext;
};

} // namespace VELTH_TOOLS
