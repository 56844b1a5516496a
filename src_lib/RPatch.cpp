#include "RPatch.h"

#include <atomic>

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
        if (t->pPatch == this) t->pPatch = NULL;
    }
    bAlive = false;
}

void RPatch::add(RTriangle* t)
{
    sRT.insert(t);
    t->pPatch = this;
}

} // namespace VELTH_QORVEL
