/*
 * Turns positions into cell indices and packed codes and back, and lists the cells around a given
 * one. A position becomes an index by subtracting the origin, multiplying by the inverse step and
 * truncating. The CCD neighbour methods split a code into its three axis parts, step each part
 * once and combine them with OR, which works because the axes occupy disjoint bits. Those steps
 * fail a check at the grid's border, whereas the RCD methods guard only the limits of the 21-bit
 * fields. The constructor sets the steps that all conversions share.
 */
#include "Calc.h"

#include <algorithm>
#include <cmath>

namespace VELTH_QORVEL
{

Calc::Calc(double x0, double y0, double z0, double dx, double dy, double dz, int numLevels)
    : x0(x0), y0(y0), z0(z0), dx(dx), dy(dy), dz(dz), numLevels(numLevels), cellsPerAxis(0), stepX(0.0),
      stepY(0.0), stepZ(0.0), invStepX(0.0), invStepY(0.0), invStepZ(0.0)
{
    // Checked before 2^numLevels is formed: a level count beyond the code width would make the
    // conversion to an integer undefined, and a degenerate box gives no cells to address.
    QASSERT(numLevels<=MAXLEVELS);
    QASSERT(numLevels>=0);
    QASSERT(dx>0 && dy>0 && dz>0);
    // Infinity passes the test for a positive extent, so it needs this one; a NaN already fails
    // the comparison above.
    QASSERT(std::isfinite(dx) && std::isfinite(dy) && std::isfinite(dz));
    // Three levels on an extent of 16 give 8 cells, a step of 2 and an inverse step of 0.5. Zero
    // levels give a single cell that fills the box.
    cellsPerAxis = static_cast<uint64_t>(std::pow(2.0, numLevels));
    const double numCells(static_cast<double>(cellsPerAxis));
    stepX = dx / numCells;
    stepY = dy / numCells;
    stepZ = dz / numCells;
    // Own divisions, not reciprocals of the steps: the cell a border point falls into depends on it.
    invStepX = numCells / dx;
    invStepY = numCells / dy;
    invStepZ = numCells / dz;
}

// Indices (3,1,0) spread to 9, 1 and 0; shifted by 2, 1 and 0 bits they give 36, 2 and 0, so the
// code is 38.
CCD Calc::getCCD(const Point3* p) const
{
    const uint64_t ix(toIndex((p->x() - x0) * invStepX));
    const uint64_t iy(toIndex((p->y() - y0) * invStepY));
    const uint64_t iz(toIndex((p->z() - z0) * invStepZ));
    return (spread21(ix) << 2) | (spread21(iy) << 1) | spread21(iz);
}

// Walks the levels from finest to coarsest, adding the step of each set bit; the step doubles per
// level. Code 38 has the x and y bits set at level 0 and the x bit at level 1, so x moves by 1 + 2
// steps and y by 1.
void Calc::extractDoubleCCD(CCD ccd, double& x, double& y, double& z) const
{
    x = x0;
    y = y0;
    z = z0;
    double sx(stepX), sy(stepY), sz(stepZ);
    for (int k = 0; k < numLevels; ++k) {
        const int b(3 * k);
        x += static_cast<double>((ccd >> (b + 2)) & 1) * sx;
        y += static_cast<double>((ccd >> (b + 1)) & 1) * sy;
        z += static_cast<double>((ccd >> b) & 1) * sz;
        sx += sx;
        sy += sy;
        sz += sz;
    }
}

Point3 Calc::getRefPoint(CCD ccd) const
{
    double x, y, z;
    extractDoubleCCD(ccd, x, y, z);
    return Point3(x, y, z);
}

Point3 Calc::getMidPoint(CCD ccd) const
{
    double x, y, z;
    extractDoubleCCD(ccd, x, y, z);
    return Point3(0.5 * stepX + x, 0.5 * stepY + y, 0.5 * stepZ + z);
}

bool Calc::tryGetRCD(const Point3& p, RCD& rcd) const
{
    const double px((p.x() - x0) * invStepX);
    const double py((p.y() - y0) * invStepY);
    const double pz((p.z() - z0) * invStepZ);
    const double limit(2097152.0);
    // The range is tested before the casts because converting an out-of-range double to an integer
    // is undefined. Written as a negated conjunction, the test also turns away NaN, and rcd then
    // stays untouched. True means that the indices fit their fields, not that the point lies in
    // the box.
    if (!(px > -1.0 && px < limit && py > -1.0 && py < limit && pz > -1.0 && pz < limit)) return false;
    rcd = makeRCD(static_cast<uint64_t>(px), static_cast<uint64_t>(py), static_cast<uint64_t>(pz));
    return true;
}

bool Calc::adaptPointToRCD(RCD rcd, Point3& point) const
{
    RCD current(0);
    if (tryGetRCD(point, current) && current == rcd) return false;

    // The 0.1% margin keeps the moved point off the faces, where rounding could put it next door.
    auto clamp = [](double c, double index, double step, double origin) {
        // For index 4, step 2 and origin 0 the limits are 8.002 and 9.998, so a coordinate of 12
        // becomes 9.998. The negated comparison sends a NaN to the lower limit.
        const double lower((index + 0.001) * step + origin);
        const double upper((index + 0.999) * step + origin);
        if (!(c > lower)) c = lower;
        if (!(upper > c)) c = upper;
        return c;
    };
    point.set(clamp(point.x(), static_cast<double>(rcdX(rcd)), stepX, x0),
              clamp(point.y(), static_cast<double>(rcdY(rcd)), stepY, y0),
              clamp(point.z(), static_cast<double>(rcdZ(rcd)), stepZ, z0));
    // The moved point is converted again because a large origin can swallow the margin in
    // rounding; a point still outside the cell ends in goToHell instead of being returned.
    if (tryGetRCD(point, current) && current == rcd) return true;
    goToHell(QLOCATION);
}

void Calc::completeArrayPlus(CCD* array) const
{
    const CCD x(array[0] & CCD_MASK_X), y(array[0] & CCD_MASK_Y), z(array[0] & CCD_MASK_Z);
    // All three steps are taken up front, so a cell in the last layer of any axis fails, with 3
    // levels at index 7.
    const CCD xi(incSparse(x, 4)), yi(incSparse(y, 2)), zi(incSparse(z, 1));
    array[1] = xi | y | z;
    array[2] = xi | y | zi;
    array[3] = x | y | zi;
    array[4] = x | yi | z;
    array[5] = xi | yi | z;
    array[6] = xi | yi | zi;
    array[7] = x | yi | zi;
}

// Reads slot 5 and leaves it as it is. The cell needs an index of at least 1 on each axis, as all
// three are stepped down.
void Calc::completeArraySym(CCD* array) const
{
    const CCD x(array[5] & CCD_MASK_X), y(array[5] & CCD_MASK_Y), z(array[5] & CCD_MASK_Z);
    const CCD xd(decSparse(x, 4)), yd(decSparse(y, 2)), zd(decSparse(z, 1));
    array[0] = xd | yd | z;
    array[1] = x | yd | z;
    array[2] = x | yd | zd;
    array[3] = xd | yd | zd;
    array[4] = xd | y | z;
    array[6] = x | y | zd;
    array[7] = xd | y | zd;
}

// The cell must have a neighbour on both sides of each axis, so border cells fail in the steps.
// Offset (1,-1,0) uses k = 1, j = 0 and the third entry of the row, hence slot 11.
void Calc::completeArray27(CCD ccd, CCD* array) const
{
    const CCD x(ccd & CCD_MASK_X), y(ccd & CCD_MASK_Y), z(ccd & CCD_MASK_Z);
    const CCD xi(incSparse(x, 4)), yi(incSparse(y, 2)), zi(incSparse(z, 1));
    const CCD xd(decSparse(x, 4)), yd(decSparse(y, 2)), zd(decSparse(z, 1));
    const CCD ax[3] = {xd, x, xi};
    const CCD ay[3] = {yd, y, yi};
    const CCD az[3] = {zd, z, zi};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            const CCD yz(ay[j] | az[k]);
            CCD* pRow(array + 9 * k + 3 * j);
            pRow[0] = ax[0] | yz;
            pRow[1] = ax[1] | yz;
            pRow[2] = ax[2] | yz;
        }
    }
}

void Calc::completeArray26_RCD(RCD rcd, RCD* array) const
{
    const uint64_t x(rcdX(rcd)), y(rcdY(rcd)), z(rcdZ(rcd));
    // At index 0 the unsigned subtraction would wrap to a huge start value, and that loop would
    // end before filling any slot.
    QASSERT(x>0 && y>0 && z>0);
    // An index at the field's top would carry into the next axis's field.
    QASSERT(x<RCD_FIELD && y<RCD_FIELD && z<RCD_FIELD);
    int slot(0);
    for (uint64_t nx = x - 1; nx <= x + 1; ++nx) {
        for (uint64_t ny = y - 1; ny <= y + 1; ++ny) {
            for (uint64_t nz = z - 1; nz <= z + 1; ++nz) {
                // Skipping the centre moves later neighbours down by one: (x, y, z+1) lands in
                // slot 13.
                if (nx == x && ny == y && nz == z) continue;
                array[slot++] = makeRCD(nx, ny, nz);
            }
        }
    }
}

void Calc::getCbsAroundEdge(RCD a, RCD b, std::vector<RCD>& out) const
{
    // Ordering the two codes makes the result independent of the argument order. If an axis still
    // runs downward, its difference wraps to a large number and fails a check, as for (0,1,0) and
    // (1,0,0).
    const RCD c(std::min(a, b)), d(std::max(a, b));
    const uint64_t x(rcdX(c)), y(rcdY(c)), z(rcdZ(c));
    const uint32_t xdiff(static_cast<uint32_t>(rcdX(d) - x));
    const uint32_t ydiff(static_cast<uint32_t>(rcdY(d) - y));
    const uint32_t zdiff(static_cast<uint32_t>(rcdZ(d) - z));
    QASSERT(xdiff==0 || xdiff==1);
    QASSERT(ydiff==0 || ydiff==1);
    QASSERT(zdiff==0 || zdiff==1);
    QASSERT(xdiff+ydiff+zdiff==1);
    // The cells around the edge lie one step below c on the two other axes; at index 0 that step
    // would borrow from the neighbouring field and name an unrelated cell.
    if (xdiff == 1) {
        // The ends (4,2,3) and (5,2,3) yield the cells (4,2,3), (4,1,3), (4,2,2) and (4,1,2).
        QASSERT(y>0 && z>0);
        out.push_back(c);
        out.push_back(makeRCD(x, y - 1, z));
        out.push_back(makeRCD(x, y, z - 1));
        out.push_back(makeRCD(x, y - 1, z - 1));
    } else if (ydiff == 1) {
        QASSERT(x>0 && z>0);
        out.push_back(c);
        out.push_back(makeRCD(x - 1, y, z));
        out.push_back(makeRCD(x, y, z - 1));
        out.push_back(makeRCD(x - 1, y, z - 1));
    } else {
        QASSERT(x>0 && y>0);
        out.push_back(c);
        out.push_back(makeRCD(x - 1, y, z));
        out.push_back(makeRCD(x, y - 1, z));
        out.push_back(makeRCD(x - 1, y - 1, z));
    }
}

// Counts axes, not distance: two cells seven apart on x alone are still NT_FACE. Cells (0,0,0) and
// (1,1,0) differ on two axes and give NT_EDGE. Equal codes fail the check.
NeigTyp Calc::getNeigType(CCD a, CCD b) const
{
    const uint64_t result_xor(a ^ b);
    QASSERT(result_xor);
    const int numDiff(((result_xor & CCD_MASK_X) != 0) + ((result_xor & CCD_MASK_Y) != 0) +
                      ((result_xor & CCD_MASK_Z) != 0));
    // Codes that differ only in bit 63 share every axis.
    return numDiff == 0 ? NT_NONE : static_cast<NeigTyp>(numDiff + 1);
}

// Cells (1,2,3) and (1,5,4) agree on x alone and give 0. Equal codes give -1 here rather than
// failing as in getNeigType.
int Calc::getUniqueSameComponent(VCD a, VCD b) const
{
    const uint64_t diff(a ^ b);
    const bool bX((diff & CCD_MASK_X) != 0), bY((diff & CCD_MASK_Y) != 0), bZ((diff & CCD_MASK_Z) != 0);
    if (bX + bY + bZ != 2) return -1;
    if (!bX) return 0;
    if (!bY) return 1;
    return 2;
}

// Adds the set bits of both halves: 181 splits into 11 and 5, giving 3 + 2 = 5. The range checks
// keep both table indices within 0..15.
int Calc::getNumSet8(int val)
{
    static const int nibbleBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    QASSERT(val<256);
    QASSERT(val>=0);
    return nibbleBits[val >> 4] + nibbleBits[val & 15];
}

} // namespace VELTH_QORVEL
