/*
 * Keeps a patch's triangle list and the triangles' back-pointers in step. The list stays sorted by
 * serial and free of repeats, which the binary search in add and the merge in addAll both rely on.
 */
#include "RPatch.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "sortMT.h"

namespace VELTH_QORVEL
{

namespace
{
std::atomic<int> patchCounter(0);
} // namespace

int RPatch::getSeqNum()
{
    return patchCounter.fetch_add(1);
}

RPatch::RPatch(RMesh* pRMesh) : bAlive(true), label(getSeqNum()), pRMesh(pRMesh)
{
}

RPatch::~RPatch()
{
    for (RTriangle* t : sRT) {
        // A triangle later added to another patch is still listed here, so its newer link must
        // survive.
        if (t->pPatch == this) t->pPatch = NULL;
    }
    bAlive = false;
}

void RPatch::add(RTriangle* t)
{
    const auto it(std::lower_bound(sRT.begin(), sRT.end(), t, Func_ltPoolPos()));
    if (it == sRT.end() || *it != t) sRT.insert(it, t);
    t->pPatch = this;
}

void RPatch::addAll(std::vector<RTriangle*>& vT)
{
    for (RTriangle* t : vT) t->pPatch = this;
    sortMT(vT.begin(), vT.end(), Func_ltPoolPos());
    vT.erase(std::unique(vT.begin(), vT.end()), vT.end());
    RTriangleSet sMerged;
    sMerged.reserve(sRT.size() + vT.size());
    std::set_union(sRT.begin(), sRT.end(), vT.begin(), vT.end(), std::back_inserter(sMerged), Func_ltPoolPos());
    sRT.swap(sMerged);
}

} // namespace VELTH_QORVEL
