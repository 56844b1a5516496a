// Colour operations on the coordinate mesh: filling uncoloured vertices from their neighbours and
// the contrast spread.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RMesh.h"
#include "helpers/rmeshFixtures.h"

using namespace VELTH_QORVEL;
using namespace qorvel_test;

namespace
{

Point3 coloured(const Point3& p, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return Point3(p.x(), p.y(), p.z(), r, g, b, a);
}

// A strip whose vertices 2i and 2i + 1 get grey value values[i] (all three channels); an empty
// value list leaves the strip uncoloured.
RMeshFixture greyStrip(const std::vector<int>& values, int numQuads)
{
    std::vector<Point3> vP(stripPoints(numQuads));
    for (size_t i = 0; i < values.size() && 2 * i + 1 < vP.size(); ++i) {
        for (size_t k = 2 * i; k <= 2 * i + 1; ++k) {
            const uint8_t v(static_cast<uint8_t>(values[i]));
            vP[k] = coloured(vP[k], v, v, v, 255);
        }
    }
    return RMeshFixture(vP, stripTriangles(numQuads));
}

} // namespace

TEST(ColorizeFilledHoles, MeshWithoutColoursStaysUncoloured)
{
    RMeshFixture fix(stripPoints(2), stripTriangles(2));
    std::unique_ptr<RMesh> m(fix.build());
    m->colorizeFilledHoles();
    m->contrastSpread(0.01, 0.01);
    for (const Point3* p : verticesBySerial(*m)) EXPECT_FALSE(p->hasColor());
}

TEST(ColorizeFilledHoles, MeanOfColouredNeighboursRoundsHalfUp)
{
    const std::vector<Point3> vP{Point3(0, 0, 0, 10, 20, 30, 255), Point3(1, 0, 0, 11, 20, 30, 255), Point3(0, 1, 0)};
    RMeshFixture fix(vP, {{0, 1, 2}});
    std::unique_ptr<RMesh> m(fix.build());
    m->colorizeFilledHoles();
    const Point3* p(verticesBySerial(*m)[2]);
    EXPECT_TRUE(p->hasColor());
    EXPECT_EQ(11, p->r());
    EXPECT_EQ(20, p->g());
    EXPECT_EQ(30, p->b());
    EXPECT_EQ(255, p->a());
}

TEST(ColorizeFilledHoles, EachFrontSeesOnlyTheColoursBeforeIt)
{
    // Strip of three quads: column 0 coloured (bottom 100, top 200), columns 1..3 open. A
    // separate triangle without any coloured vertex (serials 8..10) keeps no colour.
    std::vector<Point3> vP(stripPoints(3));
    vP[0] = coloured(vP[0], 100, 0, 0, 255);
    vP[1] = coloured(vP[1], 200, 0, 0, 255);
    vP.push_back(Point3(10, 0, 0));
    vP.push_back(Point3(11, 0, 0));
    vP.push_back(Point3(10, 1, 0));
    std::vector<Tri> vT(stripTriangles(3));
    vT.push_back(Tri{8, 9, 10});
    RMeshFixture fix(vP, vT);
    std::unique_ptr<RMesh> m(fix.build());
    m->colorizeFilledHoles();

    // Front 1: bottom 1 sees bottom 0 only; top 1 sees both of column 0. Front 2: bottom 2 sees
    // bottom 1; top 2 sees bottom 1 and top 1. Front 3: bottom 3 sees bottom 2; top 3 sees
    // bottom 2 and top 2 (112.5 rounds up).
    const std::vector<int> vExpectedRed{100, 200, 100, 150, 100, 125, 100, 113};
    const std::vector<Point3*> vV(verticesBySerial(*m));
    ASSERT_EQ(11u, vV.size());
    for (size_t i = 0; i < vExpectedRed.size(); ++i) {
        EXPECT_TRUE(vV[i]->hasColor()) << i;
        EXPECT_EQ(vExpectedRed[i], vV[i]->r()) << i;
        EXPECT_EQ(255, vV[i]->a()) << i;
    }
    for (size_t i = 8; i < 11; ++i) EXPECT_FALSE(vV[i]->hasColor()) << i;
}

TEST(ContrastSpread, TableFollowsTheCutsOrTheNarrowRange)
{
    struct Case
    {
        const char* name;
        std::vector<int> values; // one grey value per strip column
        double lowFrac;
        double highFrac;
        std::vector<std::pair<int, int>> expected; // value before -> after
    };
    std::vector<int> vWide(50, 100);
    vWide[0] = 0;
    vWide[49] = 255;
    for (int i = 1; i < 49; ++i) vWide[i] = 50 + 2 * (i - 1); // 50..144
    const std::vector<Case> vCases{
        {"no cut keeps a wide range", {0, 30, 200, 255}, 0.0, 0.0, {{0, 0}, {30, 30}, {200, 200}, {255, 255}}},
        {"narrow range spreads from its ends", {100, 105, 110}, 0.01, 0.01, {{100, 0}, {105, 128}, {110, 255}}},
        {"single value stays", {128, 128}, 0.01, 0.01, {{128, 128}}},
        // 300 values, six per column; 3 % cuts at each end reach past the outlier column into
        // the next one: lower 49, span 96.
        {"cuts drop the outliers", vWide, 0.03, 0.03, {{0, 0}, {50, 3}, {100, 135}, {144, 252}, {255, 255}}},
    };
    for (const Case& c : vCases) {
        RMeshFixture fix(greyStrip(c.values, static_cast<int>(c.values.size()) - 1));
        std::unique_ptr<RMesh> m(fix.build());
        const std::vector<Point3*> vV(verticesBySerial(*m));
        std::vector<int> vBefore;
        for (const Point3* p : vV) vBefore.push_back(p->r());
        m->contrastSpread(c.lowFrac, c.highFrac);
        for (const auto& e : c.expected) {
            for (size_t i = 0; i < vV.size(); ++i) {
                if (vBefore[i] != e.first) continue;
                EXPECT_EQ(e.second, vV[i]->r()) << c.name << ": " << e.first;
                EXPECT_EQ(vV[i]->r(), vV[i]->g());
                EXPECT_EQ(vV[i]->r(), vV[i]->b());
                EXPECT_EQ(255, vV[i]->a());
            }
        }
    }
}

TEST(ContrastSpread, SparselyColouredMeshIsNotInverted)
{
    // One coloured vertex among 200: the cut fractions are of the coloured values only.
    std::vector<Point3> vP(stripPoints(99));
    vP[0] = coloured(vP[0], 10, 128, 250, 7);
    RMeshFixture fix(vP, stripTriangles(99));
    std::unique_ptr<RMesh> m(fix.build());
    m->contrastSpread(0.01, 0.01);
    const Point3* p(verticesBySerial(*m)[0]);
    EXPECT_EQ(10, p->r());
    EXPECT_EQ(128, p->g());
    EXPECT_EQ(250, p->b());
    EXPECT_EQ(7, p->a());
    EXPECT_FALSE(verticesBySerial(*m)[1]->hasColor());
}
