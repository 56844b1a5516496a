// Geomview LIST output: exact object texts, colours, the LIST frame and a structural parse of
// everything the writer produces.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Visualizer3.h"
#include "helpers/capture.h"
#include "helpers/checks.h"
#include "helpers/files.h"
#include "qorvel_api_io.h"
#include "tools.h"

using namespace VELTH_QORVEL;
using qorvel_test::bugOutput;
using qorvel_test::captureStdout;
using qorvel_test::failedCondition;
using qorvel_test::makeTestDir;
using qorvel_test::readTextFile;
namespace fs = std::filesystem;

namespace
{

// The tests share this directory, so each gives its files names of its own.
fs::path testDir()
{
    return makeTestDir("geomview_tmp");
}

// Writes with a view on path and returns the file's text.
std::string viewText(const fs::path& path, const std::function<void(Visualizer3&)>& fn)
{
    // The view lives only inside the lambda. Its destruction writes the closing brace and
    // completes the file, so the text may be read only afterwards. The capture keeps the "Writing"
    // line off the console.
    captureStdout([&] {
        Visualizer3 view(path.string(), nullptr, true);
        fn(view);
    });
    return readTextFile(path);
}

Point3 colored(double x, double y, double z, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    Point3 p(x, y, z);
    p.setColor(r, g, b, a);
    return p;
}

// A small reader of the OOGL subset the writer uses: LIST { objects }, an object being
// { [appearance {...}] (VECT | OFF | COFF | object) }. It checks every count against the data.
class OoglReader
{
public:
    // Splits the text into words and braces, each with its line number. The parser itself works on
    // tokens, but it needs the lines to find where a face of an OFF object ends.
    explicit OoglReader(const std::string& text)
    {
        std::istringstream is(text);
        std::string line;
        int lineNo(0);
        while (std::getline(is, line)) {
            ++lineNo;
            std::string word;
            // getline drops the line break, so the added blank ends the last word of a line.
            for (char c : line + " ") {
                if (c == '{' || c == '}' || std::isspace(static_cast<unsigned char>(c))) {
                    if (!word.empty()) vTok.push_back({word, lineNo});
                    word.clear();
                    // A brace is a token of its own even without blanks around it:
                    // "appearance{linewidth 10}" becomes appearance, {, linewidth, 10 and }.
                    if (c == '{' || c == '}') vTok.push_back({std::string(1, c), lineNo});
                } else {
                    word += c;
                }
            }
        }
    }
    // Counts of VECT, OFF and COFF objects; throws on anything malformed.
    void parse(int& numVect, int& numOff, int& numCoff)
    {
        // The counts are only added to, so the caller has to start them at zero. A reader can
        // parse once, because the position is not set back.
        expect("LIST");
        expect("{");
        while (peek() != "}") object(numVect, numOff, numCoff);
        expect("}");
        if (pos != vTok.size()) fail("text after the LIST");
    }

private:
    struct Tok
    {
        std::string s;
        int line;
    };
    // The position in the message is that of the next unread token, which is one past the culprit
    // when that was already consumed.
    [[noreturn]] void fail(const std::string& why)
    {
        throw std::runtime_error(why + " at token " + std::to_string(pos));
    }
    // Looks ahead without consuming. The reference stays valid because the token list no longer
    // changes after construction.
    const std::string& peek()
    {
        if (pos >= vTok.size()) fail("unexpected end");
        return vTok[pos].s;
    }
    std::string next()
    {
        // Called for its end check, before the position moves on.
        peek();
        return vTok[pos++].s;
    }
    void expect(const std::string& s)
    {
        if (next() != s) fail("expected " + s);
    }
    long integer()
    {
        const std::string s(next());
        char* pEnd(nullptr);
        const long v(std::strtol(s.c_str(), &pEnd, 10));
        // strtol stops at the first character it cannot use. Anything left over, as in "1.5",
        // means that the token is not an integer.
        if (*pEnd != '\0') fail("not an integer: " + s);
        return v;
    }
    // Checks the form only; the value is dropped.
    void real()
    {
        const std::string s(next());
        char* pEnd(nullptr);
        std::strtod(s.c_str(), &pEnd);
        if (*pEnd != '\0') fail("not a number: " + s);
    }
    // Calls itself for an object wrapped in another, as the writer does when it sets an appearance
    // around a VECT. Only the innermost geometry is counted, not the wrapper.
    void object(int& numVect, int& numOff, int& numCoff)
    {
        expect("{");
        if (peek() == "appearance") {
            next();
            expect("{");
            // Skips the block by brace depth, starting at 1 for the brace just read. A nested
            // "material { ... }" raises it to 2 and back, and the block ends at 0.
            for (int depth = 1; depth > 0;) {
                const std::string s(next());
                depth += s == "{" ? 1 : s == "}" ? -1 : 0;
            }
        }
        if (peek() == "{") {
            object(numVect, numOff, numCoff);
        } else if (peek() == "VECT") {
            next();
            vect();
            ++numVect;
        } else if (peek() == "OFF" || peek() == "COFF") {
            // next() both consumes the keyword and tells the two kinds apart.
            const bool bColor(next() == "COFF");
            off(bColor);
            // The conditional yields one of the two counters itself, not a copy, so the increment
            // reaches the caller.
            ++(bColor ? numCoff : numOff);
        } else {
            fail("unknown object " + peek());
        }
        expect("}");
    }
    void vect()
    {
        // The three are initialised from left to right, matching the file's order: polylines,
        // vertices, colours.
        const long np(integer()), nv(integer()), nc(integer());
        long sumV(0), sumC(0);
        for (long i = 0; i < np; ++i) sumV += integer();
        for (long i = 0; i < np; ++i) sumC += integer();
        // The header totals must equal the sums of the lists per polyline. For "2 4 1", the lists
        // "2 2" and "1 0" add up to 4 and 1.
        if (sumV != nv || sumC != nc) fail("VECT counts do not add up");
        // Three coordinates per vertex and four values per colour, so the example above has 12 + 4
        // = 16 numbers left.
        for (long i = 0; i < 3 * nv + 4 * nc; ++i) real();
    }
    void off(bool bColor)
    {
        const long nv(integer()), nf(integer());
        // The third number of the header has to be there, but nothing is checked against it.
        integer();
        // A COFF vertex carries four colour values after its three coordinates.
        for (long i = 0; i < nv * (bColor ? 7 : 3); ++i) real();
        for (long f = 0; f < nf; ++f) {
            // Taken before the face is read, because only the line break separates its optional
            // colour from the next face.
            const int line(vTok[pos].line);
            const long k(integer());
            for (long j = 0; j < k; ++j)
                if (integer() >= nv) fail("face index past the vertices");
            int numColor(0);
            // Whatever remains on the line is the face colour. In "3 0 1 2 0 1 0 0.5" the count
            // and three indices leave four values; a COFF face leaves none.
            while (pos < vTok.size() && vTok[pos].line == line) {
                real();
                ++numColor;
            }
            if (numColor != 0 && numColor != 4) fail("face colour of " + std::to_string(numColor) + " values");
        }
    }

    std::vector<Tok> vTok;
    size_t pos = 0;
};

} // namespace

TEST(Geomview, PointCloudFileHoldsOneRedPointObject)
{
    const fs::path path(testDir() / "cloud.list");
    const std::string out(captureStdout([&] {
        // 1.0 / 3.0 pins the output to 15 significant digits. A failing ASSERT here leaves only
        // the lambda, so the checks below still run.
        ASSERT_TRUE(writePoints_auto(path.string(), {Point3(1, 2, 3), Point3(4, 5, 6), Point3(0.1, 1.0 / 3.0, -9)}, false));
    }));
    EXPECT_EQ(out, redString("Writing " + path.string(), 0) + "\n");
    // One colour serves the whole object: the first point announces it with 1, the others have 0
    // and inherit it.
    EXPECT_EQ(readTextFile(path), "LIST\n{\n\n{\nappearance{linewidth 10}\nVECT\n3 3 1\n1 1 1 \n1 0 0 \n1 2 3\n4 5 6\n"
                              "0.1 0.333333333333333 -9\n1 0 0 0.5\n}\n}\n");
}

TEST(Geomview, VertexColoursComeFromThePoints)
{
    const fs::path path(testDir() / "vc.list");
    const std::string text(viewText(path, [](Visualizer3& v) {
        // The point without colour is written in opaque grey. The grey and 51 / 255 both print as
        // 0.200000002980232, which is the float 0.2 widened to double.
        v.writePoints({Point3(0, 0, 0), colored(1, 1, 1, 255, 0, 51, 255)}, 5, Visualizer3::VERTEXCOLORS);
    }));
    EXPECT_EQ(text, "LIST\n{\n\n{\nappearance{linewidth 5}\nVECT\n2 2 2\n1 1 \n1 1 \n0 0 0\n1 1 1\n"
                    "0.200000002980232 0.200000002980232 0.200000002980232 1\n1 0 0.200000002980232 1\n}\n}\n");
}

TEST(Geomview, TrianglesAsOffOrCoffWithBackfaceMaterial)
{
    const fs::path dir(testDir());
    const std::vector<Point3> corners{Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0),
                                      colored(1, 1, 0, 255, 255, 255, 255), Point3(0, 1, 0), Point3(1, 0, 0)};
    // With a fixed colour the corner's own colour is ignored: the object is an OFF, and the colour
    // stands at the end of each face line.
    const std::string green(viewText(dir / "g.list", [&](Visualizer3& v) { v.writeTriangles(corners, Visualizer3::CGREEN, false); }));
    EXPECT_EQ(green, "LIST\n{\n\n\n{\nappearance { +edge material { backdiffuse 0 0 0 } lighting {ambient 0 0 1 } }\n"
                     "OFF\n6 2 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 1 0\n1 0 0\n3 0 1 2 0 1 0 0.5\n3 3 4 5 0 1 0 0.5\n}\n}\n");
    const std::string coff(viewText(dir / "c.list", [&](Visualizer3& v) {
        // Without backfaces the material and lighting entries disappear from the appearance, and
        // only +edge remains.
        v.setBackfaces(false);
        v.writeTriangles(corners, Visualizer3::VERTEXCOLORS, false);
    }));
    EXPECT_NE(coff.find("appearance { +edge  }\nCOFF\n6 2 0\n0 0 0 0.200000002980232 0.200000002980232 0.200000002980232 1\n"),
              std::string::npos)
        << coff;
    EXPECT_NE(coff.find("\n1 1 0 1 1 1 1\n"), std::string::npos);
    EXPECT_NE(coff.find("\n3 3 4 5\n}\n"), std::string::npos);
}

TEST(Geomview, SegmentsWithEndPoints)
{
    const fs::path path(testDir() / "s.list");
    const std::string text(viewText(path, [](Visualizer3& v) {
        v.writeSegments({Segment3(Point3(0, 0, 0), Point3(1, 0, 0)), Segment3(Point3(1, 0, 0), Point3(1, 1, 0))},
                        Visualizer3::CPURPLE, true);
        // An empty list must add nothing, not even an empty object, so the expected text holds the
        // first call's output alone.
        v.writeSegments({}, Visualizer3::CPURPLE, true);
    }));
    // The end points follow as a second object of four single points. The shared point (1, 0, 0)
    // appears twice, so equal ends are not merged.
    EXPECT_EQ(text, "LIST\n{\n\n{\nappearance{linewidth 2}\n\n{\nVECT\n2 4 1\n2 2 \n1 0 \n0 0 0\n1 0 0\n1 0 0\n1 1 0\n"
                    "0.627 0.125 0.941 0.5\n}\n}\n\n{\nappearance{linewidth 9}\nVECT\n4 4 1\n1 1 1 1 \n1 0 0 0 \n"
                    "0 0 0\n1 0 0\n1 0 0\n1 1 0\n0.627 0.125 0.941 0.5\n}\n}\n");
}

TEST(Geomview, IncompleteTriangleIsNeverReferenced)
{
    const fs::path path(testDir() / "odd.list");
    std::vector<Point3*> vP;
    // Seven corners make two triangles and one leftover, index 6. It is still listed among the
    // vertices, but no face may use it.
    std::vector<Point3> corners{Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1),
                                Point3(1, 0, 1), Point3(0, 1, 1), Point3(5, 5, 5)};
    for (Point3& p : corners) vP.push_back(&p);
    const std::string text(viewText(path, [&](Visualizer3& v) { v.writeTriangles(vP, Visualizer3::CRED, true); }));
    EXPECT_NE(text.find("OFF\n7 2 0\n"), std::string::npos);
    EXPECT_NE(text.find("3 3 4 5 1 0 0 0.5\n}\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("3 6 "), std::string::npos);
    // One unit normal per whole triangle, from its centroid.
    EXPECT_NE(text.find("VECT\n2 4 1\n2 2 \n1 0 \n"), std::string::npos);
    // The first triangle's centroid is (1/3, 1/3, 0), and its normal ends one unit higher.
    EXPECT_NE(text.find("0.333333333333333 0.333333333333333 0\n0.333333333333333 0.333333333333333 1\n"), std::string::npos);
}

TEST(Geomview, EverythingWrittenParsesAsOneList)
{
    const fs::path path(testDir() / "all.list");
    // The fourth corner completes no triangle, and mixing coloured and uncoloured points brings
    // both cases into the same file.
    const std::vector<Point3> corners{colored(0, 0, 0, 1, 2, 3, 4), Point3(1, 0, 0), Point3(0, 1, 0), Point3(2, 2, 2)};
    const std::string text(viewText(path, [&](Visualizer3& v) {
        v.writePoints(corners, 10, Visualizer3::CRED);
        v.writePoint(corners[0], 3, Visualizer3::VERTEXCOLORS);
        v.writeTriangles(corners, Visualizer3::VERTEXCOLORS, true);
        v.setBackfaces(false);
        v.writeTriangles(corners, Visualizer3::getColor(18), false);
        v.writeSegments({Segment3(corners[0], corners[1])}, Visualizer3::CPALEGREEN, true);
        v.writeSegments({Segment3(corners[0], corners[1])}, Visualizer3::VERTEXCOLORS, false);
        v.writePoints({}, 1, Visualizer3::CRED);
    }));
    int numVect(0), numOff(0), numCoff(0);
    OoglReader reader(text);
    ASSERT_NO_THROW(reader.parse(numVect, numOff, numCoff)) << text;
    EXPECT_EQ(numVect, 6);  // points, point, normals, segments with their end points, coloured segments
    // The triangles in a fixed colour give the OFF, those with vertex colours the COFF.
    EXPECT_EQ(numOff, 1);
    EXPECT_EQ(numCoff, 1);
}

TEST(Geomview, EmptyPointListWritesNothing)
{
    const fs::path path(testDir() / "e.list");
    std::string out;
    captureStdout([&] {
        Visualizer3 view(path.string(), nullptr, true);
        // The inner capture holds only what writePoints prints; the line from opening the file
        // goes to the outer one.
        out = captureStdout([&] { view.writePoints({}, 10, Visualizer3::CRED); });
    });
    EXPECT_EQ(out, "Visualizer3::writePoints: no points\n");
    EXPECT_EQ(readTextFile(path), "LIST\n{\n}\n");
}

TEST(Geomview, UnwritableOrUnauthorizedViews)
{
    const fs::path dir(testDir());
    // The directory "no" does not exist, so opening fails with ENOENT, whose text the expected
    // message contains.
    const std::string bad((dir / "no" / "x.list").string());
    std::string out(captureStdout([&] {
        Visualizer3 view(bad, nullptr, true);
        EXPECT_FALSE(view.isValid());
        // Writing to an invalid view is silently ignored: the exact comparison below leaves room
        // for the opening messages only.
        view.writePoints({Point3(1, 2, 3)}, 10, Visualizer3::CRED);
        EXPECT_FALSE(view.closeFile());
    }));
    EXPECT_EQ(out, redString("Writing " + bad, 0) + "\n\n" +
                       yellowString("      [QORVEL Message] Visualizer3::openFile(), WARNING: " + bad +
                                        " not writeable: " + std::strerror(ENOENT), 0) +
                       "\n\n");

    const fs::path denied(dir / "denied.list");
    // The last argument denies the write. The check comes before the file is opened, so nothing is
    // left on disk.
    out = bugOutput([&] { Visualizer3 view(denied.string(), nullptr, false); });
    EXPECT_EQ(out.rfind("Unauthorized write of " + denied.string() + "\n", 0), 0u) << out;
    EXPECT_NE(out.find(failedCondition("bAuthorized")), std::string::npos);
    EXPECT_FALSE(fs::exists(denied));
}

TEST(Geomview, ColourCycleSkipsDarkAndPaleColours)
{
    EXPECT_EQ(Visualizer3::getColor(18), "0.49\t0.99 0.00 0.5");
    // There are 27 colours, and the index wraps round.
    EXPECT_EQ(Visualizer3::getColor(27), Visualizer3::getColor(0));
    const std::vector<std::string> first{Visualizer3::CLIGHTBLUE, Visualizer3::CDARKBLUE, Visualizer3::CYELLOW,
                                         Visualizer3::CPINK, Visualizer3::CLIGHTBROWN};
    // The position in the cycle outlives the single call, so this test needs a cycle that nothing
    // has advanced before.
    for (const std::string& c : first) EXPECT_EQ(Visualizer3::getNextColor(), c);
    // The rest of the cycle: 27 colours less the four skipped, then it starts again.
    for (int i = 5; i < 23; ++i) {
        // Together with the five above, these 18 calls make up one round of 23 colours; the call
        // after the loop begins the next.
        const std::string c(Visualizer3::getNextColor());
        EXPECT_NE(c, Visualizer3::CBLACK);
        EXPECT_NE(c, Visualizer3::CPURPLE);
        EXPECT_NE(c, Visualizer3::CLIGHTGRAY);
        EXPECT_NE(c, Visualizer3::CWHITE);
    }
    EXPECT_EQ(Visualizer3::getNextColor(), Visualizer3::CLIGHTBLUE);
}
