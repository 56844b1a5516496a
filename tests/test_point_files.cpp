// XYZ text and binary point files, the extension dispatchers and file types.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "helpers/capture.h"
#include "helpers/files.h"
#include "qorvel_api.h"
#include "qorvel_api_io.h"

using namespace VELTH_QORVEL;
using qorvel_test::captureStderr;
using qorvel_test::captureStdout;
using qorvel_test::makeTestDir;
using qorvel_test::putBytes;
using qorvel_test::readFile;
using qorvel_test::readTextFile;
using qorvel_test::writeFile;
namespace fs = std::filesystem;

namespace
{

fs::path testDir()
{
    return makeTestDir("point_files_tmp");
}

// Builds the byte image of a point file: a 4-byte kind, an 8-byte count, then the coordinates as
// doubles. The count is passed separately and never checked against coords, so a test can announce
// more points than it stores. For example, binFile(20, 2, {1, 2, 3, 4}) gives 12 + 4 * 8 = 44
// bytes.
std::string binFile(int32_t kind, uint64_t count, const std::vector<double>& coords)
{
    std::string s;
    putBytes(s, kind);
    putBytes(s, count);
    for (double c : coords) putBytes(s, c);
    return s;
}

// Coordinates are compared exactly, with no tolerance, so a reader that loses even the last bit
// fails. Of the color only its presence is checked, not its values. 0.0 and -0.0 count as equal
// here.
void expectSamePoints(const std::vector<Point3>& actual, const std::vector<Point3>& expected)
{
    // Stops before the loop indexes expected beyond its end. ASSERT_EQ leaves only this helper;
    // the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].x(), expected[i].x()) << i;
        EXPECT_EQ(actual[i].y(), expected[i].y()) << i;
        EXPECT_EQ(actual[i].z(), expected[i].z()) << i;
        EXPECT_EQ(actual[i].hasColor(), expected[i].hasColor()) << i;
    }
}

// Put into a vector before a read to show what the reader does with existing content: it stays in
// front when points are appended, vanishes when they are replaced, and is all that remains after a
// failed read.
const Point3 SENTINEL(-7.0, -8.0, -9.0);

} // namespace

// The accepted forms are all lower case, all upper case and a leading capital: xyz, XYZ and Xyz
// pass, xYz does not. Only the text after the last dot of the file name counts, so a.ply.gz and
// dir.xyz/file are unknown, while a bare .ply is enough.
TEST(FileType, ChosenByTheExactFormsOfTheExtension)
{
    const struct
    {
        const char* path;
        FileType type;
    } cases[] = {
        {"cloud.xyz", FT_XYZ},  {"CLOUD.XYZ", FT_XYZ},   {"Cloud.Xyz", FT_XYZ},    {"cloud.xYz", FT_UNKNOWN},
        {"scan.txt", FT_XYZ},   {"scan.ASC", FT_XYZ},    {"scan.Asc", FT_XYZ},     {"mesh.list", FT_LIST},
        {"mesh.LIST", FT_LIST}, {"mesh.List", FT_LIST},  {"mesh.lisT", FT_UNKNOWN}, {"", FT_UNKNOWN},
        {"ab", FT_UNKNOWN},     {"abcd", FT_UNKNOWN},    {".ply", FT_PLY},         {"a.Stl", FT_STL},
        {"a.BIN", FT_BIN},      {"a.ply.gz", FT_UNKNOWN}, {"dir.xyz/file", FT_UNKNOWN}, {"list", FT_UNKNOWN},
    };
    // The brackets keep the empty path visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(getFileType(c.path), c.type) << "[" << c.path << "]";
}

// A line yields a point if it starts with three numbers separated by blanks or tabs; whatever
// follows is ignored, so "1 2 3abc" gives (1, 2, 3). Commas do not separate. A skipped line is no
// error: the read succeeds even on an empty file. A value too small for a double, such as 1e-999,
// becomes 0 and the point is kept.
TEST(XyzFile, LinesWithoutThreeLeadingNumbersAreSkipped)
{
    const fs::path dir(testDir());
    const struct
    {
        const char* text;
        std::vector<Point3> points;
    } cases[] = {
        {"x y z\n1 2 3\n", {Point3(1, 2, 3)}},
        {"1 2\n4 5 6\n", {Point3(4, 5, 6)}},
        {"1 2 3 4\n", {Point3(1, 2, 3)}},
        {"1 2 3 255 0 0\n", {Point3(1, 2, 3)}},
        {"1,2,3\n", {}},
        {"1 2 3", {Point3(1, 2, 3)}},
        {"  +1.5\t-2e3 .25\r\n", {Point3(1.5, -2000, 0.25)}},
        {"1 2 3abc\n7 8 9x\n", {Point3(1, 2, 3), Point3(7, 8, 9)}},
        {"1 2 x3\n", {}},
        {"", {}},
        {"\n\n\n", {}},
        {"1e-999 2 3\n", {Point3(0, 2, 3)}},
        // Old Mac files end lines with a lone CR.
        {"1 2 3\r4 5 6\r7 8 9", {Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 9)}},
        {"1 2 3\r\r\n4 5 6\r\n\r7 8 9\r", {Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 9)}},
        {"x y z\r1 2\r4 5 6\n", {Point3(4, 5, 6)}},
    };
    for (const auto& c : cases) {
        const fs::path path(dir / "case.xyz");
        writeFile(path, c.text);
        // The reader has to append, so the expected list below starts with the same sentinel,
        // followed by the points of the case.
        std::vector<Point3> points{SENTINEL};
        std::vector<Point3> expected{SENTINEL};
        expected.insert(expected.end(), c.points.begin(), c.points.end());
        EXPECT_TRUE(readPoints_ASCII(path.string().c_str(), points)) << c.text;
        expectSamePoints(points, expected);
    }
}

// Overflow is treated like a written inf: 1e999 does not fit a double, so its line counts as the
// third dropped point beside the nan and inf lines. The read still succeeds with the one finite
// point.
TEST(XyzFile, NonFinitePointsAreDroppedWithOneWarning)
{
    const fs::path path(testDir() / "nan.xyz");
    writeFile(path, "nan 0 0\n1 inf 1\n1 2 3\n1e999 0 0\n");
    std::vector<Point3> points;
    const std::string out(captureStdout([&] { EXPECT_TRUE(readPoints_ASCII(path.string().c_str(), points)); }));
    expectSamePoints(points, {Point3(1, 2, 3)});
    EXPECT_NE(out.find("WARNING: 3 points with non-finite coordinates dropped from " + path.string()), std::string::npos)
        << out;
    // Searches again from one past the first hit, so a warning per point would be found here.
    // Without any warning npos + 1 wraps to 0 and nothing is found either; that case is caught by
    // the check above.
    EXPECT_EQ(out.find("WARNING", out.find("WARNING") + 1), std::string::npos);
}

// The values sit at the limits of a double: the largest finite one, the smallest subnormal one and
// fractions with no exact binary form. Seventeen significant digits are enough to restore any
// double, so eighteen must give back equal values.
TEST(XyzFile, WritesEighteenDigitsAndReadsBackExactly)
{
    const fs::path path(testDir() / "round.xyz");
    std::vector<Point3> points{Point3(0.1, 1.0, -2.5), Point3(1.0 / 3.0, -1e-300, 1.7976931348623157e308),
                               Point3(4.9406564584124654e-324, 123456789.123456789, -0.0)};
    points[0].setColor(1, 2, 3, 4);
    ASSERT_TRUE(writePoints_ASCII(path.string().c_str(), points));
    const std::string text(readTextFile(path));
    // The first point has a color, yet its line holds just three numbers. 0.1 shows all eighteen
    // digits, while 1 and -2.5 get no trailing zeros. If the newline were missing, npos + 1 would
    // wrap to 0 and the comparison would see an empty string.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "0.100000000000000006 1 -2.5\n");
    std::vector<Point3> back;
    ASSERT_TRUE(readPoints_ASCII(path.string().c_str(), back));
    // The format stores no color, so it is removed from the original before hasColor() is
    // compared.
    points[0].clearColor();
    expectSamePoints(back, points);
}

TEST(BinaryFile, WrittenFileHasKind30CountAndCoordinates)
{
    const fs::path dir(testDir());
    const fs::path empty(dir / "empty.bin");
    ASSERT_TRUE(writePoints_BIN(empty.string().c_str(), {}));
    // An empty list still gives a valid file, consisting of the 12-byte header with count 0.
    EXPECT_EQ(readFile(empty), binFile(30, 0, {}));

    std::vector<Point3> points{Point3(1.0 / 3.0, -2, 3e-200), Point3(4, 5, 6)};
    points[1].setColor(9, 9, 9, 9);
    const fs::path path(dir / "two.bin");
    ASSERT_TRUE(writePoints_BIN(path.string().c_str(), points));
    // Comparing whole files also proves that the color of the second point leaves no bytes behind:
    // 12 + 2 * 24 = 60 bytes in all.
    EXPECT_EQ(readFile(path), binFile(30, 2, {1.0 / 3.0, -2, 3e-200, 4, 5, 6}));
    std::vector<Point3> back{SENTINEL};
    ASSERT_TRUE(readPoints_BIN(path.string().c_str(), back));
    points[1].clearColor();
    // The binary reader appends as well, so the sentinel is expected ahead of the two points.
    points.insert(points.begin(), SENTINEL);
    expectSamePoints(back, points);
}

// Kind 20 stores two doubles per point. The four numbers therefore make two points, (1, 2) and (3,
// 4), and the reader supplies z = 0.
TEST(BinaryFile, Kind20ReadsWithZeroZ)
{
    const fs::path path(testDir() / "flat.bin");
    writeFile(path, binFile(20, 2, {1, 2, 3, 4}));
    EXPECT_EQ(fs::file_size(path), 12u + 16u * 2u);
    std::vector<Point3> points;
    ASSERT_TRUE(readPoints_BIN(path.string().c_str(), points));
    expectSamePoints(points, {Point3(1, 2, 0), Point3(3, 4, 0)});
}

TEST(BinaryFile, NonFinitePointsAreDroppedWithOneWarning)
{
    const fs::path path(testDir() / "nan.bin");
    // The count covers all three stored points, including the two to be dropped, because it has to
    // match the data in the file.
    writeFile(path, binFile(30, 3, {1, 2, 3, std::nan(""), 0, 0, 0, std::numeric_limits<double>::infinity(), 0}));
    std::vector<Point3> points;
    const std::string out(captureStdout([&] { EXPECT_TRUE(readPoints_BIN(path.string().c_str(), points)); }));
    expectSamePoints(points, {Point3(1, 2, 3)});
    EXPECT_NE(out.find("2 points with non-finite coordinates dropped from " + path.string()), std::string::npos) << out;
}

TEST(PointReaders, MalformedOrMissingFilesFailWithMessageAndKeepTheVector)
{
    const fs::path dir(testDir());
    const std::string missing((dir / "missing.xyz").string());
    const std::string missingBin((dir / "missing.bin").string());
    // The announced count is checked against the bytes after the header: short.bin holds 72 / 24 =
    // 3 points, partial.bin 16 / 24 = 0 whole ones. For forged.bin, 2^62 * 24 wraps to 0 in 64
    // bits, so a plain size product would seem to fit. tiny.bin ends within the kind and
    // nocount.bin within the count; their explicit lengths keep the zero bytes that would
    // otherwise end the literal.
    const struct
    {
        const char* name;
        std::string bytes;  // empty name part: the file is not created
        bool (*reader)(const char*, std::vector<Point3>&);
        std::string message;
    } cases[] = {
        {"kind7.bin", binFile(7, 1, {1, 2, 3}), readPoints_BIN, "kind7.bin has wrong filetype 7, expected: 30 or 20"},
        {"short.bin", binFile(30, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9}), readPoints_BIN,
         "short.bin can't be read: it announces 5 points, but holds only 3"},
        {"forged.bin", binFile(30, uint64_t(1) << 62, {1, 2, 3}), readPoints_BIN,
         "forged.bin can't be read: it announces 4611686018427387904 points, but holds only 1"},
        {"tiny.bin", std::string("\x1e\x00", 2), readPoints_BIN, "tiny.bin can't be read"},
        {"nocount.bin", std::string("\x1e\x00\x00\x00\x01\x00", 6), readPoints_BIN, "nocount.bin can't be read"},
        {"partial.bin", binFile(30, 1, {1, 2}), readPoints_BIN, "partial.bin can't be read: it announces 1 points, but holds only 0"},
        // No point line is longer than the reader's 4 MB buffer: it stops there instead of
        // reading on through whatever the file holds.
        {"longline.xyz", "1 2 3\n" + std::string(5 << 20, '7') + "\n4 5 6\n", readPoints_ASCII,
         "longline.xyz, line 2: the line is longer than 4194304 bytes, too long for a point; nothing is read"},
        {"", "", readPoints_BIN, "missing.bin can't be read"},
        {"", "", readPoints_ASCII, "missing.xyz is unreadable"},
        {".", "", readPoints_ASCII, " is unreadable"},
    };
    for (const auto& c : cases) {
        std::string path;
        // An empty name stands for a file that is never created; the reader of the row decides
        // which missing path is used.
        if (std::string(c.name).empty())
            path = c.reader == readPoints_BIN ? missingBin : missing;
        else if (std::string(c.name) == ".")
            path = dir.string();  // a directory opens like an empty file unless it is refused
        else {
            path = (dir / c.name).string();
            writeFile(path, c.bytes);
        }
        std::vector<Point3> points{SENTINEL};
        // Starts as true so that the check below passes only if the reader really returned false.
        bool bOk(true);
        const std::string out(captureStdout([&] { bOk = c.reader(path.c_str(), points); }));
        EXPECT_FALSE(bOk) << path;
        EXPECT_NE(out.find(c.message), std::string::npos) << "expected [" << c.message << "] in [" << out << "]";
        // Nothing may be added on failure, not even points that were read correctly: longline.xyz
        // has a valid first line before the one that is too long.
        expectSamePoints(points, {SENTINEL});
    }
}

TEST(PointWriters, UnwritablePathsFailWithMessageAndTheSystemsReason)
{
    const std::string dir((testDir() / "no" / "such" / "dir").string());
    // Taken from strerror() so that the expected text follows the wording of the platform. ENOENT
    // fits because the parent directories do not exist.
    const std::string reason(std::string(": ") + std::strerror(ENOENT));
    const std::vector<Point3> points{Point3(1, 2, 3)};
    std::string out;
    out = captureStdout([&] { EXPECT_FALSE(writePoints_ASCII((dir + "/a.xyz").c_str(), points)); });
    EXPECT_EQ(out, dir + "/a.xyz can't be written" + reason + "\n");
    out = captureStdout([&] { EXPECT_FALSE(writePoints_BIN((dir + "/a.bin").c_str(), points)); });
    EXPECT_EQ(out, dir + "/a.bin can't be written" + reason + "\n");
    // The PLY writer reports on stderr, the other writers here on stdout. The inner capture just
    // keeps stdout out of the test log.
    out = captureStderr([&] { captureStdout([&] { EXPECT_FALSE(writePointsPly(dir + "/a.ply", points, false)); }); });
    EXPECT_EQ(out, "Can't write " + dir + "/a.ply: cannot open the file" + reason + "\n");
    out = captureStdout([&] { EXPECT_FALSE(writePoints_auto(dir + "/a.list", points, false)); });
    EXPECT_NE(out.find(dir + "/a.list not writeable" + reason), std::string::npos) << out;
#if defined(__linux__)
    // A full device: the open succeeds, the writing does not.
    if (fs::exists("/dev/full"))
        captureStdout([&] { EXPECT_FALSE(writePoints_ASCII("/dev/full", std::vector<Point3>(100000, Point3(1, 2, 3)))); });
#endif
}

TEST(PointDispatch, ReadChoosesByExtensionAndOnlyPlyReplaces)
{
    const fs::path dir(testDir());
    writeFile(dir / "a.xyz", "1 2 3\n");
    writeFile(dir / "a.BIN", binFile(30, 1, {4, 5, 6}));
    writeFile(dir / "a.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                             "property float z\nend_header\n7 8 9\n");
    std::vector<Point3> points{SENTINEL};
    ASSERT_TRUE(readPoints_auto((dir / "a.xyz").string(), points));
    ASSERT_TRUE(readPoints_auto((dir / "a.BIN").string(), points));
    // Both reads went into the same vector: text and binary points are appended in call order
    // behind the sentinel. The PLY read below discards all three.
    expectSamePoints(points, {SENTINEL, Point3(1, 2, 3), Point3(4, 5, 6)});
    ASSERT_TRUE(readPoints_auto((dir / "a.ply").string(), points));
    expectSamePoints(points, {Point3(7, 8, 9)});

    // STL is a known file type but not one for points. The file does not exist either, yet the
    // message is about the extension, and the vector keeps its content.
    const std::string stl((dir / "missing.stl").string());
    std::string out;
    const std::string err(captureStderr([&] { out = captureStdout([&] { EXPECT_FALSE(readPoints_auto(stl, points)); }); }));
    EXPECT_EQ(err, "Filename extension of [" + stl + "] is not valid, expected *.ply, *.xyz or *.bin\n");
    EXPECT_EQ(out, "");
    expectSamePoints(points, {Point3(7, 8, 9)});
}

TEST(PointDispatch, WriteChoosesByExtensionAndRefusesOthersWithoutWritingAnything)
{
    const fs::path dir(testDir());
    std::vector<Point3> points{Point3(1, 2, 3), Point3(4, 5, 6)};
    ASSERT_TRUE(writePoints_auto((dir / "p.XYZ").string(), points, false));
    EXPECT_EQ(readTextFile(dir / "p.XYZ"), "1 2 3\n4 5 6\n");
    ASSERT_TRUE(writePoints_auto((dir / "p.bin").string(), points, false));
    EXPECT_EQ(fs::file_size(dir / "p.bin"), 12u + 24u * 2u);
    // The last argument selects ASCII PLY. An ASSERT inside a lambda leaves only the lambda, so
    // the test goes on to the content check even if the write fails.
    captureStdout([&] { ASSERT_TRUE(writePoints_auto((dir / "p.Ply").string(), points, true)); });
    // rfind() with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(readTextFile(dir / "p.Ply").rfind("ply\nformat ascii 1.0\n", 0), 0u);
    captureStdout([&] { ASSERT_TRUE(writePoints_auto((dir / "p.list").string(), points, false)); });
    EXPECT_EQ(readTextFile(dir / "p.list").rfind("LIST\n{\n", 0), 0u);

    // No file appears under another name, in the working directory or beside the named one.
    const qorvel_test::WorkingDir cwd(dir);
    for (const std::string name : {"mesh.stl", "cloud.pLy", "cloud", "cloud.obj"}) {
        SCOPED_TRACE(name);
        std::string err, out;
        // The names are relative and the working directory is now dir, so a file created under any
        // name, such as one with an added extension, would change this count of entries.
        const auto before(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
        out = captureStdout([&] { err = captureStderr([&] { EXPECT_FALSE(writePoints_auto(name, points, false)); }); });
        EXPECT_EQ(err, "Filename [" + name + "] is not valid, expected *.ply, *.xyz, *.bin or *.list; nothing written\n");
        EXPECT_EQ(out, "");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), before);
    }
}

TEST(PointDispatch, RoundTripsThroughEveryPointFormat)
{
    const fs::path dir(testDir());
    // Values that six significant digits and float precision both keep exactly, so that the
    // ASCII PLY path compares exactly too.
    std::vector<Point3> plain{Point3(0.5, -1.25, 1024), Point3(3, 0, -0.0078125)};
    std::vector<Point3> colored(plain);
    colored[0].setColor(255, 0, 17, 200);
    colored[1].setColor(1, 2, 3, 4);
    const struct
    {
        const char* name;
        bool ascii;
        // Whether the format stores color; .xyz and .bin return colored points without it.
        bool keepsColor;
    } cases[] = {{"r.xyz", false, false}, {"r.bin", false, false}, {"r_ascii.ply", true, true}, {"r_bin.ply", false, true}};
    for (const auto& c : cases) {
        for (const std::vector<Point3>* pIn : {&plain, &colored}) {
            const std::string path((dir / c.name).string());
            // Starts empty, so it makes no difference that PLY replaces the content while the
            // other formats append.
            std::vector<Point3> back;
            captureStdout([&] {
                ASSERT_TRUE(writePoints_auto(path, *pIn, c.ascii));
                ASSERT_TRUE(readPoints_auto(path, back));
            });
            ASSERT_EQ(back.size(), pIn->size()) << c.name;
            for (size_t i = 0; i < back.size(); ++i) {
                // This must also hold for colored points read back from .xyz or .bin without their
                // color, so it relies on == leaving color out. Color is checked separately below.
                EXPECT_EQ(back[i], (*pIn)[i]) << c.name;
                const bool bColor(c.keepsColor && (*pIn)[i].hasColor());
                EXPECT_EQ(back[i].hasColor(), bColor) << c.name;
                if (bColor) {
                    EXPECT_EQ(back[i].r(), (*pIn)[i].r());
                    EXPECT_EQ(back[i].g(), (*pIn)[i].g());
                    EXPECT_EQ(back[i].b(), (*pIn)[i].b());
                    EXPECT_EQ(back[i].a(), (*pIn)[i].a());
                }
            }
        }
    }
}
