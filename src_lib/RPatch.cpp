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

RPatch::RPatch() : label(getSeqNum())
{
}

RPatch::~RPatch()
{
    for (RTriangle* t : sRT) {
        if (t->pPatch == this) t->pPatch = NULL;
    }
}

void RPatch::add(RTriangle* t)
{
    sRT.insert(t);
    t->pPatch = this;
}

} // namespace VELTH_QORVEL
