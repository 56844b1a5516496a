// ASCII STL reading: facets become corner triples; malformed facets are errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <random>
#include <sstream>

#include "helpers/capture.h"
#include "helpers/files.h"
#include "qorvel_api_io.h"

using namespace VELTH_QORVEL;
using qorvel_test::captureStdout;
using qorvel_test::makeTestDir;
using qorvel_test::putBytes;
using qorvel_test::writeFile;
namespace fs = std::filesystem;

namespace
{

fs::path testDir()
{
    return makeTestDir("stl_tmp");
}

// The text the mesh writer produces: precision 10, %g style.
std::string stlText(const std::vector<Point3>& corners)
{
    std::ostringstream oss;
    oss << std::setprecision(10) << "solid - QORVEL\n";
    // The bound i + 2 < size leaves out an incomplete last triple and, unlike size - 2, cannot
    // wrap around for an empty list.
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        oss << "facet normal 0 0 1\n outer loop\n";
        for (size_t k = 0; k < 3; ++k)
            oss << "  vertex " << corners[i + k].x() << " " << corners[i + k].y() << " " << corners[i + k].z() << "\n";
        oss << " endloop\nendfacet\n";
    }
    oss << "endsolid - QORVEL\n\n";
    return oss.str();
}

// The size check must be an ASSERT, because the loop indexes both lists by the length of the
// first. It ends only this helper; the calling test goes on. Corners read from ASCII STL are also
// expected to carry no colour.
void expectCoords(const std::vector<Point3>& actual, const std::vector<Point3>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i], expected[i]) << i;
        EXPECT_FALSE(actual[i].hasColor()) << i;
    }
}

// Put into the output vector before a read. It shows that a successful read appends instead of
// clearing, and that a failed read leaves the caller's vector as it was.
const Point3 SENTINEL(-7.0, -8.0, -9.0);

} // namespace

TEST(StlReader, FacetsAppendCornersInFileOrder)
{
    const fs::path path(testDir() / "two.stl");
    const std::vector<Point3> soup{Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0),
                                   Point3(0.1, 1.0 / 3.0, -2.5), Point3(1e-7, 123456.789, 5), Point3(-1, -1, -1)};
    writeFile(path, stlText(soup));
    std::vector<Point3> points{SENTINEL};
    ASSERT_TRUE(readSTL_ASCII(path.string().c_str(), points));
    std::vector<Point3> expected{SENTINEL};
    // Ten significant digits survive the text.
    for (const Point3& p : soup) {
        // The expected corner takes the same trip through ten-digit text as the file, since 1.0 /
        // 3.0 does not come back as the same double but as 0.3333333333.
        std::ostringstream oss;
        oss << std::setprecision(10) << p.x() << " " << p.y() << " " << p.z();
        double x, y, z;
        std::istringstream(oss.str()) >> x >> y >> z;
        expected.emplace_back(x, y, z);
    }
    expectCoords(points, expected);
    // Index 4 is the fourth corner of the soup, shifted by one because the sentinel sits at index
    // 0.
    EXPECT_EQ(points[4].y(), 0.3333333333);
}

TEST(StlReader, SoupOfManyTrianglesRoundTrips)
{
    const fs::path path(testDir() / "soup.stl");
    std::mt19937 gen(7);
    // The largest magnitude is 100000 / 64 = 1562.5, so there are at most four digits before the
    // point and, as 1/64 = 0.015625, at most six after it. For example, 99999 / 64 = 1562.484375
    // uses all ten, so the corners can be compared exactly.
    std::uniform_int_distribution<int> dist(-100000, 100000);
    std::vector<Point3> soup;
    // Multiples of 1/64 with at most ten digits are written exactly.
    for (int i = 0; i < 3 * 500; ++i) soup.emplace_back(dist(gen) / 64.0, dist(gen) / 64.0, dist(gen) / 64.0);
    writeFile(path, stlText(soup));
    std::vector<Point3> points;
    ASSERT_TRUE(readSTL_ASCII(path.string().c_str(), points));
    expectCoords(points, soup);
}

TEST(StlReader, UpperCaseKeywordsAndOddSpacingAreRead)
{
    const fs::path path(testDir() / "upper.stl");
    // Besides upper case and CRLF, the vertex lines mix in tabs, a leading plus sign and an
    // exponent: +7 must read as 7 and 8e0 as 8.
    writeFile(path, "SOLID X\r\nFACET NORMAL 0 0 1\r\nOUTER LOOP\r\nVERTEX 1 2 3\r\n\tVERTEX\t4 5 6\r\nVERTEX +7 8e0 -9\r\n"
                    "ENDLOOP\r\nENDFACET\r\nENDSOLID\r\n");
    std::vector<Point3> points;
    ASSERT_TRUE(readSTL_ASCII(path.string().c_str(), points));
    expectCoords(points, {Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, -9)});
}

// A file without facets, even one of zero bytes, is a success that adds nothing, not an error.
TEST(StlReader, FilesWithoutFacetsGiveNoCorners)
{
    const fs::path dir(testDir());
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty.stl", ""}, {"solid.stl", "solid a\nendsolid a\n"}};
    for (const auto& c : cases) {
        writeFile(dir / c.name, c.bytes);
        std::vector<Point3> points{SENTINEL};
        EXPECT_TRUE(readSTL_ASCII((dir / c.name).string().c_str(), points)) << c.name;
        expectCoords(points, {SENTINEL});
    }
}

TEST(StlReader, BinaryFilesAreRefusedAsSuch)
{
    const fs::path dir(testDir());
    // A binary STL of n triangles: an 80-byte header (often starting with "solid"), the count and
    // 50 bytes per triangle.
    auto binary = [](const std::string& header, uint32_t count, size_t numTriangles) {
        std::string bytes(header);
        bytes.resize(80, ' ');
        putBytes(bytes, count);
        for (size_t i = 0; i < numTriangles; ++i) {
            // Twelve floats of 4 bytes and the 2-byte field after them make up the 50 bytes of a
            // triangle.
            for (int k = 0; k < 12; ++k) putBytes(bytes, static_cast<float>(k % 3 == 0 ? i : k));
            putBytes(bytes, uint16_t(0));
        }
        return bytes;
    };
    std::string zeroHeader(80, '\0');
    // A count of four blanks: the first 84 bytes read as text.
    const uint32_t blanks(0x20202020);
    // With two triangles a file has 80 + 4 + 2 * 50 = 184 bytes, so a count of 5 or 538976288
    // (0x20202020) contradicts its size. In forged.stl the first zero bytes come only with the
    // triangle data, so looking at the header and count alone would not reveal it. The stub passes
    // its length of 6 explicitly, because the zero byte would otherwise end the string.
    const struct
    {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"named.stl", binary("solid from a CAD program", 2, 2), " is a binary STL file (2 triangles); only ASCII STL is read"},
        {"plain.stl", binary("binary", 1, 1), " is a binary STL file (1 triangles)"},
        {"none.stl", binary("", 0, 0), " is a binary STL file (0 triangles)"},
        {"cut.stl", binary(zeroHeader, 5, 2),
         " holds binary data, no ASCII STL; as a binary STL file its count is wrong (it announces 5 triangles, but "
         "its 184 bytes hold 2). Only ASCII STL is read"},
        {"forged.stl", binary("solid from a CAD program", blanks, 2),
         " holds binary data, no ASCII STL; as a binary STL file its count is wrong (it announces 538976288 "
         "triangles, but its 184 bytes hold 2)"},
        {"stub.stl", std::string("solid\0", 6), " holds binary data, no ASCII STL; as a binary STL file its count is "
                                                 "wrong (it is too short for a triangle count)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path(dir / c.name);
        writeFile(path, c.bytes);
        std::vector<Point3> points{SENTINEL};
        // Starts as true so that the check below can pass only if the reader returned false.
        bool bOk(true);
        const std::string out(captureStdout([&] { bOk = readSTL_ASCII(path.string().c_str(), points); }));
        EXPECT_FALSE(bOk);
        EXPECT_NE(out.find(path.string() + c.message), std::string::npos) << out;
        expectCoords(points, {SENTINEL});
    }
}

// Only control bytes mark binary data: names in UTF-8 or Latin-1 and tabs are text.
TEST(StlReader, TextBeyondAsciiStillReadsAsText)
{
    const fs::path path(testDir() / "named.stl");
    // The name holds a UTF-8 pair (c3 bc) and lone Latin-1 bytes (e9), which are not valid UTF-8,
    // so the reader must not insist on either encoding. Form feed and vertical tab after a token
    // count as white space, not as signs of binary data.
    writeFile(path, "solid W\xc3\xbcrfel \xe9t\xe9\n\tfacet normal 0 0 1\n\t outer loop\n\t\tvertex 1 2 3\n"
                    "\t\tvertex 4 5 6\n\t\tvertex 7 8 9\f\n endloop\v\nendfacet\nendsolid\n");
    std::vector<Point3> points;
    ASSERT_TRUE(readSTL_ASCII(path.string().c_str(), points));
    expectCoords(points, {Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 9)});
}

TEST(StlReader, EveryKindOfLineEndEndsALine)
{
    // Each | stands for a line end and is replaced below. The last vertex ends in -9 directly
    // before it, so a carriage return left on the line would touch a number.
    const std::string facet("facet normal 0 0 1|outer loop|vertex 1 2 3|vertex 4 5 6|vertex 7 8 -9|endloop|endfacet|");
    const fs::path dir(testDir());
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        std::string text("solid t|" + facet + facet + "endsolid t");
        // The search resumes at the replaced position, which is enough because no line end
        // contains a |. The final "endsolid t" gets no line end at all.
        for (size_t at(text.find('|')); at != std::string::npos; at = text.find('|', at)) text.replace(at, 1, eol);
        writeFile(dir / "eol.stl", text);
        std::vector<Point3> points;
        ASSERT_TRUE(readSTL_ASCII((dir / "eol.stl").string().c_str(), points)) << int(eol.back());
        expectCoords(points, {Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, -9), Point3(1, 2, 3), Point3(4, 5, 6),
                              Point3(7, 8, -9)});
    }
}

TEST(StlReader, MalformedFacetsFailNamingFileAndLine)
{
    const fs::path dir(testDir());
    const std::string head("solid s\nfacet normal 0 0 1\n outer loop\n");
    const std::string v("  vertex 0 0 0\n");
    const struct
    {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"badnum.stl", head + v + "  vertex 1 x 0\n" + v + " endloop\n", "badnum.stl, line 5: the vertex line does not hold three numbers"},
        {"twonum.stl", head + v + "  vertex 1 2\n" + v + " endloop\n", "line 5: the vertex line does not hold three numbers"},
        {"two.stl", head + v + v + " endloop\nendfacet\n", "two.stl, line 3: the facet has 2 vertices instead of 3"},
        {"none.stl", head + " endloop\n", "line 3: the facet has 0 vertices instead of 3"},
        {"four.stl", head + v + v + v + v + " endloop\n", "four.stl, line 7: a fourth vertex in the facet of line 3"},
        {"open.stl", head + v + v + v, "open.stl, line 3: the facet is not closed before the end of the file"},
        {"restart.stl", head + v + " outer loop\n", "line 5: a facet starts before the facet of line 3 ended"},
        {"second.stl", head + v + v + v + " endloop\n" + " outer loop\n" + v + " endloop\n",
         "second.stl, line 8: the facet has 1 vertices instead of 3"},
    };
    for (const auto& c : cases) {
        const fs::path path(dir / c.name);
        writeFile(path, c.text);
        std::vector<Point3> points{SENTINEL};
        bool bOk(true);
        const std::string out(captureStdout([&] { bOk = readSTL_ASCII(path.string().c_str(), points); }));
        EXPECT_FALSE(bOk) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << "expected [" << c.message << "] in [" << out << "]";
        EXPECT_NE(out.find(path.string()), std::string::npos) << out;
        // In second.stl the first facet is complete and only the second is bad, yet no corner may
        // arrive: a failed read must not hand over the facets before the error.
        expectCoords(points, {SENTINEL});
    }
    const fs::path missing(dir / "missing.stl");
    std::vector<Point3> points{SENTINEL};
    const std::string out(captureStdout([&] { EXPECT_FALSE(readSTL_ASCII(missing.string().c_str(), points)); }));
    // The whole output is compared here, so the message must be the only thing printed.
    EXPECT_EQ(out, "readSTL(): " + missing.string() + " is unreadable\n");
    expectCoords(points, {SENTINEL});
}

TEST(StlReader, FacetsWithNonFiniteCornersAreDroppedWithOneWarning)
{
    const fs::path path(testDir() / "nan.stl");
    // The two added facets follow "endsolid" and have no "facet" or "endfacet" lines; "outer loop"
    // and "endloop" alone delimit them. Each has a single non-finite corner but must be dropped
    // whole, or the corner list would no longer split into triples.
    writeFile(path, stlText({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}) + " outer loop\n vertex nan 0 0\n"
                        " vertex 1 0 0\n vertex 0 1 0\n endloop\n outer loop\n vertex inf 0 0\n vertex 1 0 0\n"
                        " vertex 0 1 0\n endloop\n");
    std::vector<Point3> points;
    const std::string out(captureStdout([&] { EXPECT_TRUE(readSTL_ASCII(path.string().c_str(), points)); }));
    expectCoords(points, {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)});
    // The total of 2 must appear in one message; a separate warning for each facet would not
    // match.
    EXPECT_NE(out.find("WARNING: 2 triangles with non-finite coordinates dropped from " + path.string()), std::string::npos)
        << out;
}
