#include "RemoveDecider.h"

#include <algorithm>

#include "sortMT.h"

namespace VELTH_QORVEL
{

RemoveDecider::RemoveDecider(std::vector<CCD>& vCCD, const Calc* pCalc)
    : pvCCD(&vCCD), pCalc(pCalc), curCCD(~CCD(0)), aNeig27(), neigMask(0)
{
    sortMT(vCCD.begin(), vCCD.end());
}

int RemoveDecider::setNewCCD(CCD ccd)
{
    curCCD = ccd;
    neigMask = 0;
    int count(0);
    pCalc->completeArray27(ccd, aNeig27);
    for (int n = 0; n < 27; ++n) {
        const CCD c(aNeig27[n]);
        if (c != ccd && !std::binary_search(pvCCD->begin(), pvCCD->end(), c)) continue;
        if (isDoomed(c)) continue;
        neigMask |= uint64_t(1) << n;
        ++count;
    }
    return count;
}

int RemoveDecider::getNumDirectVisible() const
{
    static const int aFaces[6] = {4, 10, 12, 14, 16, 22};
    int num(0);
    for (int f : aFaces)
        if (!isPresent(f)) ++num;
    return num;
}

bool RemoveDecider::badDiagonal(int edge, int face1, int face2) const
{
    return isPresent(edge) && !isPresent(face1) && !isPresent(face2);
}

bool RemoveDecider::badDirect(int a, int b, int c, int d, int e, int f) const
{
    return !isPresent(a) && !isPresent(b) && isPresent(c) && isPresent(d) && isPresent(e) && isPresent(f);
}

bool RemoveDecider::isRemovable(CCD ccd)
{
    if (setNewCCD(ccd) == 27) return false;
    if (getNumDirectVisible() <= 2) return false;
    // A present edge cell whose two faces beside it are empty touches the cell along that edge
    // alone; removing the cell could cut it off.
    static const int aDiagonals[12][3] = {{5, 4, 14},   {7, 4, 16},   {3, 4, 12},   {1, 4, 10},
                                          {23, 22, 14}, {25, 22, 16}, {21, 22, 12}, {19, 22, 10},
                                          {17, 14, 16}, {15, 16, 12}, {9, 12, 10},  {11, 10, 14}};
    for (const auto& d : aDiagonals)
        if (badDiagonal(d[0], d[1], d[2])) return false;
    // Both faces of one axis empty and the other four present: the cell plugs a one-cell tunnel.
    if (badDirect(4, 22, 14, 16, 12, 10)) return false;
    if (badDirect(12, 14, 16, 10, 22, 4)) return false;
    if (badDirect(10, 16, 14, 12, 22, 4)) return false;
    return true;
}

} // namespace VELTH_QORVEL
