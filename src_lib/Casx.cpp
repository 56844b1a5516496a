#include "Casx.h"

#include <iostream>

#include "tools.h"

namespace VELTH_QORVEL
{

Casx::Casx(TRIMODE mode, bool /*bExperimental*/)
{
    // No thin table is shipped; a silent empty table would extract nothing without a word.
    QASSERT(mode==TM_FAT);
}

void Casx::getTriangles(int config, const CCD* aCCD, std::vector<CCD>& vTriCCD, TriUse use) const
{
    const int numSet(Calc::getNumSet8(config));
    if (numSet < 3 || numSet > 7) return;
    // getNumSet8 has refused configurations outside 0 .. 255.
    const int32_t* pRow(aFatTriangles[config]);
    const int32_t* pUse(aFatUses[config]);
    for (int j = 0; j < 12; ++j) {
        if (use != TUU && pUse[j] != use) continue;
        const int32_t entry(pRow[j]);
        if (entry > 255) break;
        for (int c = 0; c < 8; ++c) {
            if ((entry >> c) & 1) vTriCCD.push_back(aCCD[c]);
        }
        if (vTriCCD.size() % 3 != 0) {
            std::cout << "Uh, config=" << config << std::endl;
            QASSERT(vTriCCD.size()%3==0);
        }
    }
}

int Casx::getExtraCbs(int config) const
{
    // Below 63 and at 255 no configuration has six or seven occupied cells.
    if (config < 63 || config > 254) return 0;
    return aExtraCbs[config - 63];
}

int Casx::getRemoveCbs(int config) const
{
    if (config < 0 || config > 255) return 0;
    return aRemoveCbs[config];
}

} // namespace VELTH_QORVEL
