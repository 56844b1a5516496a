// Cell-set tools on flat vectors of RCD: cell corners, growth by face layers and connected
// components under corner sharing.
//
// Sets stay flat sorted vectors rather than trees: neighbours and corners are additions on the
// packed fields, duplicates go in one parallel sort, differences are merges.
//
// Corner codes (RCC) name lattice points by the RCD of the cell whose lowest corner they are, so
// cell (x,y,z) has the corners (x..x+1, y..y+1, z..z+1) and two cells share a corner code exactly
// when they are 26-adjacent. Every function appends to its output without clearing it. A cell
// whose step would leave the 21-bit field of an axis fails a check instead of naming another
// cell.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Calc.h"

namespace VELTH_QORVEL
{

// The 8 corner codes of every cell, z fastest, then y, then x; with unique the whole output is
// then sorted and made unique.
void getRCC8(std::vector<RCD>& cells, bool unique, std::vector<RCD>& out);

// The cells within `layers` face steps of the input (with includeInput, distance 0 too), sorted
// and unique together with out's previous contents. The input is not changed.
void inflateRCD(std::vector<RCD>& cells, int layers, bool includeInput, std::vector<RCD>& out);

// How many cells inflateRCD with includeInput would give for 0, 1, ... layers: vTotals[k] counts
// the cells within k face steps. Stops after the first count above limit, so that a request
// too large to grow costs no more than the limit; vTotals then has fewer than layers + 1
// entries. Replaces vTotals' contents.
void countInflatedRCD(const std::vector<RCD>& cells, int layers, uint64_t limit, std::vector<uint64_t>& vTotals);

// (corner code, cell) for the 8 corners of every cell, sorted by corner code only.
void getRCC2RCD(std::vector<RCD>& cells, std::vector<std::pair<RCD, RCD>>& out);

// One vector per connected component under corner sharing, in the order of each component's
// first cell in the input; each component sorted and unique.
void createCC_RCD(std::vector<RCD>& cells, std::vector<std::vector<RCD>>& components);

} // namespace VELTH_QORVEL
