// RemoveDecider: the rule-based removal test on CCD cell sets and its doomed cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "Calc.h"
#include "RemoveDecider.h"

using namespace VELTH_QORVEL;

namespace
{

const int C = 20; // every index of the tested cell

// Maps offsets of -1 to 1 to 0..26 with x running fastest: pos(0, 0, 0) is 13, the centre, and
// pos(1, 0, -1) is 2 + 3 + 0 = 5.
int pos(int dx, int dy, int dz)
{
    return (dx + 1) + 3 * (dy + 1) + 9 * (dz + 1);
}

struct Neighbourhood
{
    Calc calc{0.0, 0.0, 0.0, 64.0, 64.0, 64.0, 6};

    // The inverse of pos: 5 gives the indices C + 1, C, C - 1.
    CCD at(int n) const { return calc.rcd2ccd(makeRCD(C + n % 3 - 1, C + n / 3 % 3 - 1, C + n / 9 - 1)); }

    // The centre plus the given positions.
    std::vector<CCD> cells(const std::vector<int>& vPositions) const
    {
        std::vector<CCD> v = {at(13)};
        for (int p : vPositions) v.push_back(at(p));
        return v;
    }
};

// Skips 13 as well, because cells() already puts the centre in front and would otherwise hold it
// twice.
std::vector<int> allBut(const std::vector<int>& vOut)
{
    std::vector<int> v;
    for (int n = 0; n < 27; ++n)
        if (n != 13 && std::find(vOut.begin(), vOut.end(), n) == vOut.end()) v.push_back(n);
    return v;
}

} // namespace

TEST(RemoveDecider, RulesOnSingleNeighbourhoods)
{
    // The seven offsets without a negative part: 14, 16, 17, 22, 23, 25 and 26.
    std::vector<int> vLowCorner;
    for (int dz = 0; dz <= 1; ++dz)
        for (int dy = 0; dy <= 1; ++dy)
            for (int dx = 0; dx <= 1; ++dx)
                if (dx || dy || dz) vLowCorner.push_back(pos(dx, dy, dz));
    struct Case
    {
        const char* name;
        std::vector<int> vPresent;
        bool removable;
    };
    // The faces are 4, 10, 12, 14, 16 and 22. Edge 5 lies between faces 4 and 14, both empty in
    // its row, so the centre has to stay. Edge 7 lies between 4 and 16; with 16 present the centre
    // may go.
    const std::vector<Case> vCases = {
        {"all 26 present", allBut({}), false},
        {"isolated", {}, true},
        {"two empty faces, z axis", allBut({4, 22}), false},
        {"two empty faces, only the four side faces present", {10, 12, 14, 16}, false},
        {"lowest corner of a solid box", vLowCorner, true},
        {"the seven low neighbours missing", allBut({0, 1, 3, 4, 9, 10, 12}), true},
        {"only the edge (+1,0,-1)", {5}, false},
        {"faces 4, 10, 12 missing, their edges present", allBut({4, 10, 12}), false},
        {"one-cell tunnel along x, refused for its two empty faces", {4, 22, 10, 16}, false},
        {"three empty faces and an edge beside a present face", {14, 16, 22, 7}, true},
    };
    for (const Case& c : vCases) {
        Neighbourhood nb;
        // A named, modifiable vector, since the decider sorts the one it is given.
        std::vector<CCD> vCells(nb.cells(c.vPresent));
        RemoveDecider decider(vCells, &nb.calc);
        EXPECT_EQ(decider.isRemovable(nb.at(13)), c.removable) << c.name;
    }
}

TEST(RemoveDecider, CountsPresentPositionsWithTheCentreUnlessDoomed)
{
    Neighbourhood nb;
    std::vector<CCD> vCells = {nb.at(4), nb.at(5)};
    RemoveDecider decider(vCells, &nb.calc);
    // The centre is not in the set but counts as present.
    EXPECT_EQ(decider.setNewCCD(nb.at(13)), 3);
    // Of the six faces only 4 is present, which leaves five open; 5 is an edge and does not count.
    EXPECT_EQ(decider.getNumDirectVisible(), 5);
    decider.registerDoomed(nb.at(13));
    // Dooming a cell twice has to act like once: the count below drops from 3 to 2.
    decider.registerDoomed(nb.at(13));
    EXPECT_TRUE(decider.isDoomed(nb.at(13)));
    EXPECT_FALSE(decider.isDoomed(nb.at(4)));
    EXPECT_EQ(decider.setNewCCD(nb.at(13)), 2);
}

TEST(RemoveDecider, DoomingNeighboursMakesACellRemovable)
{
    Neighbourhood nb;
    std::vector<CCD> vCells(nb.cells(allBut({})));
    RemoveDecider decider(vCells, &nb.calc);
    EXPECT_FALSE(decider.isRemovable(nb.at(13)));
    // The seven positions missing in the rule table. Dooming hides them from the rule, while the
    // vector keeps its 27 cells.
    for (int p : {0, 1, 3, 4, 9, 10, 12}) decider.registerDoomed(nb.at(p));
    EXPECT_TRUE(decider.isRemovable(nb.at(13)));
    EXPECT_EQ(vCells.size(), 27u);
}

TEST(RemoveDecider, EdgeAndTunnelHelpersReadTheCurrentCell)
{
    Neighbourhood nb;
    std::vector<CCD> vCells(nb.cells({5, 10, 16, 12, 14}));
    RemoveDecider decider(vCells, &nb.calc);
    // The helpers take positions only, so the cell they refer to has to be set first.
    decider.setNewCCD(nb.at(13));
    EXPECT_TRUE(decider.badDiagonal(5, 4, 22));
    EXPECT_FALSE(decider.badDiagonal(5, 4, 14));
    EXPECT_FALSE(decider.badDiagonal(7, 4, 22));
    // 4 and 22 are empty and the other four present. The second call leads with 12 and 14, which
    // are present.
    EXPECT_TRUE(decider.badDirect(4, 22, 14, 16, 12, 10));
    EXPECT_FALSE(decider.badDirect(12, 14, 16, 10, 22, 4));
}

TEST(RemoveDecider, SortsTheCallersVector)
{
    Neighbourhood nb;
    std::vector<CCD> vCells = {nb.at(26), nb.at(0), nb.at(13), nb.at(5)};
    RemoveDecider decider(vCells, &nb.calc);
    EXPECT_TRUE(std::is_sorted(vCells.begin(), vCells.end()));
    EXPECT_EQ(vCells.size(), 4u);
}
