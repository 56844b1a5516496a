// Mesh files: PLY and STL writing of coordinate meshes, the dispatch by extension and the
// edge overload of the Geomview segment writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "Mesh.h"
#include "REdge.h"
#include "RMesh.h"
#include "Visualizer3.h"
#include "helpers/capture.h"
#include "helpers/files.h"
#include "helpers/rmeshFixtures.h"
#include "qorvel_api_io.h"

using namespace VELTH_QORVEL;
using namespace qorvel_test;
namespace fs = std::filesystem;

namespace
{

// Tests in this file share this one directory name and reuse file names such as m.ply, while some
// assert that a file does not exist afterwards. They therefore depend on makeTestDir handing back
// a directory without files left by earlier tests.
fs::path testDir()
{
    return makeTestDir("mesh_files_tmp");
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The unit cube moved off the grid to coordinates that floats cannot hold exactly, every vertex
// in its own colour.
std::vector<Point3> colouredCubePoints()
{
    std::vector<Point3> v(cubePoints());
    for (size_t i = 0; i < v.size(); ++i) {
        const Point3& p(v[i]);
        v[i] = Point3(0.1 + p.x() / 3.0, -2.7 + 1.7 * p.y(), 1000.01 + p.z());
        // The colour is set after the assignment above, because that assignment replaces the whole
        // point. With the eight cube vertices, i runs from 0 to 7 and each channel stays inside a
        // byte: red ends at 220, green at 110, blue at 49 and alpha at 248.
        v[i].setColor(static_cast<uint8_t>(10 + 30 * i), static_cast<uint8_t>(250 - 20 * i),
                      static_cast<uint8_t>(7 * i), static_cast<uint8_t>(255 - i));
    }
    return v;
}

// Octahedron of radius 1/3 around (0.1, -2.5, 7); outward triangles.
std::vector<Point3> octahedronPoints()
{
    // One third has no finite decimal or binary form, so each format has to round at least some
    // coordinates and the comparisons exercise real rounding.
    const double r(1.0 / 3.0);
    std::vector<Point3> v{Point3(r, 0, 0), Point3(-r, 0, 0), Point3(0, r, 0),
                          Point3(0, -r, 0), Point3(0, 0, r), Point3(0, 0, -r)};
    for (Point3& p : v) p = Point3(p.x() + 0.1, p.y() - 2.5, p.z() + 7.0);
    return v;
}

std::vector<Tri> octahedronTriangles()
{
    // The first four triangles meet in vertex 4, the upper tip, and the last four in vertex 5, the
    // lower one. The eight triangles give the 24 corners that the tests count.
    return {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
}

// Flattens the mesh to three points per triangle, in the order getTriangles delivers them. The
// points are copied by value, so the result serves as the reference for what the readers return
// and no longer depends on the mesh.
std::vector<Point3> cornersOf(const Mesh& mesh)
{
    std::vector<Point3*> vC;
    mesh.getTriangles(vC);
    std::vector<Point3> v;
    for (const Point3* p : vC) v.push_back(*p);
    return v;
}

// Rounds to the nearest float and widens again, which is the value a binary PLY reader must return
// for a coordinate stored as float.
double asFloat(double v)
{
    return static_cast<double>(static_cast<float>(v));
}

// A coordinate read back from PLY: binary files hold the float exactly, ASCII files its six
// significant digits. Coordinate by coordinate on purpose: g++ 12 at -O2 vectorises the rounding
// of two adjacent coordinates into a Point3 and drops it.
void expectAsWritten(const Point3& read, const Point3& original, bool ascii, size_t i)
{
    const double a[3] = {read.x(), read.y(), read.z()};
    const double o[3] = {original.x(), original.y(), original.z()};
    for (int k = 0; k < 3; ++k) {
        // Six significant digits are off by at most half a unit in the last one. The worst
        // relative case is a value just above 1: 1.00000 has steps of 1e-5, so the error is up to
        // 5e-6. The 5.1e-6 leaves a little room for rounding on reading. A coordinate of exactly 0
        // gets no tolerance.
        if (ascii) {
            EXPECT_NEAR(a[k], o[k], 5.1e-6 * std::fabs(o[k])) << i << "," << k;
        } else {
            EXPECT_EQ(a[k], asFloat(o[k])) << i << "," << k;
        }
    }
}

const std::string PLY_XYZ("property float x\nproperty float y\nproperty float z\n");
const std::string PLY_RGBA("property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n");

// Builds the exact header text, so the tests can compare it as the start of a file or append a
// body to it. The colour properties appear as a block of four or not at all, and xyz can be
// replaced for a different coordinate declaration.
std::string plyHeader(bool ascii, size_t numV, size_t numF, bool bColors = true, const std::string& xyz = PLY_XYZ)
{
    return std::string("ply\nformat ") + (ascii ? "ascii" : "binary_little_endian") + " 1.0\nelement vertex " +
           std::to_string(numV) + "\n" + xyz + (bColors ? PLY_RGBA : "") + "element face " + std::to_string(numF) +
           "\nproperty list uchar uint vertex_indices\nend_header\n";
}

// Two triangles whose cell codes put the vertex pool in the order 1, 3, 2, 0, so that numbering
// by first use (0, 1, 2, 3) differs from pool order. Vertex i has the colour 10 + i, 20 + i, ...
struct TwoTriangles
{
    // The codes belong to vertices 0 to 3 in turn. Sorted ascending they are 10, 20, 30, 40, which
    // are vertices 1, 3, 2, 0. The second triangle starts with vertex 2, so first use still
    // numbers the vertices 0, 1, 2, 3.
    TwoTriangles()
        : fix(points(), {{0, 1, 2}, {2, 1, 3}}, {40, 10, 30, 20}), mesh(makeMesh(fix))
    {
    }
    static std::vector<Point3> points()
    {
        std::vector<Point3> v{Point3(0.1, 1.0 / 3.0, 2), Point3(1, 0, 0), Point3(0, 1, 0), Point3(1, 1, 0)};
        for (int i = 0; i < 4; ++i)
            v[i].setColor(static_cast<uint8_t>(10 + i), static_cast<uint8_t>(20 + i), static_cast<uint8_t>(30 + i),
                          static_cast<uint8_t>(40 + i));
        return v;
    }
    // The fixture must stay declared before the mesh: members are initialised in declaration
    // order, and makeMesh takes the finished fixture. They are destroyed in reverse, so the mesh
    // goes first.
    RMeshFixture fix;
    MeshPtr mesh;
};

} // namespace

TEST(MeshPly, AsciiFileNumbersVerticesByFirstUse)
{
    const fs::path path(testDir() / "two.ply");
    TwoTriangles two;
    ASSERT_TRUE(two.mesh->writePly_ASCII(path.string()));
    // The whole file is compared, including the space that ends each vertex and face row. One
    // third appears with six digits as 0.333333, and the second face reads 2 1 3, which would
    // differ if vertices were numbered in pool order.
    EXPECT_EQ(readTextFile(path), plyHeader(true, 4, 2) +
                                  "0.1 0.333333 2 10 20 30 40 \n1 0 0 11 21 31 41 \n0 1 0 12 22 32 42 \n"
                                  "1 1 0 13 23 33 43 \n"
                                  "3 0 1 2 \n3 2 1 3 \n");
}

TEST(MeshPly, BinaryFileLayout)
{
    const fs::path path(testDir() / "two.ply");
    TwoTriangles two;
    ASSERT_TRUE(two.mesh->writePly_BIN(path.string()));
    // The body follows the header without separators or padding: 4 vertices of three floats and
    // four colour bytes make 64 bytes, and 2 faces of one count byte and three 32-bit indices make
    // 26, so 90 bytes in all.
    std::string expected(plyHeader(false, 4, 2));
    const float xyz[4][3] = {{0.1f, 1.0f / 3.0f, 2.0f}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        for (float v : xyz[i]) putBytes(expected, v);
        for (int c : {10, 20, 30, 40}) putBytes(expected, static_cast<uint8_t>(c + i));
    }
    for (const std::vector<uint32_t>& face : {std::vector<uint32_t>{0, 1, 2}, std::vector<uint32_t>{2, 1, 3}}) {
        // The count has to be a single byte, since the header declares the list as uchar followed
        // by uint indices. A plain int here would shift everything behind it.
        putBytes(expected, uint8_t(3));
        for (uint32_t k : face) putBytes(expected, k);
    }
    EXPECT_EQ(readFile(path), expected);
}

TEST(MeshPly, ClosedMeshRoundTripsInBothFormats)
{
    const fs::path dir(testDir());
    RMeshFixture fix(colouredCubePoints(), cubeTriangles());
    MeshPtr mesh(makeMesh(fix));
    const std::vector<Point3> expected(cornersOf(*mesh));
    ASSERT_EQ(expected.size(), 36u);
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        const fs::path path(dir / (ascii ? "cube_ascii.ply" : "cube_bin.ply"));
        ASSERT_TRUE(writeMesh_auto(path.string(), mesh, ascii));
        EXPECT_TRUE(startsWith(ascii ? readTextFile(path) : readFile(path), plyHeader(ascii, 8, 12)));

        // The sentinel stays in front of the result and proves that readPly appends to the vector
        // instead of clearing it. The file's corners therefore start at index 1.
        const Point3 sentinel(-1, -2, -3);
        std::vector<Point3> soup{sentinel};
        // With false, readPly expands the faces to three points per triangle; with true, further
        // down, it returns the vertex element alone. A successful read must print nothing.
        std::string out(captureStdout([&] { EXPECT_TRUE(readPly(path.string().c_str(), false, soup)); }));
        EXPECT_EQ(out, "");
        ASSERT_EQ(soup.size(), 1 + expected.size());
        EXPECT_EQ(soup[0], sentinel);
        for (size_t i = 0; i < expected.size(); ++i) {
            const Point3& e(expected[i]);
            const Point3& a(soup[1 + i]);
            expectAsWritten(a, e, ascii, i);
            EXPECT_TRUE(a.hasColor()) << i;
            EXPECT_EQ(std::vector<int>({a.r(), a.g(), a.b(), a.a()}), std::vector<int>({e.r(), e.g(), e.b(), e.a()}))
                << i;
        }

        // The vertex element lists each vertex once, in the order of first use.
        std::vector<Point3> firstUse;
        // Rebuilds the expected vertex list from the corners: a point is added only when it has
        // not been seen before. The 36 cube corners shrink to 8 vertices in the order the faces
        // first mention them, which is the numbering the writer has to use.
        for (const Point3& p : expected)
            if (std::find(firstUse.begin(), firstUse.end(), p) == firstUse.end()) firstUse.push_back(p);
        std::vector<Point3> vertices;
        out = captureStdout([&] { EXPECT_TRUE(readPly(path.string().c_str(), true, vertices)); });
        ASSERT_EQ(vertices.size(), firstUse.size());
        for (size_t i = 0; i < firstUse.size(); ++i) expectAsWritten(vertices[i], firstUse[i], ascii, i);
    }
}

TEST(MeshPly, ColoursOnlyWhenEveryVertexHasOne)
{
    const fs::path path(testDir() / "c.ply");
    // Colours are all or nothing in the file. A mesh without colours drops the colour properties
    // silently, while a partly coloured one drops them with a warning, because existing colours
    // are lost.
    const struct
    {
        const char* what;
        std::vector<int> coloured; // indices of the coloured octahedron vertices
        bool bColors;
        bool bWarning;
    } cases[] = {
        {"every vertex coloured", {0, 1, 2, 3, 4, 5}, true, false},
        {"none coloured: no black, transparent vertices", {}, false, false},
        {"some coloured", {0, 3}, false, true},
    };
    for (const auto& c : cases)
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ascii ? " ascii" : " binary"));
            std::vector<Point3> points(octahedronPoints());
            for (int i : c.coloured) points[i].setColor(200, 100, static_cast<uint8_t>(i), 255);
            RMeshFixture fix(points, octahedronTriangles());
            MeshPtr mesh(makeMesh(fix));
            // An ASSERT inside the lambda returns from the lambda only. The checks behind it in
            // the test body still run.
            const std::string out(captureStdout([&] { ASSERT_TRUE(writeMesh_auto(path.string(), mesh, ascii)); }));
            EXPECT_TRUE(startsWith(ascii ? readTextFile(path) : readFile(path), plyHeader(ascii, 6, 8, c.bColors)));
            // Only the middle ground warns: with vertices 0 and 3 coloured, 6 - 2 = 4 are counted
            // as missing. The equality also demands that the message is absent in the other two
            // cases.
            EXPECT_EQ(contains(out, "4 of 6 vertices have no colour: no colours written to " + path.string()), c.bWarning)
                << out;
            std::vector<Point3> soup;
            captureStdout([&] { ASSERT_TRUE(readPly(path.string().c_str(), false, soup)); });
            ASSERT_EQ(soup.size(), 24u);
            for (const Point3& p : soup) EXPECT_EQ(p.hasColor(), c.bColors);
        }
}

// The corners of a Geomview LIST file's triangle object, in the order written.
std::vector<Point3> listCorners(const std::string& text)
{
    // The three counts of vertices, faces and edges follow the OFF keyword. The writer is expected
    // to list each triangle's corners separately, so n is the corner count, 24 for the octahedron,
    // and no face rows are needed to recover the triangles.
    std::istringstream is(text.substr(text.find("OFF\n") + 4));
    size_t n(0), f(0), e(0);
    is >> n >> f >> e;
    std::vector<Point3> v;
    std::string line;
    // Extraction with >> stops before the line end, so this consumes the rest of the counts line.
    // Without it the first loop pass would read an empty line as the point 0 0 0.
    std::getline(is, line);
    for (size_t i = 0; i < n && std::getline(is, line); ++i) {
        // Each row is parsed by itself and only its first three numbers are used, so further
        // columns in the row do not disturb the next one.
        std::istringstream ls(line);
        double x(0), y(0), z(0);
        ls >> x >> y >> z;
        v.emplace_back(x, y, z);
    }
    return v;
}

// Checks that the written precision fits the size of the shape and not only the size of its
// coordinates. The largest error of a coordinate may be a thousandth of an edge in each format.
TEST(MeshFiles, CoordinatesKeepTheShapeAtAnyScaleAndOffset)
{
    const fs::path dir(testDir());
    // Floats suffice only for the first case. Near 5000000 neighbouring floats lie 0.5 apart,
    // against a tolerance of about 0.007 for radius 5, and 5e-100 would become 0 as a float. In
    // the last case even neighbouring doubles near 1e12 are about 1.2e-4 apart, more than the
    // tolerance of 1.4e-5, so the text formats must give back the very same double.
    const struct
    {
        const char* what;
        double radius;
        double centre[3];
        const char* plyType;
    } cases[] = {
        {"metres", 1.0, {0.1, -2.5, 7}, "float"},
        {"UTM-like coordinates", 5.0, {500000.37, 5000000.81, 120.3}, "double"},
        {"tiny", 5e-100, {0, 0, 0}, "double"},
        {"far from the origin", 0.01, {1e12 + 1.0 / 3.0, -1e12 - 2.0 / 7.0, 3e11 + 0.123456789}, "double"},
    };
    const char* formats[] = {"bin.ply", "ascii.ply", "m.stl", "m.list"};
    for (const auto& c : cases) {
        // The base octahedron is moved back to the origin by removing its offset, scaled by 3 to
        // turn its radius of 1/3 into 1, then scaled to the case's radius and moved to its centre.
        std::vector<Point3> points(octahedronPoints());
        for (Point3& p : points)
            p = Point3(c.centre[0] + 3.0 * c.radius * (p.x() - 0.1), c.centre[1] + 3.0 * c.radius * (p.y() + 2.5),
                       c.centre[2] + 3.0 * c.radius * (p.z() - 7.0));
        RMeshFixture fix(points, octahedronTriangles());
        MeshPtr mesh(makeMesh(fix));
        const std::vector<Point3> expected(cornersOf(*mesh));
        // Neighbouring vertices lie on perpendicular axes at the same distance from the centre, so
        // an edge is the radius times the square root of 2.
        const double edge(c.radius * std::sqrt(2.0));
        for (const char* format : formats) {
            SCOPED_TRACE(std::string(c.what) + " " + format);
            const fs::path path(dir / format);
            const std::string name(format);
            captureStdout([&] { ASSERT_TRUE(writeMesh_auto(path.string(), mesh, name == "ascii.ply")); });
            std::vector<Point3> back;
            if (getFileType(name) == FT_PLY) {
                // ASCII files are text: on Windows their lines end with CR LF.
                const std::string header(name == "ascii.ply" ? readTextFile(path) : readFile(path));
                EXPECT_TRUE(contains(header, std::string("property ") + c.plyType + " x\n"));
                captureStdout([&] { ASSERT_TRUE(readPly(path.string().c_str(), false, back)); });
            } else if (getFileType(name) == FT_STL) {
                ASSERT_TRUE(readSTL_ASCII(path.string().c_str(), back));
            } else {
                back = listCorners(readTextFile(path));
            }
            ASSERT_EQ(back.size(), expected.size());
            double maxErr(0.0);
            for (size_t i = 0; i < back.size(); ++i)
                maxErr = std::max({maxErr, std::fabs(back[i].x() - expected[i].x()),
                                   std::fabs(back[i].y() - expected[i].y()), std::fabs(back[i].z() - expected[i].z())});
            EXPECT_LE(maxErr, 1e-3 * edge);
        }
    }
}

TEST(MeshStl, FacetTextsAndNumberFormat)
{
    const double third(1.0 / 3.0);
    struct Case
    {
        const char* name;
        std::vector<Point3> corners;
        const char* normal;
        const char* vertices;
    };
    // The cases fix the normal's direction by the right-hand rule, ten significant digits without
    // trailing zeros, the exponent form, and a zero normal where the corners span no area. A null
    // normal means that only the text around it is compared.
    const std::vector<Case> cases{
        {"counter-clockwise", {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}, "0 0 1",
         "  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n"},
        {"clockwise", {Point3(0, 0, 0), Point3(0, 1, 0), Point3(1, 0, 0)}, "0 0 -1",
         "  vertex 0 0 0\n  vertex 0 1 0\n  vertex 1 0 0\n"},
        {"ten digits", {Point3(0.1, third, 0), Point3(1, third, 0), Point3(0.1, 1, 0)}, "0 0 1",
         "  vertex 0.1 0.3333333333 0\n  vertex 1 0.3333333333 0\n  vertex 0.1 1 0\n"},
        {"large and small", {Point3(123456.7891234, 0, 0), Point3(0, 1e-12, 0), Point3(0, 0, -2e15)}, nullptr,
         "  vertex 123456.7891 0 0\n  vertex 0 1e-12 0\n  vertex 0 0 -2e+15\n"},
        {"collinear", {Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0)}, "0 0 0",
         "  vertex 0 0 0\n  vertex 1 0 0\n  vertex 2 0 0\n"},
    };
    const fs::path dir(testDir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RMeshFixture fix(c.corners, {{0, 1, 2}});
        MeshPtr mesh(makeMesh(fix));
        const fs::path path(dir / "one.stl");
        ASSERT_TRUE(mesh->writeStl_ASCII(path.string()));
        const std::string text(readTextFile(path));
        const std::string head("solid - QORVEL\nfacet normal ");
        const std::string tail(" outer loop\n" + std::string(c.vertices) + " endloop\nendfacet\nendsolid - QORVEL\n\n");
        ASSERT_TRUE(startsWith(text, head)) << text;
        // This guard comes before the subtraction below: the sizes are unsigned, so a text shorter
        // than the tail would wrap around to a huge start position.
        ASSERT_GE(text.size(), head.size() + tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        if (c.normal) {
            EXPECT_EQ(text, head + c.normal + "\n" + tail);
        }
    }
}

TEST(MeshFiles, KilledTrianglesAreNotWritten)
{
    const fs::path dir(testDir());
    RMeshFixture fix(stripPoints(2), stripTriangles(2));
    MeshPtr mesh(makeMesh(fix));
    std::vector<RTriangle*> vT;
    // The pointers are collected once before the kills, so indices 3 and 2 refer to the original
    // order and are not shifted by the first kill.
    mesh->getRMesh()->getAliveTriangles(vT);
    vT[3]->kill(mesh->getRMesh());
    vT[2]->kill(mesh->getRMesh()); // vertices 4 and 5 are left without a triangle
    const std::vector<Point3> expected(cornersOf(*mesh));
    ASSERT_EQ(expected.size(), 6u);

    ASSERT_TRUE(mesh->writePly_ASCII((dir / "strip.ply").string()));
    // Only vertices used by a living triangle count: 4 of the 6 strip points remain with 2 faces.
    // The strip has no colours, hence the header without colour properties.
    EXPECT_TRUE(startsWith(readTextFile(dir / "strip.ply"), plyHeader(true, 4, 2, false)));
    ASSERT_TRUE(mesh->writeStl_ASCII((dir / "strip.stl").string()));
    std::vector<Point3> soup;
    ASSERT_TRUE(readSTL_ASCII((dir / "strip.stl").string().c_str(), soup));
    EXPECT_EQ(soup, expected);
}

TEST(MeshStl, ClosedMeshRoundTripsWithTenDigits)
{
    const fs::path path(testDir() / "octahedron.STL");
    RMeshFixture fix(octahedronPoints(), octahedronTriangles());
    MeshPtr mesh(makeMesh(fix));
    const std::vector<Point3> expected(cornersOf(*mesh));
    ASSERT_EQ(expected.size(), 24u);
    ASSERT_TRUE(writeMesh_auto(path.string(), mesh, true));
    const std::string text(readTextFile(path));
    // One line opens the solid, each of the 8 facets takes 7 lines (facet, outer loop, three
    // vertices, endloop, endfacet), and the end line is followed by an empty one, which makes 59.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 7 * 8 + 2);

    const Point3 sentinel(5, 6, 7);
    std::vector<Point3> soup{sentinel, sentinel};
    ASSERT_TRUE(readSTL_ASCII(path.string().c_str(), soup));
    ASSERT_EQ(soup.size(), 2 + expected.size());
    EXPECT_EQ(soup[1], sentinel);
    // The tolerance is relative for values above 1 and absolute below that. Ten significant digits
    // err by at most 5e-10 relative, so 1e-9 leaves a factor of two.
    auto near = [](double a, double e) { return std::fabs(a - e) <= 1e-9 * std::max(1.0, std::fabs(e)); };
    for (size_t i = 0; i < expected.size(); ++i) {
        const Point3& a(soup[2 + i]);
        const Point3& e(expected[i]);
        EXPECT_TRUE(near(a.x(), e.x()) && near(a.y(), e.y()) && near(a.z(), e.z())) << i;
        EXPECT_FALSE(a.hasColor()) << i;
    }
}

TEST(MeshFiles, WriteMeshAutoChoosesTheWriterByExtension)
{
    struct Case
    {
        const char* name;
        bool ascii;
        std::string prefix;
    };
    const std::vector<Case> cases{
        {"m.ply", false, plyHeader(false, 4, 2)}, {"m.ply", true, plyHeader(true, 4, 2)},
        {"m.PLY", true, plyHeader(true, 4, 2)},   {"m.Ply", false, plyHeader(false, 4, 2)},
        {"m.stl", false, "solid - QORVEL\n"},    {"m.STL", true, "solid - QORVEL\n"},
        {"m.list", false, "LIST\n{\n"},          {"m.LIST", true, "LIST\n{\n"},
    };
    const fs::path dir(testDir());
    // The working directory is moved into the test directory so that a file written under the
    // relative name qorvel_output.ply would land there, where the check at the end can find it.
    WorkingDir cwd(dir);
    TwoTriangles two;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.ascii ? " ascii" : " binary"));
        const fs::path path(dir / c.name);
        // Removing the previous file ensures that the prefix found below comes from this call,
        // also where the file system treats m.ply and m.PLY as the same name.
        fs::remove(path);
        bool bResult(false);
        EXPECT_EQ(captureStderr([&] { captureStdout([&] { bResult = writeMesh_auto(path.string(), two.mesh, c.ascii); }); }), "");
        EXPECT_TRUE(bResult);
        // STL and LIST files are text whatever the flag says.
        const bool bText(c.ascii || c.prefix.rfind("ply", 0) != 0);
        EXPECT_TRUE(startsWith(bText ? readTextFile(path) : readFile(path), c.prefix));
    }
    EXPECT_FALSE(fs::exists(dir / "qorvel_output.ply"));
}

TEST(MeshFiles, OtherExtensionsAreRefusedAndNothingIsWritten)
{
    const fs::path dir(testDir());
    WorkingDir cwd(dir);
    TwoTriangles two;
    fs::create_directory(dir / "somefolder");
    // The list holds unknown extensions, a bare ply without a dot, the mixed spelling pLy, which
    // is refused although ply, PLY and Ply are accepted, and an existing directory.
    for (const std::string name : {"m.xyz", "m.bin", "m.txt", "m.obj", "ply", "m.pLy", "somefolder"}) {
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(name + (ascii ? " ascii" : " binary"));
            const std::string path((dir / name).string());
            // Comparing the number of directory entries before and after catches a file created
            // under whatever name, not just the requested one.
            const auto before(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
            bool bResult(true);
            EXPECT_EQ(captureStderr([&] { captureStdout([&] { bResult = writeMesh_auto(path, two.mesh, ascii); }); }),
                      "Filename [" + path + "] is not valid, expected *.ply, *.stl or *.list; nothing written\n");
            EXPECT_FALSE(bResult);
            EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), before);
            EXPECT_FALSE(fs::exists(dir / "qorvel_output.ply"));
        }
    }
}

TEST(MeshFiles, UnwritablePathGivesFalseAndNamesTheFile)
{
    struct Case
    {
        const char* name;
        bool ascii;
        const char* message; // printed with the path behind it, or before it when it ends in a space
    };
    const std::vector<Case> cases{
        {"m.ply", false, "Failed, filename="},
        {"m.ply", true, "Failed, filename="},
        {"m.stl", false, "Failed to open "},
        {"m.list", false, " not writeable"},
    };
    const fs::path dir(testDir());
    TwoTriangles two;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent directories do not exist, so opening fails with ENOENT. The final check makes
        // sure that the writers do not create them.
        const std::string path((dir / "no" / "such" / c.name).string());
        bool bResult(true);
        const std::string out(captureStdout([&] { bResult = writeMesh_auto(path, two.mesh, c.ascii); }));
        EXPECT_FALSE(bResult);
        const std::string msg(c.message);
        // A message that begins with a space is expected directly behind the path, as in the list
        // writer's case; the others are expected directly in front of it.
        EXPECT_TRUE(contains(out, msg[0] == ' ' ? path + msg : msg + path)) << out;
        EXPECT_TRUE(contains(out, std::strerror(ENOENT))) << "the system's reason is given: " << out;
    }
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(MeshFiles, WriteErrorsAfterOpeningAreReported)
{
    // Opening /dev/full succeeds and writing to it fails for lack of space. The writers thus get
    // past their open check, and false can only come from looking at the state after writing.
    // Systems without the device skip the test.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const fs::path dir(testDir());
    RMeshFixture fix(octahedronPoints(), octahedronTriangles());
    MeshPtr mesh(makeMesh(fix));
    struct Case
    {
        const char* name;
        bool ascii;
        const char* message;
    };
    const std::vector<Case> cases{
        {"full.ply", false, "Failed, filename="},
        {"full.ply", true, "Failed, filename="},
        {"full.stl", false, "Failed to write "},
        {"full.list", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path link(dir / c.name);
        // Removing acts on the link itself and not on its target, and it has to happen first
        // because full.ply is used by two cases and create_symlink fails on an existing name.
        fs::remove(link);
        fs::create_symlink("/dev/full", link);
        bool bResult(true);
        const std::string out(captureStdout([&] { bResult = writeMesh_auto(link.string(), mesh, c.ascii); }));
        EXPECT_FALSE(bResult);
        // The list case has no message, so only its return value is checked.
        if (c.message) {
            EXPECT_TRUE(contains(out, c.message + link.string())) << out;
        }
    }
}

TEST(MeshFiles, EmptyMeshPointerIsRefusedWithAWarning)
{
    const fs::path path(testDir() / "m.ply");
    bool bResult(true);
    const std::string out(captureStdout([&] { bResult = writeMesh_auto(path.string(), MeshPtr(), false); }));
    EXPECT_FALSE(bResult);
    EXPECT_TRUE(contains(out, "WARNING")) << out;
    EXPECT_TRUE(contains(out, path.string())) << out;
    EXPECT_FALSE(fs::exists(path));
}

TEST(MeshFiles, AWriterThatThrowsGivesFalse)
{
    // A Mesh without a coordinate mesh makes the writers fail their check and throw.
    const fs::path dir(testDir());
    // The pointer itself is not null, so this gets past the check for an empty mesh and reaches
    // the writers. The exception must end inside writeMesh_auto, which reports the path and its
    // own name and returns false.
    MeshPtr broken(new Mesh(nullptr));
    for (const char* name : {"m.ply", "m.stl"}) {
        SCOPED_TRACE(name);
        const std::string path((dir / name).string());
        bool bResult(true);
        const std::string out(captureStdout([&] { bResult = writeMesh_auto(path, broken, false); }));
        EXPECT_FALSE(bResult);
        EXPECT_TRUE(contains(out, "writing " + path + " failed")) << out;
        EXPECT_TRUE(contains(out, "writeMesh_auto")) << out;
    }
}

TEST(GeomviewEdges, EdgesAreWrittenAsTheSegmentsOfTheirVertices)
{
    const fs::path dir(testDir());
    RMeshFixture fix(stripPoints(2), stripTriangles(2));
    MeshPtr mesh(makeMesh(fix));
    std::vector<REdge*> vBorder;
    // Degree 1 selects the edges with a single triangle. The strip's 4 triangles have 12 sides; 3
    // inner edges use two each, which leaves 6 on the border.
    mesh->getRMesh()->getDegN(1, vBorder);
    ASSERT_EQ(vBorder.size(), 6u);
    std::vector<Segment3> vSegments;
    // The segments run from vertex 0 to vertex 1 of each edge. The order matters, since the two
    // output files are compared as text.
    for (const REdge* pRE : vBorder) vSegments.emplace_back(*pRE->getVtx0(), *pRE->getVtx1());

    for (bool withEndPoints : {false, true}) {
        SCOPED_TRACE(withEndPoints);
        const fs::path edgePath(dir / "edges.list"), segPath(dir / "segments.list");
        // Both visualizers are local to the lambda, so they are destroyed, and their files
        // finished, before anything is read back.
        captureStdout([&] {
            Visualizer3 byEdges(edgePath.string(), nullptr, true);
            byEdges.writeSegments(vBorder, Visualizer3::CRED, withEndPoints);
            Visualizer3 bySegments(segPath.string(), nullptr, true);
            bySegments.writeSegments(vSegments, Visualizer3::CRED, withEndPoints);
        });
        const std::string text(readTextFile(edgePath));
        EXPECT_EQ(text, readTextFile(segPath));
        // The block holds 6 polylines with 12 vertices and 1 colour, two vertices per polyline.
        // The colour is given for the first polyline only, and the rows after it are the first
        // segment's ends.
        EXPECT_TRUE(contains(text, "VECT\n6 12 1\n2 2 2 2 2 2 \n1 0 0 0 0 0 \n0 0 0\n0 1 0\n")) << text;
        // End points form a second block of 12 polylines with one vertex each, two per segment. A
        // vertex shared by two border edges is thus written twice.
        EXPECT_EQ(contains(text, "VECT\n12 12 1\n"), withEndPoints);
    }

    const fs::path emptyPath(dir / "empty.list");
    captureStdout([&] {
        Visualizer3 view(emptyPath.string(), nullptr, true);
        view.writeSegments(std::vector<REdge*>(), Visualizer3::CRED, true);
    });
    // An empty edge list leaves just the frame of the file, without a VECT block, even though end
    // points were requested.
    EXPECT_EQ(readTextFile(emptyPath), "LIST\n{\n}\n");
}

// A host in a locale that writes a comma as decimal point, for the scope.
struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};
struct CommaLocale
{
    // std::locale::global returns the previous locale, which is kept for the destructor. The new
    // locale object owns the facet through reference counting, so the plain new needs no delete.
    CommaLocale() : old(std::locale::global(std::locale(std::locale::classic(), new CommaDecimal))) {}
    ~CommaLocale() { std::locale::global(old); }
    std::locale old;
};

TEST(MeshFiles, TextWritersWriteADecimalPointInAnyHostLocale)
{
    const fs::path dir(testDir());
    RMeshFixture fix(octahedronPoints(), octahedronTriangles());
    MeshPtr mesh(makeMesh(fix));
    std::vector<Point3> points(octahedronPoints());
    // Streams take the global locale when they are constructed, so each writer that opens its
    // stream from here on starts with the comma unless it sets a locale itself. The mesh and
    // points are built before the switch.
    const CommaLocale comma;
    struct Case
    {
        const char* name;
        std::function<bool(const std::string&)> write;
    };
    const std::vector<Case> cases{
        {"m.list", [&](const std::string& p) { return writeMesh_auto(p, mesh, true); }},
        {"m.ply", [&](const std::string& p) { return writeMesh_auto(p, mesh, true); }},
        {"m.stl", [&](const std::string& p) { return writeMesh_auto(p, mesh, true); }},
        {"p.list", [&](const std::string& p) { return writePoints_auto(p, points, true); }},
        {"p.ply", [&](const std::string& p) { return writePoints_auto(p, points, true); }},
        {"p.xyz", [&](const std::string& p) { return writePoints_auto(p, points, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path(dir / c.name);
        bool bOk(false);
        captureStdout([&] { bOk = c.write(path.string()); });
        EXPECT_TRUE(bOk);
        // Every octahedron vertex has a coordinate of -2.5.
        const std::string text(readTextFile(path));
        // Vertices 0, 1, 4 and 5 have y at exactly -2.5, a value that prints without rounding, so
        // both spellings can be searched for literally.
        EXPECT_TRUE(contains(text, "-2.5")) << text;
        EXPECT_FALSE(contains(text, "-2,5")) << text;
    }
}
