// RemoveDecider: a rule-based test whether one cell of a CCD cell set can go without changing
// the set's topology, judged on its 3x3x3 neighbourhood.
//
// Removal is virtual: a removed cell is registered as doomed and counts as absent in every later
// test, while the caller's vector keeps all cells. Callers sweep their candidates until a sweep
// dooms nothing, since dooming one cell can make a neighbour removable.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Calc.h"

namespace VELTH_QORVEL
{

class RemoveDecider
{
public:
    // Sorts the caller's vector in place; it must outlive the decider unchanged.
    RemoveDecider(std::vector<CCD>& vCCD, const Calc* pCalc);
    RemoveDecider(const RemoveDecider&) = delete;
    RemoveDecider& operator=(const RemoveDecider&) = delete;

    // Makes ccd the current cell and returns the number of present positions of its
    // neighbourhood (0 .. 27). The cell itself counts as present unless doomed, even when it is
    // not in the set. Every index of the cell must lie in 1 .. 2^numLevels - 2.
    int setNewCCD(CCD ccd);
    bool isRemovable(CCD ccd);

    // The following read the current cell's neighbourhood (positions as in Calc::completeArray27).
    int getNumDirectVisible() const;
    // The edge position present while both faces beside it are absent.
    bool badDiagonal(int edge, int face1, int face2) const;
    // a and b absent while c, d, e and f are present.
    bool badDirect(int a, int b, int c, int d, int e, int f) const;

    void registerDoomed(CCD ccd) { sDoomed.insert(ccd); }
    bool isDoomed(CCD ccd) const { return sDoomed.count(ccd) != 0; }

private:
    bool isPresent(int pos) const { return (neigMask >> pos) & 1; }

    std::vector<CCD>* pvCCD;
    const Calc* pCalc;
    CCD curCCD;
    std::unordered_set<CCD> sDoomed;
    CCD aNeig27[27];
    uint64_t neigMask;
};

} // namespace VELTH_QORVEL
