// Casx: the cube case tables of the surface extraction.
//
// Around every grid vertex lie eight cells; their occupancy is an 8-bit configuration. The tables
// map a configuration to the triangles between occupied cells of that block and tell the
// refinement which cells of the block to add and which to offer for removal. A Casx only maps
// configurations and corner codes to codes: it never touches a mesh or the grid.
#pragma once

#include <cstdint>
#include <vector>

#include "Calc.h"

namespace VELTH_QORVEL
{

// Table family. Only the fat table is shipped; every extraction uses it.
enum TRIMODE
{
    TM_THIN = 0,
    TM_FAT = 1
};

// Use tag of a table entry; row ends carry TUU, and a row lists its TUT triangles first.
enum TriUse
{
    TUU = 0,
    TUT = 1,
    TUF = 2,
    TUI = 3
};

// Corners of the block around a grid vertex, as Calc::completeArraySym fills them; bit c of a
// configuration is corner c. Relative to the block's smallest cell:
//   0 (0,0,1)  1 (1,0,1)  2 (1,0,0)  3 (0,0,0)  4 (0,1,1)  5 (1,1,1)  6 (1,1,0)  7 (0,1,0)
// Corner 5 is the cell that names the vertex.
class Casx
{
public:
    // Only TM_FAT exists; bExperimental is kept but selects nothing.
    Casx(TRIMODE mode, bool bExperimental);

    // Appends three codes per triangle of the configuration whose tag is use (every triangle up
    // to the row end for TUU), corners in ascending corner number. Configurations with fewer than
    // three or more than seven occupied cells give nothing. vTriCCD is not cleared.
    void getTriangles(int config, const CCD* aCCD, std::vector<CCD>& vTriCCD, TriUse use) const;
    // Mask of the corners the refinement fills around a vertex of this configuration.
    int getExtraCbs(int config) const;
    // Mask of the corners the refinement offers for removal.
    int getRemoveCbs(int config) const;

private:
    static const int32_t aFatTriangles[256][12];
    static const int32_t aFatUses[256][12];
    static const uint8_t aExtraCbs[192];
    static const uint8_t aRemoveCbs[256];
};

} // namespace VELTH_QORVEL
