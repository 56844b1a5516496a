// Exposed cell faces: the closed quad surface around the kept cells and its corner normals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "Calc.h"
#include "Facet.h"
#include "Prepare.h"
#include "helpers/sphereCloud.h"

using namespace VELTH_QORVEL;

namespace
{

// Unit cells; cell (100, 100, 100) spans [0, 1) on every axis.
Calc unitGrid()
{
    // The origin at -100 puts coordinate 0 at index 100, the same shift that cellCode adds. Cells
    // and corners slightly below zero thus still have valid indices.
    return Calc(-100.0, -100.0, -100.0, 1024.0, 1024.0, 1024.0, 10);
}

RCD cellCode(int x, int y, int z)
{
    // Also used for lattice corners: a corner has the code of the cell that starts there, so (1,
    // 0, 0) names the low corner of cell (1, 0, 0).
    return makeRCD(100 + x, 100 + y, 100 + z);
}

// One point in the middle of each given cell.
std::vector<Point3> cellCentres(const std::vector<std::vector<int>>& cells)
{
    std::vector<Point3> v;
    // The half keeps each point away from the cell walls, where rounding could move it into a
    // neighbour.
    for (const auto& c : cells) v.emplace_back(c[0] + 0.5, c[1] + 0.5, c[2] + 0.5);
    return v;
}

bool isUnit(const Vector3& v)
{
    return std::fabs(v.length() - 1.0) < 1e-12;
}

} // namespace

TEST(Facet, EdgesRunAroundTheFaceInItsPlane)
{
    const RCD c(cellCode(0, 0, 0));
    for (int face = 0; face < 6; ++face) {
        const Facet facet(c, face, -1, FACET_STATE_AREA);
        const int axis(face / 2);
        // face / 2 is the axis and face % 2 the side. For this cell face 0 lies in the plane x =
        // 100 and face 1 in x = 101, one step further.
        const uint64_t plane((axis == 0 ? rcdX(c) : axis == 1 ? rcdY(c) : rcdZ(c)) + face % 2);
        EXPECT_DOUBLE_EQ(VEC_ARRAY[face].getCartesian(axis), face % 2 ? 1.0 : -1.0) << face;
        EXPECT_EQ(oppIdx(oppIdx(face)), face);
        EXPECT_EQ(oppIdx(face) / 2, axis);
        for (int edge = 0; edge < 4; ++edge) {
            uint64_t a, b;
            facet.getEdge(edge, a, b);
            EdgePair ep;
            facet.fetchEdge(edge, ep);
            EXPECT_EQ(ep.first, a);
            EXPECT_EQ(ep.second, b);
            uint64_t nextA, nextB;
            // The modulo joins edge 3 to edge 0, so the four edges form one closed walk with each
            // end being the next start.
            facet.getEdge((edge + 1) % 4, nextA, nextB);
            EXPECT_EQ(nextA, b) << "face " << face << " edge " << edge;
            // Exactly one coordinate changes along an edge, so it never cuts diagonally across the
            // face.
            const int numDiff((rcdX(a) != rcdX(b)) + (rcdY(a) != rcdY(b)) + (rcdZ(a) != rcdZ(b)));
            EXPECT_EQ(numDiff, 1);
            EXPECT_EQ(axis == 0 ? rcdX(a) : axis == 1 ? rcdY(a) : rcdZ(a), plane);
        }
    }
}

TEST(Facet, SmallCellSetsGetTheirExposedFacesLinksAndCornerNormals)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<int>> cells;
        // Six faces per cell, less the two that touch inside a block: 2 * 6 - 2 = 10 for the 2x1x1
        // block. Cells that meet only at an edge or a corner hide nothing and keep all 12.
        size_t numFacets;
        int numCrossLinks; // facet edges that continue on another cell
        // Corners where the cells' outward directions oppose each other, such as +x from the first
        // cell and -x from the second at (1, 1, 0). A zero vector is expected there instead of a
        // unit normal.
        std::vector<std::vector<int>> zeroCorners;
    } cases[] = {
        {"single cell", {{0, 0, 0}}, 6, 0, {}},
        // Each of the four side faces continues flat onto the other cell, both ways.
        {"2x1x1 block", {{0, 0, 0}, {1, 0, 0}}, 10, 8, {}},
        // The two facets of each cell at the shared edge turn onto the other cell.
        {"edge neighbours", {{0, 0, 0}, {1, 1, 0}}, 12, 4, {{1, 1, 0}, {1, 1, 1}}},
        {"corner neighbours", {{0, 0, 0}, {1, 1, 1}}, 12, 0, {{1, 1, 1}}},
    };
    Calc grid(unitGrid());
    for (const Case& c : cases) {
        const std::vector<Point3> points(cellCentres(c.cells));
        Prepare prepare(points, 1, &grid);
        // The order matters: the facets are built from the kept cells, which exist only after
        // createRCDs.
        prepare.createRCDs();
        ASSERT_EQ(prepare.getKeptRCD().size(), c.cells.size()) << c.what;
        prepare.createVisibleFacetsAndNNVs();
        const auto& vFacets(prepare.getVisibleFacets());
        ASSERT_EQ(vFacets.size(), c.numFacets) << c.what;
        int numCrossLinks(0);
        for (const Facet& f : vFacets) {
            RCD neighbours[6];
            axisNeighbours(f.rcd, neighbours);
            // axisNeighbours is indexed by face number, so this entry is the cell on the far side
            // of the facet. If it were kept, the face would lie inside the solid.
            EXPECT_FALSE(containsRCD(prepare.getKeptRCD(), neighbours[f.face])) << c.what;
            // Counted from both sides, so one lattice edge where two cells' facets meet adds 2.
            // The 2x1x1 block has four such edges and reaches 8.
            for (const Facet* pNeig : f.neighbours) numCrossLinks += pNeig->rcd != f.rcd;
        }
        EXPECT_EQ(numCrossLinks, c.numCrossLinks) << c.what;

        const auto& vRCC2Vector(prepare.getRCC2Vector());
        std::set<RCD> sExpectedZero;
        for (const auto& z : c.zeroCorners) sExpectedZero.insert(cellCode(z[0], z[1], z[2]));
        for (size_t i = 0; i < vRCC2Vector.size(); ++i) {
            const RCD rcc(vRCC2Vector[i].first);
            const Vector3& v(vRCC2Vector[i].second);
            if (i > 0) {
                // Strictly ascending, so each corner appears once and the list can be searched by
                // bisection.
                EXPECT_LT(vRCC2Vector[i - 1].first, rcc) << c.what;
            }
            if (sExpectedZero.count(rcc)) {
                EXPECT_TRUE(v.isDegenerate()) << c.what;
                continue;
            }
            ASSERT_TRUE(isUnit(v)) << c.what;
            // Away from the cells: towards the outside of every cell that has this corner.
            const Point3 p(grid.getRefPoint_RCD(rcc));
            for (const auto& cell : c.cells) {
                const Point3 centre(cell[0] + 0.5, cell[1] + 0.5, cell[2] + 0.5);
                // A cell's own corners are 0.5 from its centre on every axis, while the next
                // lattice plane is 1.5 away. The limit of 1 therefore picks exactly the cells that
                // have this corner.
                if (std::fabs(p.x() - centre.x()) < 1 && std::fabs(p.y() - centre.y()) < 1 &&
                    std::fabs(p.z() - centre.z()) < 1) {
                    EXPECT_GT(v * (p - centre), 0.0) << c.what;
                }
            }
        }
        // One entry for each of a facet's four corners, with corners shared between facets listed
        // again for each.
        EXPECT_EQ(prepare.getRCC2Facet().size(), 4 * vFacets.size()) << c.what;
    }
}

TEST(Facet, CornerNormalsAreTheMeanOfTheDistinctDirections)
{
    // Cells (0,0,0) and (1,0,0): the corner (1,0,0) on the shared face sees -y and -z only,
    // an outer corner (0,0,0) sees -x, -y and -z.
    Calc grid(unitGrid());
    const std::vector<Point3> points(cellCentres({{0, 0, 0}, {1, 0, 0}}));
    Prepare prepare(points, 1, &grid);
    prepare.createRCDs();
    prepare.createVisibleFacetsAndNNVs();
    const auto& v(prepare.getRCC2Vector());
    // Bisection works here because the list is ascending by corner code.
    auto vectorAt = [&v](RCD rcc) {
        auto it(std::lower_bound(v.begin(), v.end(), rcc,
                                 [](const std::pair<RCD, Vector3>& rv, RCD key) { return rv.first < key; }));
        EXPECT_TRUE(it != v.end() && it->first == rcc);
        return it->second;
    };
    // The mean is scaled to unit length: (0, -1, -1) / 2 becomes (0, -0.707, -0.707), and (-1, -1,
    // -1) / 3 becomes -0.577 on each axis.
    const double s2(1.0 / std::sqrt(2.0)), s3(1.0 / std::sqrt(3.0));
    const Vector3 shared(vectorAt(cellCode(1, 0, 0))), outer(vectorAt(cellCode(0, 0, 0)));
    EXPECT_NEAR(shared.x(), 0.0, 1e-15);
    EXPECT_NEAR(shared.y(), -s2, 1e-15);
    EXPECT_NEAR(shared.z(), -s2, 1e-15);
    EXPECT_NEAR(outer.x(), -s3, 1e-15);
    EXPECT_NEAR(outer.y(), -s3, 1e-15);
    EXPECT_NEAR(outer.z(), -s3, 1e-15);
}

TEST(Facet, ShellOfAHoledSphereIsAClosedQuadSurface)
{
    const std::vector<Point3> points(qorvel_test::capSphere(4000, 1.0, 0.3));
    // Declared before prepare, which gets only the raw pointer, so the grid is destroyed after it.
    std::unique_ptr<Calc> pGrid(qorvel_test::intakeGrid(points, 2.0));
    Prepare prepare(points, 1, pGrid.get());
    prepare.createRCDs();
    // Both kinds of cell must occur, otherwise the state check below would cover only one of its
    // two outcomes.
    ASSERT_FALSE(prepare.getAreaRCD().empty());
    ASSERT_FALSE(prepare.getBorderRCD().empty());
    prepare.createVisibleFacetsAndNNVs();
    const auto& vFacets(prepare.getVisibleFacets());
    ASSERT_FALSE(vFacets.empty());
    EXPECT_TRUE(std::is_sorted(vFacets.begin(), vFacets.end()));
    EXPECT_TRUE(std::adjacent_find(vFacets.begin(), vFacets.end()) == vFacets.end());
    std::set<RCD> sCorners;
    for (const Facet& f : vFacets) {
        EXPECT_EQ(f.componentIndex, -1);
        EXPECT_EQ(f.state, containsRCD(prepare.getAreaRCD(), f.rcd) ? FACET_STATE_AREA : FACET_STATE_BORDER);
        for (int edge = 0; edge < 4; ++edge) {
            uint64_t a, b;
            f.getEdge(edge, a, b);
            // The start of each edge is enough: the four edges run around the face, so each corner
            // is the start of exactly one.
            sCorners.insert(a);
            const Facet* pNeig(f.neighbours[edge]);
            // A missing neighbour would be an open rim. The shell has to close even around the
            // hole of the sphere, because it wraps the cells on all sides.
            ASSERT_NE(pNeig, nullptr);
            // The neighbour has the same lattice edge and links back across it.
            bool bShared(false), bBack(false);
            for (int k = 0; k < 4; ++k) {
                uint64_t c, d;
                pNeig->getEdge(k, c, d);
                // Compared by smaller and larger end, since the neighbour may run along the same
                // edge in the opposite direction.
                if (std::min(a, b) == std::min(c, d) && std::max(a, b) == std::max(c, d)) {
                    bShared = true;
                    // The link back must sit on the same edge; a link to f across one of the
                    // neighbour's other edges does not count.
                    bBack = bBack || pNeig->neighbours[k] == &f;
                }
            }
            EXPECT_TRUE(bShared);
            EXPECT_TRUE(bBack);
        }
    }
    const auto& vRCC2Vector(prepare.getRCC2Vector());
    // Has to hold before std::equal, which reads as many entries from the second list as the set
    // has. The set iterates in ascending order, so the comparison checks the order of the normals
    // too.
    ASSERT_EQ(vRCC2Vector.size(), sCorners.size());
    EXPECT_TRUE(std::equal(sCorners.begin(), sCorners.end(), vRCC2Vector.begin(),
                           [](RCD rcc, const std::pair<RCD, Vector3>& rv) { return rcc == rv.first; }));
    const auto& vRCC2Facet(prepare.getRCC2Facet());
    EXPECT_TRUE(std::is_sorted(vRCC2Facet.begin(), vRCC2Facet.end()));
}
