// Calc: the hierarchical cell grid and its 64-bit cell codes.
//
// A box cut into 2^numLevels cells per axis. Cells are named by three code layouts that share
// one 64-bit word: RCD packs the indices as fields (cheap neighbour arithmetic), CCD interleaves
// them into Morton order (cheap hierarchy), VCD is a CCD that names a mesh vertex. A Calc is
// immutable after construction, so every thread may use it without locking.
#pragma once

#include <cstdint>
#include <vector>

#include "Point3.h"
#include "tools.h"

namespace VELTH_QORVEL
{

typedef uint64_t CCD;
typedef uint64_t RCD;
typedef uint64_t VCD;

// 21 bits per axis is all that three fields leave of 64 bits (bit 63 stays free).
constexpr int MAXLEVELS = 21;

// CCD: bit k of x at 3k+2, of y at 3k+1, of z at 3k  ->  ... x1 y1 z1 x0 y0 z0
constexpr uint64_t CCD_MASK_X = 0x4924924924924924ULL;
constexpr uint64_t CCD_MASK_Y = 0x2492492492492492ULL;
constexpr uint64_t CCD_MASK_Z = 0x1249249249249249ULL;
constexpr uint64_t CCD_MASK_XY = 0x6db6db6db6db6db6ULL;
constexpr uint64_t CCD_MASK_YZ = 0x36db6db6db6db6dbULL;
constexpr uint64_t CCD_MASK_XZ = 0x5b6db6db6db6db6dULL;

// RCD: 0 | x (21 bits) | y (21 bits) | z (21 bits)
constexpr uint64_t RCD_MASK_X = 0x7ffffc0000000000ULL;
constexpr uint64_t RCD_MASK_Y = 0x3ffffe00000ULL;
constexpr uint64_t RCD_MASK_Z = 0x1fffffULL;
constexpr uint64_t RCD_FIELD = 0x1fffffULL;

// The numbers are the count of differing axes plus one.
enum NeigTyp
{
    NT_NONE = 1,
    NT_FACE = 2,
    NT_EDGE = 3,
    NT_CORNER = 4
};

inline uint64_t rcdX(RCD rcd) { return (rcd >> 42) & RCD_FIELD; }
inline uint64_t rcdY(RCD rcd) { return (rcd >> 21) & RCD_FIELD; }
inline uint64_t rcdZ(RCD rcd) { return rcd & RCD_FIELD; }
inline RCD makeRCD(uint64_t x, uint64_t y, uint64_t z) { return (x << 42) | (y << 21) | z; }

class Calc
{
public:
    // A grid on [x0, x0+dx) x [y0, y0+dy) x [z0, z0+dz) with 2^numLevels cells per axis.
    // numLevels must lie in 0..MAXLEVELS and the extents must be positive.
    Calc(double x0, double y0, double z0, double dx, double dy, double dz, int numLevels);
    Calc(const Calc&) = default;
    Calc& operator=(const Calc&) = default;

    // Callers treat the grid as cubic.
    double getSideLen() const { return stepX; }
    int getNumLevels() const { return numLevels; }
    uint64_t getCellsPerAxis() const { return cellsPerAxis; }
    double getX0() const { return x0; }
    double getY0() const { return y0; }
    double getZ0() const { return z0; }
    double getStepX() const { return stepX; }
    double getStepY() const { return stepY; }
    double getStepZ() const { return stepZ; }
    double getInvStepX() const { return invStepX; }
    double getInvStepY() const { return invStepY; }
    double getInvStepZ() const { return invStepZ; }

    // Codes of the cell that contains the point. A point must lie in the box; one within a step
    // below the origin still falls into cell 0. Any position whose index does not fit the 21-bit
    // field of its axis fails a check instead of spilling into another axis.
    CCD getCCD(const Point3* p) const;
    RCD getRCD(const Point3* p) const
    {
        return (toIndex((p->x() - x0) * invStepX) << 42) | (toIndex((p->y() - y0) * invStepY) << 21) |
               toIndex((p->z() - z0) * invStepZ);
    }

    // Lower corner of a cell; code bits at and above level numLevels are ignored.
    void extractDoubleCCD(CCD ccd, double& x, double& y, double& z) const;
    Point3 getRefPoint(CCD ccd) const;
    Point3 getMidPoint(CCD ccd) const;
    // Lower corner and centre from an RCD (also the position of a corner code). Their arithmetic
    // differs from getRefPoint, so the last bits may differ for the same cell.
    Point3 getRefPoint_RCD(RCD rcd) const
    {
        return Point3(static_cast<double>(rcdX(rcd)) / invStepX + x0, static_cast<double>(rcdY(rcd)) / invStepY + y0,
                      static_cast<double>(rcdZ(rcd)) / invStepZ + z0);
    }
    Point3 getMidPoint_RCD(RCD rcd) const
    {
        return Point3((static_cast<double>(rcdX(rcd)) + 0.5) * stepX + x0,
                      (static_cast<double>(rcdY(rcd)) + 0.5) * stepY + y0,
                      (static_cast<double>(rcdZ(rcd)) + 0.5) * stepZ + z0);
    }

    // Sparse axis values: a code holding one axis's bits only. axTriBit selects the axis by its
    // bit within each 3-bit group: 4 x, 2 y, 1 z.
    uint64_t numberToSparse(uint64_t number, uint64_t axTriBit) const
    {
        QASSERT(axTriBit<8);
        return spread21(number & ((uint64_t(1) << numLevels) - 1)) * axTriBit;
    }
    CCD rcd2ccd(RCD rcd) const
    {
        return numberToSparse(rcdX(rcd), 4) | numberToSparse(rcdY(rcd), 2) | numberToSparse(rcdZ(rcd), 1);
    }
    // Index plus or minus one on the selected axis; bits of other axes pass through. Stepping
    // off the grid (beyond index 2^numLevels-1 or below 0) fails the check "false" rather than
    // wrap around to a cell on the opposite border.
    uint64_t incSparse(uint64_t value, uint64_t axTriBit) const
    {
        const uint64_t axis(CCD_MASK_Z * axTriBit & levelBits());
        if ((value & axis) == axis) QASSERT(false);
        // Setting the other bits to 1 lets the carry ripple straight through them.
        return (value & ~axis) | (((value | ~axis) + (axis & (~axis + 1))) & axis);
    }
    uint64_t decSparse(uint64_t value, uint64_t axTriBit) const
    {
        const uint64_t axis(CCD_MASK_Z * axTriBit & levelBits());
        if ((value & axis) == 0) QASSERT(false);
        return (value & ~axis) | (((value & axis) - (axis & (~axis + 1))) & axis);
    }

    // Moves the point (colour kept) to at least 0.1% of a step inside the cell's faces; false if
    // it already lay in the cell (then unchanged), true if it was moved.
    bool adaptPointToRCD(RCD rcd, Point3& point) const;

    // Neighbourhoods. The orders are contracts: case tables and removal rules address cells by
    // their slot. All codes are CCDs unless the name says RCD.
    //
    // Slot 0 given: slots 1..7 at (1,0,0) (1,0,1) (0,0,1) (0,1,0) (1,1,0) (1,1,1) (0,1,1).
    void completeArrayPlus(CCD* array) const;
    // Slot 5 given (the block's highest cell): slots 0..7 at (-1,-1,0) (0,-1,0) (0,-1,-1)
    // (-1,-1,-1) (-1,0,0) (0,0,0) (0,0,-1) (-1,0,-1).
    void completeArraySym(CCD* array) const;
    // Offset (dx,dy,dz) at slot (dx+1) + 3(dy+1) + 9(dz+1); the centre at 13.
    void completeArray27(CCD ccd, CCD* array) const;
    // The 26 neighbours, x slowest and z fastest, centre skipped. Works on corner codes too.
    void completeArray26_RCD(RCD rcd, RCD* array) const;
    // Appends the four cells around a lattice edge given by its two end corner codes (or the
    // lowest cells of the four 2x2x2 blocks holding two face-adjacent cells).
    void getCbsAroundEdge(RCD a, RCD b, std::vector<RCD>& out) const;
    NeigTyp getNeigType(CCD a, CCD b) const;
    // The axis (0 x, 1 y, 2 z) on which the codes agree when they differ on exactly two; else -1.
    int getUniqueSameComponent(VCD a, VCD b) const;
    static int getNumSet8(int val);

private:
    // Low 3*numLevels bits: the code bits that belong to the grid's levels.
    uint64_t levelBits() const { return (uint64_t(1) << (3 * numLevels)) - 1; }

    // 21-bit number to sparse form: bit k moves to bit 3k.
    static uint64_t spread21(uint64_t v)
    {
        v &= RCD_FIELD;
        v = (v | v << 32) & 0x001f00000000ffffULL;
        v = (v | v << 16) & 0x001f0000ff0000ffULL;
        v = (v | v << 8) & 0x100f00f00f00f00fULL;
        v = (v | v << 4) & 0x10c30c30c30c30c3ULL;
        v = (v | v << 2) & 0x1249249249249249ULL;
        return v;
    }

    // Truncation toward zero puts (-1, 0) into cell 0. Positions outside (-1, 2^21) would alias
    // a cell of another axis field (or overflow the conversion), so they fail here.
    static uint64_t toIndex(double cellPos)
    {
        QASSERT(cellPos>-1.0 && cellPos<2097152.0);
        return static_cast<uint64_t>(cellPos);
    }
    // Non-failing variant for code that has to cope with a point outside the grid.
    bool tryGetRCD(const Point3& p, RCD& rcd) const;

    double x0, y0, z0;
    double dx, dy, dz;
    int numLevels;
    uint64_t cellsPerAxis;
    double stepX, stepY, stepZ;
    double invStepX, invStepY, invStepZ;
};

} // namespace VELTH_QORVEL
