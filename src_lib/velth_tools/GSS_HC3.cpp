/*
 * Turns a point into its place along a space-filling curve by descending an octant subdivision of
 * the box. The constructor fixes origin, extents and depth. Each key starts again from state 0,
 * and both tables are read with the same octant and state.
 */
#include "GSS_HC3.h"

#include <cstdlib>
#include <iostream>

namespace VELTH_TOOLS
{

const int32_t GSS_HC3::nextS[8][12] = {
    {1, 2, 0, 6, 11, 4, 5, 6, 10, 4, 7, 10},
    {2, 6, 9, 0, 11, 4, 7, 1, 3, 4, 2, 3},
    {3, 0, 10, 6, 0, 8, 5, 6, 1, 8, 11, 2},
    {2, 7, 9, 11, 7, 8, 3, 10, 1, 8, 2, 6},
    {4, 8, 1, 9, 5, 0, 1, 9, 10, 2, 7, 10},
    {5, 8, 1, 0, 9, 6, 1, 4, 3, 7, 5, 3},
    {3, 0, 11, 9, 0, 10, 11, 9, 5, 2, 8, 4},
    {5, 7, 11, 8, 7, 6, 11, 10, 9, 3, 5, 4},
};

// Each column holds 0 to 7 once, so the eight octants get distinct digits in every state.
const int32_t GSS_HC3::addVls[8][12] = {
    {0, 0, 0, 2, 4, 6, 4, 6, 2, 2, 4, 6},
    {1, 7, 3, 3, 3, 5, 7, 7, 5, 1, 5, 1},
    {3, 1, 7, 1, 5, 1, 3, 5, 3, 5, 7, 7},
    {2, 6, 4, 0, 2, 2, 0, 4, 4, 6, 6, 0},
    {7, 3, 1, 5, 7, 7, 5, 1, 1, 3, 3, 5},
    {6, 4, 2, 4, 0, 4, 6, 0, 6, 0, 2, 2},
    {4, 2, 6, 6, 6, 0, 2, 2, 0, 4, 0, 4},
    {5, 5, 5, 7, 1, 3, 1, 3, 7, 7, 1, 3},
};

GSS_HC3::GSS_HC3(double xmin_, double ymin_, double zmin_, double xmax_, double ymax_, double zmax_,
                 uint32_t bitLength_)
    : bitLength(bitLength_), xmin(xmin_), ymin(ymin_), zmin(zmin_), xext(xmax_ - xmin_), yext(ymax_ - ymin_),
      zext(zmax_ - zmin_)
{
    // At three bits per level, the longest length accepted is 30.
    if (bitLength > 32 || bitLength % 3 != 0) {
        std::cout << "GSS_HC3::GSS_HC3(..): invalid bitlength" << std::endl;
        std::exit(1);
    }
}

uint32_t GSS_HC3::iReset(double x, double y, double z)
{
    double dx(x - xmin), dy(y - ymin), dz(z - zmin);
    double hx(xext), hy(yext), hz(zext);
    int32_t state(0);
    uint32_t key(0);
    // Digits are appended most significant first; a bit length of 0 has no level and gives key 0.
    for (level = bitLength / 3; level > 0; --level) {
        hx *= 0.5;
        hy *= 0.5;
        hz *= 0.5;
        // On an axis of zero extent, a point in the box compares 0 >= 0 and sets the bit at every
        // level.
        const int bx(dx >= hx), by(dy >= hy), bz(dz >= hz);
        const int octant(4 * bx + 2 * by + bz);
        // Uses the state from before the update below. With 6 bits, the box's upper corner takes
        // octant 7 twice: digit 5 in state 0, then 3 in state 5, so 5 * 8 + 3 = 43.
        key |= static_cast<uint32_t>(addVls[octant][state]) << (3 * (level - 1));
        state = nextS[octant][state];
        // Keeps the offset relative to the half just chosen.
        if (bx) dx -= hx;
        if (by) dy -= hy;
        if (bz) dz -= hz;
    }
    return key;
}

} // namespace VELTH_TOOLS
