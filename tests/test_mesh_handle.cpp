// The public Mesh handle: vertex and index export, statistics, edges by degree and the Geomview
// file.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Mesh.h"
#include "REdge.h"
#include "RMesh.h"
#include "Visualizer3.h"
#include "helpers/capture.h"
#include "helpers/files.h"
#include "helpers/rmeshFixtures.h"
#include "qorvel_api.h"

using namespace VELTH_QORVEL;
using namespace qorvel_test;

namespace
{

// Every index names a vertex, each triangle's corners differ, the corners are those of
// getTriangles and every listed vertex is used.
void expectConsistentExport(const Mesh& mesh)
{
    // Both exports are compared pointer by pointer, so the handle must give out the same Point3
    // objects from each, not equal copies.
    std::vector<Point3*> vP;
    std::vector<int> vI;
    mesh.getVertexIndexData(vP, vI);
    std::vector<Point3*> vCorners;
    mesh.getTriangles(vCorners);
    // Sizes are settled first because the loop uses positions of vI to index vCorners. A failing
    // ASSERT returns only from this helper; the calling test goes on.
    ASSERT_EQ(3 * mesh.getNumT(), vI.size());
    ASSERT_EQ(vCorners.size(), vI.size());
    std::set<int> sUsed;
    for (size_t k = 0; k < vI.size(); ++k) {
        ASSERT_GE(vI[k], 0);
        ASSERT_LT(vI[k], static_cast<int>(vP.size()));
        EXPECT_EQ(vCorners[k], vP[vI[k]]);
        sUsed.insert(vI[k]);
    }
    for (size_t k = 0; k + 2 < vI.size(); k += 3) {
        EXPECT_TRUE(vI[k] != vI[k + 1] && vI[k + 1] != vI[k + 2] && vI[k] != vI[k + 2]);
    }
    // The indices are known to be in range by now, so equal counts mean that no exported vertex is
    // without a triangle.
    EXPECT_EQ(vP.size(), sUsed.size());
    for (size_t i = 1; i < vP.size(); ++i) EXPECT_LT(vertexSerial(vP[i - 1]), vertexSerial(vP[i]));
}

} // namespace

TEST(MeshExport, ClosedCubeExportIsConsistentWithItsStatistics)
{
    RMeshFixture fix(cubePoints(), cubeTriangles());
    MeshPtr mesh(makeMesh(fix));
    EXPECT_EQ(12u, mesh->getNumT());
    expectConsistentExport(*mesh);
    std::vector<Point3*> vP;
    mesh->getPoints(vP);
    EXPECT_EQ(8u, vP.size());
    // Twelve triangles have 36 sides, and on a closed surface two triangles share an edge, which
    // gives 18 edges of degree 2.
    EXPECT_EQ("\nRMesh::printStatistics(cube)\n NumTriangles: 12\n Degree 2: 18\n\n",
              captureStdout([&] { mesh->printStatistics("cube"); }));
}

TEST(MeshExport, VerticesFollowCellOrderAndIndicesTheCornerOrder)
{
    // Cell codes put the fixture's vertices in the order 1, 3, 2, 0.
    RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(1, 1, 0)}, {{0, 1, 2}, {2, 1, 3}},
                        {40, 10, 30, 20});
    MeshPtr mesh(makeMesh(fix));
    std::vector<Point3*> vP;
    std::vector<int> vI;
    mesh->getVertexIndexData(vP, vI);
    ASSERT_EQ(4u, vP.size());
    EXPECT_EQ(Point3(1, 0, 0), *vP[0]);
    EXPECT_EQ(Point3(1, 1, 0), *vP[1]);
    EXPECT_EQ(Point3(0, 1, 0), *vP[2]);
    EXPECT_EQ(Point3(0, 0, 0), *vP[3]);
    // Fixture vertices 0, 1, 2, 3 are exported at slots 3, 0, 2, 1, so triangle (0, 1, 2) becomes
    // 3, 0, 2 and (2, 1, 3) becomes 2, 0, 1.
    EXPECT_EQ(std::vector<int>({3, 0, 2, 2, 0, 1}), vI);
    // Four sides of length 1 and one diagonal of length sqrt(2): the shared diagonal counts once,
    // hence 5 and not 6.
    EXPECT_DOUBLE_EQ((4.0 + std::sqrt(2.0)) / 5.0, mesh->getAverageEdgeLength());
}

TEST(MeshExport, KilledTrianglesAndTheirLoneVerticesAreLeftOut)
{
    RMeshFixture fix(stripPoints(2), stripTriangles(2));
    MeshPtr mesh(makeMesh(fix));
    std::vector<RTriangle*> vT;
    mesh->getRMesh()->getAliveTriangles(vT);
    vT[3]->kill(mesh->getRMesh()); // (2, 5, 3): vertex 5 is left with one triangle
    vT[2]->kill(mesh->getRMesh()); // (2, 4, 5): vertices 4 and 5 are left with none
    expectConsistentExport(*mesh);
    std::vector<Point3*> vP;
    mesh->getPoints(vP);
    EXPECT_EQ(4u, vP.size());

    // getTriangles appends, unlike getPoints, which insists on an empty vector: one entry already
    // there plus two live triangles of three corners makes 7.
    std::vector<Point3*> vCorners{vP[0]};
    mesh->getTriangles(vCorners);
    EXPECT_EQ(7u, vCorners.size());
    EXPECT_EQ(vP[0], vCorners[0]);
}

TEST(MeshExport, MeshWithoutTrianglesExportsNothing)
{
    RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0)}, {});
    MeshPtr mesh(makeMesh(fix));
    std::vector<Point3*> vP;
    std::vector<int> vI;
    mesh->getVertexIndexData(vP, vI);
    EXPECT_TRUE(vP.empty());
    EXPECT_TRUE(vI.empty());
    EXPECT_EQ(0u, mesh->getNumT());
    // -1.0 stands for "no edges to average"; a real mean length cannot be negative.
    EXPECT_EQ(-1.0, mesh->getAverageEdgeLength());
    EXPECT_EQ("\nRMesh::printStatistics(empty)\n NumTriangles: 0\n\n",
              captureStdout([&] { mesh->printStatistics("empty"); }));
}

TEST(MeshExport, NonEmptyVertexVectorIsRefused)
{
    RMeshFixture fix(cubePoints(), cubeTriangles());
    MeshPtr mesh(makeMesh(fix));
    std::vector<Point3*> vP{NULL};
    std::vector<int> vI;
    EXPECT_NE(std::string::npos, bugReport([&] { mesh->getPoints(vP); }).find(failedCondition("vP.empty()")));
    EXPECT_NE(std::string::npos,
              bugReport([&] { mesh->getVertexIndexData(vP, vI); }).find(failedCondition("vP.empty()")));
    // The refusal comes before any output: vP keeps its single entry and vI stays empty.
    EXPECT_EQ(1u, vP.size());
    EXPECT_TRUE(vI.empty());
}

TEST(MeshStatistics, EdgesAreCountedByDegree)
{
    // A fin on a strip quad: edge 0-3 carries three triangles; the dead edge of a killed
    // triangle is counted but not printed.
    std::vector<Point3> vP(stripPoints(1));
    // Vertex 4 is the tip of the fin. Triangle (4, 5, 6) touches the fin there but shares no edge
    // with it, so killing it changes no other degree.
    vP.push_back(Point3(0.5, 0.5, 1));
    vP.push_back(Point3(3, 3, 3));
    vP.push_back(Point3(4, 3, 3));
    RMeshFixture fix(vP, {{0, 2, 3}, {0, 3, 1}, {0, 3, 4}, {4, 5, 6}});
    MeshPtr mesh(makeMesh(fix));
    std::vector<RTriangle*> vT;
    mesh->getRMesh()->getAliveTriangles(vT);
    vT[3]->kill(mesh->getRMesh());

    struct Case
    {
        int n;
        size_t expected;
    };
    // Degree 0 finds the three edges of the killed triangle, 1 the six outer edges, 3 the edge
    // 0-3. Of the negative selectors, -1 finds one edge here and -99 the seven that still carry a
    // triangle, 6 + 1.
    const std::vector<Case> vCases{{0, 3}, {1, 6}, {2, 0}, {3, 1}, {-1, 1}, {-99, 7}};
    for (const Case& c : vCases) {
        std::vector<REdge*> vRE;
        mesh->getRMesh()->getDegN(c.n, vRE);
        EXPECT_EQ(c.expected, vRE.size()) << c.n;
        // Strictly rising keys fix the output order and rule out an edge listed twice.
        for (size_t i = 1; i < vRE.size(); ++i) {
            EXPECT_LT(makeEdgeKey(vRE[i - 1]->getVtx0(), vRE[i - 1]->getVtx1()),
                      makeEdgeKey(vRE[i]->getVtx0(), vRE[i]->getVtx1()));
        }
    }
    EXPECT_EQ("\nRMesh::printStatistics(fin)\n NumTriangles: 3\n Degree 1: 6\n Degree 3: 1\n\n",
              captureStdout([&] { mesh->printStatistics("fin"); }));

    std::vector<REdge*> vRE;
    // -5 is neither a degree nor a known selector: the report must hold the warning with the value
    // as well as the failed check.
    const std::string report(bugReport([&] { mesh->getRMesh()->getDegN(-5, vRE); }));
    EXPECT_NE(std::string::npos, report.find("WARNING: deg=-5"));
    EXPECT_NE(std::string::npos, report.find(failedCondition("false")));
}

TEST(MeshFiles, GeomviewFileShowsColoursOrGreenAndTheBorder)
{
    const std::string dir(QORVEL_TEST_DIR);
    RMeshFixture plain(stripPoints(1), stripTriangles(1));
    MeshPtr pPlain(makeMesh(plain));
    const std::string plainPath(dir + "/mesh_handle_plain.list");
    EXPECT_TRUE(pPlain->writeGeomview_ASCII(plainPath));
    const std::string plainText(qorvel_test::readTextFile(plainPath));
    EXPECT_EQ(0u, plainText.find("LIST"));
    // Vertices without colours give a face line that carries its own colour, green, after the
    // three indices. Red is looked for separately, for the border.
    EXPECT_NE(std::string::npos, plainText.find(std::string("3 0 1 2 ") + Visualizer3::CGREEN));
    EXPECT_NE(std::string::npos, plainText.find(Visualizer3::CRED));

    std::vector<Point3> vP(stripPoints(1));
    for (Point3& p : vP) p.setColor(200, 100, 50, 255);
    RMeshFixture col(vP, stripTriangles(1));
    MeshPtr pCol(makeMesh(col));
    const std::string colPath(dir + "/mesh_handle_coloured.list");
    EXPECT_TRUE(pCol->writeGeomview_ASCII(colPath));
    const std::string colText(qorvel_test::readTextFile(colPath));
    // With coloured vertices the line ends right after the indices; a face colour there would put
    // more text before the line break.
    EXPECT_NE(std::string::npos, colText.find("3 0 1 2\n"));
    EXPECT_EQ(std::string::npos, colText.find(Visualizer3::CGREEN));

    // A path that cannot be opened is reported by the return value, not by an exception. The
    // capture keeps any message out of the test output.
    captureStdout([&] { EXPECT_FALSE(pPlain->writeGeomview_ASCII(dir + "/no/such/dir/x.list")); });
}
