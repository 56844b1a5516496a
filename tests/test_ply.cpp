// PLY files: the PLY layer (every format, type and list form, skipping what is not asked for),
// the library's reader and writers, colour scaling and the failures of malformed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <sstream>

#include "PLY.h"
#include "PlyFile.h"
#include "QorvelBugException.h"
#include "helpers/capture.h"
#include "helpers/files.h"
#include "helpers/sphere.h"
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

// The tests share one directory name and reuse file names, so a test writes its file before it
// reads it. The case of a file that cannot be opened relies on nothing here ever being written as
// missing.ply.
fs::path testDir()
{
    return makeTestDir("ply_tmp");
}

enum Fmt { ASCII, BLE, BBE };
const Fmt ALL_FORMATS[] = {ASCII, BLE, BBE};
// Gives the exact word that the format line of the header needs. The same word labels failures in
// the loops over ALL_FORMATS.
const char* fmtName(Fmt f)
{
    return f == ASCII ? "ascii" : f == BLE ? "binary_little_endian" : "binary_big_endian";
}

// A property; a list when countType is set.
struct Prop
{
    std::string type;
    std::string name;
    std::string countType;
};
// Rows hold one value per scalar and, for a list, its length followed by its items.
struct Elem
{
    std::string name;
    std::vector<Prop> props;
    // The values follow the order of props. With a scalar fov and a list params, the row {0.5, 2,
    // 7, 8} is fov 0.5 and a list of the two items 7 and 8. The number of rows is the count that
    // makeHeader announces.
    std::vector<std::vector<double>> rows;
};

// Appends one value to s in the named type, taking both spellings of a type (uchar and uint8).
// Binary output narrows v to that type, so v must fit; ASCII prints a whole number without
// narrowing it, and so could hold a value that is out of range for its type.
void encode(std::string& s, const std::string& type, double v, Fmt f)
{
    if (f == ASCII) {
        std::ostringstream oss;
        // 17 significant digits are enough for a double to survive the trip through text
        // unchanged, which lets the tests compare ASCII results exactly.
        if (type == "float" || type == "float32" || type == "double" || type == "float64")
            oss << std::setprecision(17) << v;
        else
            oss << static_cast<long long>(v);
        // The separator also follows the last value, so ASCII rows end with a space before the
        // newline that makeBody adds.
        s += oss.str() + " ";
        return;
    }
    // Selects the byte order for the whole chain below. Its last branch has no test of the name:
    // double, float64 and any unlisted name are written as eight bytes.
    const bool bBig(f == BBE);
    if (type == "char" || type == "int8") putBytes(s, static_cast<int8_t>(v), bBig);
    else if (type == "uchar" || type == "uint8") putBytes(s, static_cast<uint8_t>(v), bBig);
    else if (type == "short" || type == "int16") putBytes(s, static_cast<int16_t>(v), bBig);
    else if (type == "ushort" || type == "uint16") putBytes(s, static_cast<uint16_t>(v), bBig);
    else if (type == "int" || type == "int32") putBytes(s, static_cast<int32_t>(v), bBig);
    else if (type == "uint" || type == "uint32") putBytes(s, static_cast<uint32_t>(v), bBig);
    else if (type == "float" || type == "float32") putBytes(s, static_cast<float>(v), bBig);
    else putBytes(s, v, bBig);
}

// Declares the elements and properties in the order in which makeBody writes their values. Both
// must be given the same elems, or the header no longer describes the body.
std::string makeHeader(Fmt f, const std::vector<Elem>& elems)
{
    // The comment line is part of each generated file, so reading any of them also exercises the
    // skipping of comments.
    std::string s("ply\nformat " + std::string(fmtName(f)) + " 1.0\ncomment made by a test\n");
    for (const Elem& e : elems) {
        s += "element " + e.name + " " + std::to_string(e.rows.size()) + "\n";
        for (const Prop& p : e.props)
            s += p.countType.empty() ? "property " + p.type + " " + p.name + "\n"
                                     : "property list " + p.countType + " " + p.type + " " + p.name + "\n";
    }
    return s + "end_header\n";
}

// Walks each row with one cursor, k, that moves by one for a scalar and by one plus the list
// length for a list. A row too short for its properties makes at() throw instead of giving a
// broken file; surplus values at the end of a row are ignored.
std::string makeBody(Fmt f, const std::vector<Elem>& elems)
{
    std::string s;
    for (const Elem& e : elems)
        for (const std::vector<double>& row : e.rows) {
            size_t k(0);
            for (const Prop& p : e.props) {
                if (p.countType.empty()) {
                    encode(s, p.type, row.at(k++), f);
                    continue;
                }
                // A negative length counts as no items here, yet it is still written as it stands:
                // the row {-3} gives a count of -3 and nothing after it, which is how the case
                // negcount.ply is built. The length is taken before k moves, because the next
                // statement steps past it.
                const size_t n(row.at(k) > 0 ? static_cast<size_t>(row.at(k)) : 0);
                encode(s, p.countType, row.at(k++), f);
                for (size_t j = 0; j < n; ++j) encode(s, p.type, row.at(k++), f);
            }
            // Binary rows follow each other without a separator, since a newline byte would be
            // read as data.
            if (f == ASCII) s += "\n";
        }
    return s;
}

std::string makePly(Fmt f, const std::vector<Elem>& elems)
{
    return makeHeader(f, elems) + makeBody(f, elems);
}

Elem vertices(const std::string& type, const std::vector<std::vector<double>>& rows)
{
    return Elem{"vertex", {{type, "x", ""}, {type, "y", ""}, {type, "z", ""}}, rows};
}

// Two triangles over four vertices.
Elem faces(const std::string& countType, const std::string& indexType)
{
    // The leading 3 of a row is the list length, so the triangles are 0-1-2 and 2-1-3, sharing the
    // edge between vertices 1 and 2. The indices assume at least four vertices, as in QUAD.
    return Elem{"face", {{indexType, "vertex_indices", countType}}, {{3, 0, 1, 2}, {3, 2, 1, 3}}};
}

// All coordinates are exact in a float as well as in a double, so they can be compared with ==
// after passing through either type.
const std::vector<std::vector<double>> QUAD{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5}};

// Compares exactly, without a tolerance, so the expected values must be representable in the type
// stored in the file.
void expectCoords(const std::vector<Point3>& actual, const std::vector<std::vector<double>>& expected)
{
    // Guards the indexing of expected below. A fatal failure here leaves this helper but not the
    // test that called it.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], Point3(expected[i][0], expected[i][1], expected[i][2])) << i;
}

struct Rgba
{
    int r, g, b, a;
};
// Requires a colour on all points as well as the right channels, so an uncoloured point fails even
// if 0 was expected. Callers remove uncoloured entries first.
void expectColors(const std::vector<Point3>& points, const std::vector<Rgba>& expected)
{
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_TRUE(points[i].hasColor()) << i;
        EXPECT_EQ(points[i].r(), expected[i].r) << i;
        EXPECT_EQ(points[i].g(), expected[i].g) << i;
        EXPECT_EQ(points[i].b(), expected[i].b) << i;
        EXPECT_EQ(points[i].a(), expected[i].a) << i;
    }
}

// Runs readPly with stdout captured and hands the captured text to pOut if it is given, replacing
// what the string held. Output to stderr is not captured.
bool readQuietly(const fs::path& path, bool pointsOnly, std::vector<Point3>& points, std::string* pOut = nullptr)
{
    bool bOk(false);
    const std::string out(captureStdout([&] { bOk = readPly(path.string().c_str(), pointsOnly, points); }));
    if (pOut) *pOut = out;
    return bOk;
}

// Put into a vector before a read to show what the read does with existing content: points replace
// it, face corners are appended after it, and a failed read leaves it alone.
const Point3 SENTINEL(-7.0, -8.0, -9.0);

} // namespace

TEST(PlyLayer, EveryNumericTypeReadsInEveryFormat)
{
    const fs::path dir(testDir());
    const char* types[] = {"char", "int8", "uchar", "uint8", "short", "int16", "ushort", "uint16",
                           "int", "int32", "uint", "uint32", "float", "float32", "double", "float64"};
    for (const char* type : types) {
        // Of the names above, those starting with 'u' are exactly the unsigned ones.
        const bool bSigned(type[0] != 'u');
        // 127 is the largest int8, and -100 is used for signed types alone, so the same rows fit
        // all the types and can be compared without conversion. The negative value shows that the
        // sign survives.
        const std::vector<std::vector<double>> rows{{1, 2, 3}, {0, 127, bSigned ? -100.0 : 100.0}};
        for (Fmt f : ALL_FORMATS) {
            const fs::path path(dir / "t.ply");
            writeFile(path, makePly(f, {vertices(type, rows)}));
            std::vector<Point3> points;
            ASSERT_TRUE(readQuietly(path, true, points)) << type << " " << fmtName(f);
            expectCoords(points, rows);
        }
    }
}

TEST(PlyLayer, ElementsAndPropertiesNotAskedForAreSkipped)
{
    const fs::path dir(testDir());
    // Stands before the vertices and has rows of different sizes: in binary the first takes 8 + 4
    // + 2 * 4 = 20 bytes and the second 8 + 4 = 12. A reader that skipped a fixed size per row
    // would start the vertices at the wrong byte.
    const Elem camera{"camera", {{"double", "fov", ""}, {"int", "params", "uint"}}, {{0.5, 2, 7, 8}, {1.5, 0, }}};
    // Unwanted values lie before, between and after the coordinates, and the list tags varies in
    // length. In the first row nx is 9, x is 0, tags holds the single item 5, y and z are 0 and
    // quality is 1; taking the 5 for y would show at once.
    const Elem vtx{"vertex",
                   {{"double", "nx", ""}, {"float", "x", ""}, {"short", "tags", "uchar"}, {"float", "y", ""},
                    {"float", "z", ""}, {"uchar", "quality", ""}},
                   {{9, 0, 1, 5, 0, 0, 1}, {9, 1, 0, 0, 0, 2}, {9, 0, 2, 6, 7, 1, 0, 3}, {9, 1, 0, 1, 0.5, 4}}};
    // The scalar after the list has to be skipped to reach the second face.
    const Elem face{"face", {{"uint", "vertex_indices", "uchar"}, {"float", "area", ""}},
                    {{3, 0, 1, 2, 0.5}, {3, 2, 1, 3, 0.25}}};
    // Follows all the data that is asked for, so its presence must not make the read fail.
    const Elem edge{"edge", {{"int", "vertex1", ""}, {"int", "vertex2", ""}}, {{0, 1}, {1, 2}}};
    for (Fmt f : ALL_FORMATS) {
        const fs::path path(dir / "skip.ply");
        writeFile(path, makePly(f, {camera, vtx, face, edge}));
        std::vector<Point3> points;
        ASSERT_TRUE(readQuietly(path, true, points)) << fmtName(f);
        expectCoords(points, QUAD);
        // Two faces of three corners give six points, looked up by index, so the shared vertices 1
        // and 2 appear twice.
        std::vector<Point3> corners;
        ASSERT_TRUE(readQuietly(path, false, corners)) << fmtName(f);
        expectCoords(corners, {QUAD[0], QUAD[1], QUAD[2], QUAD[2], QUAD[1], QUAD[3]});
    }
}

TEST(PlyLayer, FaceListsOfAnyCountAndIndexType)
{
    const fs::path dir(testDir());
    // Mixes signed and unsigned types of different widths. The indices go no higher than 3 and the
    // lengths are 3, so they fit even in a char.
    const struct
    {
        const char* countType;
        const char* indexType;
    } cases[] = {{"uchar", "uint"}, {"uchar", "int"}, {"int", "int"}, {"ushort", "ushort"},
                 {"uint", "uchar"}, {"char", "short"}, {"uint8", "int32"}, {"short", "char"}};
    for (const auto& c : cases)
        for (Fmt f : ALL_FORMATS) {
            const fs::path path(dir / "faces.ply");
            writeFile(path, makePly(f, {vertices("float", QUAD), faces(c.countType, c.indexType)}));
            // The expected list starts with this entry because reading faces appends.
            std::vector<Point3> corners{SENTINEL};
            ASSERT_TRUE(readQuietly(path, false, corners)) << c.countType << " " << c.indexType << " " << fmtName(f);
            expectCoords(corners, {{-7, -8, -9}, QUAD[0], QUAD[1], QUAD[2], QUAD[2], QUAD[1], QUAD[3]});
            // Starts at 1 to pass over the sentinel. The vertices have no colour properties, so
            // their corners must not gain a colour.
            for (size_t i = 1; i < corners.size(); ++i) EXPECT_FALSE(corners[i].hasColor());
        }
}

TEST(PlyLayer, RequestsOfMixedTypesArriveAsDoubles)
{
    std::istringstream is(makePly(BLE, {Elem{"vertex", {{"float", "x", ""}, {"double", "y", ""}, {"int", "z", ""}},
                                             {{0.5, 1.0 / 3.0, -4}}}}));
    PLY::PlyFile file;
    file.parse_header(is);
    // Requests go between parse_header, which makes the elements known, and read, which fills the
    // returned data. The order z, x, y differs from the file on purpose: the values arrive in the
    // order of the request.
    const auto pData(file.request_properties_from_element("vertex", {"z", "x", "y"}));
    file.read(is);
    ASSERT_EQ(pData->t, PLY::Type::FLOAT64);
    ASSERT_EQ(pData->count, 1u);
    // Three values of 8 bytes make 24, although the row takes 4 + 8 + 4 = 16 bytes in the file:
    // the types differ, so all of them are widened to double.
    ASSERT_EQ(pData->buffer.size(), 3 * sizeof(double));
    double v[3];
    // The buffer holds raw bytes, so they are copied into real doubles instead of being read
    // through a cast pointer.
    std::memcpy(v, pData->buffer.data(), sizeof(v));
    EXPECT_EQ(v[0], -4.0);
    EXPECT_EQ(v[1], 0.5);
    // 1/3 is not exact in binary, so this holds only if y was never narrowed to float on the way.
    EXPECT_EQ(v[2], 1.0 / 3.0);
}

TEST(PlyLayer, ListsWithoutSizeHintKeepTheirLengths)
{
    for (Fmt f : ALL_FORMATS) {
        std::istringstream is(makePly(f, {Elem{"face", {{"int", "vertex_indices", "uchar"}}, {{4, 0, 1, 2, 3}, {0}, {1, 9}}}}));
        PLY::PlyFile file;
        file.parse_header(is);
        // No expected list length is passed, so the lengths have to come back in listLengths for
        // the caller to split the flat buffer.
        const auto pData(file.request_properties_from_element("face", {"vertex_indices"}));
        file.read(is);
        EXPECT_EQ(pData->listLengths, (std::vector<uint32_t>{4, 0, 1})) << fmtName(f);
        // 4 + 0 + 1 items are stored one after the other; an empty list adds a length but no
        // bytes.
        ASSERT_EQ(pData->buffer.size(), 5 * sizeof(int32_t));
    }
}

TEST(PlyLayer, HeaderToleratesCommentsObjInfoAndCrLf)
{
    const std::string text("ply\r\nformat ascii 1.0\r\ncomment  two  spaces\r\nobj_info x\r\nelement vertex 1\r\n"
                           "property float x\r\nproperty float y\r\nproperty float z\r\nend_header\r\n1 2 3\r\n");
    std::istringstream is(text);
    PLY::PlyFile file;
    ASSERT_TRUE(file.parse_header(is));
    EXPECT_FALSE(file.is_binary_file());
    ASSERT_EQ(file.get_comments().size(), 1u);
    // A comment is kept as found after the keyword and one separating space: the second space
    // stays, and so does the carriage return of the CR LF ending. The obj_info line is not counted
    // among the comments.
    EXPECT_EQ(file.get_comments()[0], " two  spaces\r");
    ASSERT_EQ(file.get_elements().size(), 1u);
    EXPECT_EQ(file.get_elements()[0].size, 1u);
    // parse_header has consumed the first stream, so the full read needs a new one over the same
    // text.
    std::istringstream again(text);
    std::vector<Point3> points;
    // An ASSERT inside the lambda leaves the lambda alone, so the size is checked again before
    // points[0] is used.
    captureStdout([&] { ASSERT_TRUE(PLY::readPly(again, "crlf.ply", true, points)); });
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], Point3(1, 2, 3));
}

TEST(PlyLayer, RequestsForMissingOrRepeatedPropertiesThrow)
{
    // The body is not read in this test: a bad request throws as soon as it is made, from what the
    // header declares.
    std::istringstream is(makePly(ASCII, {vertices("float", QUAD), faces("uchar", "int")}));
    PLY::PlyFile file;
    file.parse_header(is);
    EXPECT_THROW(file.request_properties_from_element("edge", {"a"}), std::runtime_error);
    EXPECT_THROW(file.request_properties_from_element("vertex", {"x", "w"}), std::runtime_error);
    // The repeat is within one request here; further down it is spread over two requests for y,
    // the first of which succeeds.
    EXPECT_THROW(file.request_properties_from_element("vertex", {"x", "x"}), std::runtime_error);
    EXPECT_THROW(file.request_properties_from_element("vertex", {}), std::runtime_error);
    file.request_properties_from_element("vertex", {"y"});
    EXPECT_THROW(file.request_properties_from_element("vertex", {"y"}), std::runtime_error);
    // Without a parsed header there are no elements, so even a usual request throws.
    PLY::PlyFile empty;
    EXPECT_THROW(empty.request_properties_from_element("vertex", {"x"}), std::runtime_error);
}

// Channels between 0 and 1 are multiplied by 255 and then truncated: 0.5 gives 127.5 and so 127,
// 0.25 gives 63.75 and so 63, and 0.999 gives 254.745 and so 254. Narrowing to an integer first
// would turn all three into 0.
TEST(PlyReader, FloatColoursAreScaledBeforeTheyAreNarrowed)
{
    const fs::path dir(testDir());
    for (const char* type : {"float", "double"})
        for (Fmt f : ALL_FORMATS) {
            const Elem vtx{"vertex",
                           {{"float", "x", ""}, {"float", "y", ""}, {"float", "z", ""}, {type, "red", ""},
                            {type, "green", ""}, {type, "blue", ""}, {type, "alpha", ""}},
                           {{0, 0, 0, 1.0, 0.5, 0.0, 1.0}, {1, 0, 0, 0.25, 0.75, 0.999, 0.5}}};
            const fs::path path(dir / "fc.ply");
            writeFile(path, makePly(f, {vtx}));
            std::vector<Point3> points;
            ASSERT_TRUE(readQuietly(path, true, points));
            expectColors(points, {{255, 127, 0, 255}, {63, 191, 254, 127}});
        }
}

TEST(PlyReader, ColourRangesAndAlphaSources)
{
    const fs::path dir(testDir());
    // Both the type and the values decide the scaling. Channels of 0 and 1 become 0 and 255 if
    // they are floating-point but stay as they are if they are integers. With a largest value of
    // 65535, 1000 becomes 1000 * 255 / 65535 = 3.89 and so 3. An intensity of 100 beside a largest
    // one of 4000 becomes 6.375 and so alpha 6.
    const struct
    {
        const char* what;
        // Added after x, y and z; each row of colours below gives the values in this same order,
        // and each entry of expected belongs to the row at the same index.
        std::vector<Prop> props;
        std::vector<std::vector<double>> colours;
        std::vector<Rgba> expected;
    } cases[] = {
        {"uchar without alpha keeps values and is opaque",
         {{"uchar", "red", ""}, {"uchar", "green", ""}, {"uchar", "blue", ""}},
         {{10, 20, 30}, {200, 0, 255}},
         {{10, 20, 30, 255}, {200, 0, 255, 255}}},
        {"float without alpha is opaque",
         {{"float", "red", ""}, {"float", "green", ""}, {"float", "blue", ""}},
         {{0.5, 1, 0}, {0, 0, 0.25}},
         {{127, 255, 0, 255}, {0, 0, 63, 255}}},
        {"intensity up to 4000 becomes alpha scaled by 255/4000",
         {{"uchar", "red", ""}, {"uchar", "green", ""}, {"uchar", "blue", ""}, {"float", "scalar_Intensity", ""}},
         {{1, 2, 3, 4000}, {4, 5, 6, 100}},
         {{1, 2, 3, 255}, {4, 5, 6, 6}}},
        {"alpha wins over intensity",
         {{"uchar", "red", ""}, {"uchar", "green", ""}, {"uchar", "blue", ""}, {"float", "scalar_Intensity", ""},
          {"uchar", "alpha", ""}},
         {{1, 2, 3, 4000, 9}, {4, 5, 6, 100, 10}},
         {{1, 2, 3, 9}, {4, 5, 6, 10}}},
        {"16-bit colours are scaled down to 255",
         {{"ushort", "red", ""}, {"ushort", "green", ""}, {"ushort", "blue", ""}},
         {{65535, 0, 32768}, {1000, 2000, 3000}},
         {{255, 0, 127, 255}, {3, 7, 11, 255}}},
        {"int colours at most 255 are unchanged, negative ones 0",
         {{"int", "red", ""}, {"int", "green", ""}, {"int", "blue", ""}, {"int", "alpha", ""}},
         {{255, -3, 7, 255}, {1, 2, 3, 128}},
         {{255, 0, 7, 255}, {1, 2, 3, 128}}},
        {"8-bit colours of 0 and 1 stay dark",
         {{"uchar", "red", ""}, {"uchar", "green", ""}, {"uchar", "blue", ""}, {"uchar", "alpha", ""}},
         {{1, 0, 1, 1}, {0, 0, 0, 0}},
         {{1, 0, 1, 1}, {0, 0, 0, 0}}},
        {"integer colours of 0 and 1 stay dark",
         {{"int", "red", ""}, {"int", "green", ""}, {"int", "blue", ""}, {"ushort", "alpha", ""}},
         {{1, 0, 1, 1}, {0, 1, 0, 0}},
         {{1, 0, 1, 1}, {0, 1, 0, 0}}},
        {"floating-point colours of 0 and 1 are multiplied by 255",
         {{"double", "red", ""}, {"double", "green", ""}, {"double", "blue", ""}, {"float", "alpha", ""}},
         {{1, 0, 1, 1}, {0, 0, 0, 0}},
         {{255, 0, 255, 255}, {0, 0, 0, 0}}},
    };
    for (const auto& c : cases)
        for (Fmt f : ALL_FORMATS) {
            Elem vtx{"vertex", {{"float", "x", ""}, {"float", "y", ""}, {"float", "z", ""}}, {}};
            vtx.props.insert(vtx.props.end(), c.props.begin(), c.props.end());
            for (size_t i = 0; i < c.colours.size(); ++i) {
                // The row index serves as x, which keeps the points of a case distinct.
                std::vector<double> row{static_cast<double>(i), 0, 0};
                row.insert(row.end(), c.colours[i].begin(), c.colours[i].end());
                vtx.rows.push_back(row);
            }
            const fs::path path(dir / "c.ply");
            writeFile(path, makePly(f, {vtx}));
            std::vector<Point3> points;
            ASSERT_TRUE(readQuietly(path, true, points)) << c.what;
            // expectColors reports just the index of a point, so the trace is what tells which
            // case failed.
            SCOPED_TRACE(c.what);
            expectColors(points, c.expected);
        }
}

// Red, green and blue share one largest value, while alpha has its own. In the second case 510 is
// the colour maximum, so 255 becomes 127.5 and then 127, and 1 becomes 0.5 and then 0, but alpha 2
// stays. The maximum spans the whole vector: alpha 1000 beside 4000 becomes 63.75 and then 63.
// Values are truncated to whole numbers although they remain floats.
TEST(PlyReader, AdaptTo255ScalesEachRangeByItsLargestValue)
{
    const struct
    {
        std::vector<VtxColor> in;
        std::vector<VtxColor> out;
    } cases[] = {
        {{{0.5f, 1.0f, 0.0f, 0.0f}}, {{127.0f, 255.0f, 0.0f, 0.0f}}},
        {{{510.0f, 255.0f, 1.0f, 2.0f}}, {{255.0f, 127.0f, 0.0f, 2.0f}}},
        {{{200.0f, 3.0f, 1.0f, 1.0f}}, {{200.0f, 3.0f, 1.0f, 255.0f}}},
        {{{2.0f, 3.0f, 4.0f, 5.0f}, {0.0f, 0.0f, 0.0f, 0.0f}}, {{2.0f, 3.0f, 4.0f, 5.0f}, {0.0f, 0.0f, 0.0f, 0.0f}}},
        {{{0.0f, 0.0f, 0.0f, 4000.0f}, {0.0f, 0.0f, 0.0f, 1000.0f}}, {{0.0f, 0.0f, 0.0f, 255.0f}, {0.0f, 0.0f, 0.0f, 63.0f}}},
    };
    for (const auto& c : cases) {
        // adaptTo255 changes its argument in place and the cases are const, so it works on a copy.
        std::vector<VtxColor> v(c.in);
        PLY::adaptTo255(v);
        ASSERT_EQ(v.size(), c.out.size());
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i].r, c.out[i].r);
            EXPECT_EQ(v[i].g, c.out[i].g);
            EXPECT_EQ(v[i].b, c.out[i].b);
            EXPECT_EQ(v[i].a, c.out[i].a);
        }
    }
    // An empty vector has no largest value, and the call throws instead of returning.
    std::vector<VtxColor> empty;
    captureStdout([&] { EXPECT_THROW(PLY::adaptTo255(empty), QorvelBugException); });
}

TEST(PlyReader, PointsReplaceTheVectorAndFacesAppendCornersWithTheirVertexColours)
{
    const fs::path path(testDir() / "mesh.ply");
    Elem vtx{"vertex",
             {{"float", "x", ""}, {"float", "y", ""}, {"float", "z", ""}, {"uchar", "red", ""}, {"uchar", "green", ""},
              {"uchar", "blue", ""}},
             {}};
    // Red is 10, 20, 30 or 40 and so identifies the vertex that a corner took its colour from.
    for (size_t i = 0; i < QUAD.size(); ++i)
        vtx.rows.push_back({QUAD[i][0], QUAD[i][1], QUAD[i][2], 10.0 * (i + 1), 0, 0});
    writeFile(path, makePly(BLE, {vtx, faces("uchar", "uint")}));

    // Two old entries plus four vertices would give six if points were appended; the result must
    // be exactly the four.
    std::vector<Point3> points{SENTINEL, SENTINEL};
    ASSERT_TRUE(readQuietly(path, true, points));
    expectCoords(points, QUAD);
    expectColors(points, {{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {40, 0, 0, 255}});

    std::vector<Point3> corners{SENTINEL};
    std::string out;
    ASSERT_TRUE(readQuietly(path, false, corners, &out));
    // A read that succeeds without dropping anything prints nothing.
    EXPECT_EQ(out, "");
    expectCoords(corners, {{-7, -8, -9}, QUAD[0], QUAD[1], QUAD[2], QUAD[2], QUAD[1], QUAD[3]});
    // The new corners carry colours, but the entry that was there before must not be given one.
    EXPECT_FALSE(corners[0].hasColor());
    // expectColors demands a colour on all points, so the sentinel has to go first.
    corners.erase(corners.begin());
    expectColors(corners,
                 {{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {30, 0, 0, 255}, {20, 0, 0, 255}, {40, 0, 0, 255}});
}

TEST(PlyReader, NonFiniteVerticesAndTheirFacesAreDroppedWithOneWarning)
{
    const fs::path path(testDir() / "nan.ply");
    const double inf(std::numeric_limits<double>::infinity());
    std::vector<std::vector<double>> rows(QUAD);
    // Vertex 3 belongs to the second face alone, so one point is lost in the first read and one
    // triangle in the second, while face 0-1-2 remains whole.
    rows[3][2] = inf;
    writeFile(path, makePly(BLE, {vertices("double", rows), faces("uchar", "int")}));
    std::vector<Point3> points;
    std::string out;
    ASSERT_TRUE(readQuietly(path, true, points, &out));
    expectCoords(points, {QUAD[0], QUAD[1], QUAD[2]});
    EXPECT_NE(out.find("WARNING: 1 points with non-finite coordinates dropped from " + path.string()), std::string::npos);
    std::vector<Point3> corners;
    // out is overwritten by this call, so the search below cannot match the warning of the first
    // read.
    ASSERT_TRUE(readQuietly(path, false, corners, &out));
    expectCoords(corners, {QUAD[0], QUAD[1], QUAD[2]});
    EXPECT_NE(out.find("WARNING: 1 triangles with non-finite coordinates dropped from " + path.string()), std::string::npos);
}

TEST(PlyReader, MalformedFilesFailWithMessageAndKeepTheVector)
{
    const fs::path dir(testDir());
    const std::string vHeader("ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                              "property float z\nend_header\n");
    std::string truncatedFaces(makePly(BLE, {vertices("float", QUAD), faces("uchar", "uint")}));
    // A face takes 1 + 3 * 4 = 13 bytes here. Cutting 6 leaves the first face complete and the
    // second partial, hence "holds 1 of the 2 entries".
    truncatedFaces.resize(truncatedFaces.size() - 6);
    std::string forged(makePly(BLE, {vertices("float", QUAD)}));
    // This is the largest signed 64-bit number, so the count itself can be parsed and the failure
    // must come from comparing it with the size of the body. The count of hugefaces.ply, 2 to the
    // power 64, fits no 64-bit integer and fails already in the header.
    forged.replace(forged.find("vertex 4"), 8, "vertex 9223372036854775807");
    std::string shortBinary(makePly(BLE, {vertices("double", QUAD)}));
    // Four vertices of three doubles are 96 bytes, while five would need 120.
    shortBinary.replace(shortBinary.find("vertex 4"), 8, "vertex 5");

    // A count is checked against the body size as well as against the rows. manypts.ply has 6
    // bytes for two entries and fails that check. asciishort.ply and asciieof.ply use extra spaces
    // and blank lines to have more than 12 bytes, so that they get past it and fail on the rows
    // instead.
    const struct
    {
        const char* name;
        std::string bytes;  // no file for an empty name
        bool pointsOnly;
        // Looked for as a substring, so it may leave out the path or the start of the text.
        std::string message;
        // Picks the stream that is searched: a missing face element is reported on stderr, the
        // other failures on stdout.
        bool onStderr;
    } cases[] = {
        {"", "", true, "missing.ply not read: the file cannot be opened", false},
        {"empty.ply", "", true, "empty.ply not read: not a PLY file", false},
        {"text.ply", "hello\nworld\n", true, "text.ply not read: not a PLY file: the first line is not \"ply\"", false},
        {"longline.ply", "ply\nformat ascii 1.0\ncomment " + std::string(70000, 'c') + "\n", true,
         "longline.ply not read: header line 3 is longer than 65536 bytes", false},
        {"noend.ply", "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\n", true,
         "noend.ply not read: the header has no \"end_header\" line (the file ends after header line 4)", false},
        {"noformat.ply", "ply\nelement vertex 0\nend_header\n", true, "header line 3: \"end_header\" before any \"format\"", false},
        {"badformat.ply", "ply\nformat binary 1.0\nend_header\n", true, "header line 2: unknown format \"binary\"", false},
        {"badtype.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\nend_header\n", true,
         "header line 4: unknown type \"float128\"", false},
        {"floatcount.ply", "ply\nformat ascii 1.0\nelement face 1\nproperty list float int vertex_indices\nend_header\n",
         false, "header line 4: the length of a list must have an integer type", false},
        {"orphan.ply", "ply\nformat ascii 1.0\nproperty float x\nend_header\n", true,
         "header line 3: \"property\" before any \"element\"", false},
        {"badcount.ply", "ply\nformat ascii 1.0\nelement vertex -1\nend_header\n", true,
         "header line 3: expected \"element <name> <count>\"", false},
        {"hugecount.ply",
         "ply\nformat ascii 1.0\nelement vertex 99999999999999999999999999\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n",
         true, "header line 3: the count of element vertex is too large: 99999999999999999999999999", false},
        {"hugefaces.ply",
         "ply\nformat binary_little_endian 1.0\nelement vertex 0\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 18446744073709551616\nproperty list uchar int vertex_indices\nend_header\n",
         false, "header line 7: the count of element face is too large: 18446744073709551616", false},
        {"junk.ply", "ply\nformat ascii 1.0\nelements vertex 1\nend_header\n", true, "header line 3: unexpected \"elements\"", false},
        {"novertex.ply", "ply\nformat ascii 1.0\nelement point 1\nproperty float x\nend_header\n1\n", true,
         "novertex.ply not read: element vertex not found", false},
        {"noz.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n1 2\n", true,
         "noz.ply not read: property z not found in element vertex", false},
        {"noface.ply", vHeader + "1 2 3\n4 5 6\n", false, "tinyply exception: element face not found in ", true},
        {"manypts.ply", vHeader + "1 2 3\n", true, "element vertex announces 2 entries, more than the 6 bytes", false},
        {"forged.ply", forged, true, "element vertex announces 9223372036854775807 entries", false},
        {"short.ply", shortBinary, true, "element vertex announces 5 entries, more than the 96 bytes", false},
        {"truncfaces.ply", truncatedFaces, false, "the body ends early: element face holds 1 of the 2 entries announced", false},
        {"asciishort.ply", vHeader + "1 2 3\n4    5\n", true, "line 9: too few values, z is missing", false},
        {"asciilong.ply", vHeader + "1 2 3 4\n4 5 6\n", true, "line 8: more values than element vertex declares", false},
        {"asciinan.ply", vHeader + "1 abc 3\n4 5 6\n", true, "line 8: \"abc\" is not a valid float for y", false},
        {"asciitail.ply", vHeader + "1 2 3\n4 5 6x\n", true, "line 9: \"6x\" is not a valid float for z", false},
        {"asciieof.ply", vHeader + "1 2 3\n\n\n\n\n\n\n\n\n\n\n\n", true,
         "the body ends early: element vertex holds 1 of the 2 entries announced", false},
        {"uchar.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty uchar x\nproperty uchar y\nproperty uchar z\nend_header\n1 256 3\n",
         true, "line 8: \"256\" is not a valid uchar for y", false},
        {"index.ply", makePly(ASCII, {vertices("float", QUAD), Elem{"face", {{"int", "vertex_indices", "uchar"}}, {{3, 0, 1, 9}}}}),
         false, "index.ply not read: face 0 uses vertex 9, but there are 4 vertices", false},
        {"negindex.ply", makePly(BBE, {vertices("float", QUAD), Elem{"face", {{"int", "vertex_indices", "uchar"}}, {{3, 0, -1, 2}}}}),
         false, "face 0 uses vertex -1, but there are 4 vertices", false},
        {"quad.ply", makePly(BLE, {vertices("float", QUAD), Elem{"face", {{"int", "vertex_indices", "uchar"}}, {{4, 0, 1, 3, 2}}}}),
         false, "element face entry 0 has a list of 4 items, expected 3", false},
        {"negcount.ply", makePly(BLE, {vertices("float", QUAD), Elem{"face", {{"int", "vertex_indices", "int"}}, {{-3}}}}),
         false, "element face entry 0: negative list length", false},
        {"floatidx.ply", makePly(ASCII, {vertices("float", QUAD), Elem{"face", {{"float", "vertex_indices", "uchar"}}, {{3, 0, 1, 2}}}}),
         false, "unsupported type in ", false},
    };
    for (const auto& c : cases) {
        // The name, not the content, decides whether a file is written: empty.ply has no bytes
        // either, but it must exist, because its message differs from that of a file that cannot
        // be opened.
        const std::string name(std::string(c.name).empty() ? "missing.ply" : c.name);
        const fs::path path(dir / name);
        if (!std::string(c.name).empty()) writeFile(path, c.bytes);
        std::vector<Point3> points{SENTINEL};
        // Starts as true so that the expected false can only come from the read.
        bool bOk(true);
        std::string out;
        // Both streams are captured at once, stdout inside stderr, so that a message on the wrong
        // stream shows up as missing from the right one.
        const std::string err(captureStderr([&] { out = captureStdout([&] { bOk = readPly(path.string().c_str(), c.pointsOnly, points); }); }));
        EXPECT_FALSE(bOk) << name;
        const std::string& text(c.onStderr ? err : out);
        EXPECT_NE(text.find(c.message), std::string::npos) << "expected [" << c.message << "] in [" << text << "]";
        if (!c.onStderr) EXPECT_NE(out.find(path.string()), std::string::npos) << "the message names the file: " << out;
        else EXPECT_NE(err.find(path.string()), std::string::npos) << err;
        // The vector must be untouched even when the failure comes after good rows, as in
        // asciitail.ply, where the first vertex is valid and the second is not.
        ASSERT_EQ(points.size(), 1u) << name;
        EXPECT_EQ(points[0], SENTINEL);
    }
}

TEST(PlyWriter, AsciiPointsFileLayout)
{
    const fs::path path(testDir() / "p.ply");
    std::vector<Point3> points{Point3(0.5, 1, -2), Point3(0.1, 1e6, 1.0 / 3.0)};
    const std::string out(captureStdout([&] { ASSERT_TRUE(writePointsPly(path.string(), points, true)); }));
    EXPECT_EQ(out, "writePointsPly, received 2 points\n");
    // Float columns are printed with six significant digits, so 1/3 becomes 0.333333 and 1e6
    // becomes 1e+06. Each row ends with a space.
    EXPECT_EQ(readTextFile(path), "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                              "property float z\nend_header\n0.5 1 -2 \n0.1 1e+06 0.333333 \n");
    // Once both points have a colour, four uchar columns follow the coordinates.
    points[0].setColor(5, 6, 7, 8);
    points[1].setColor(1, 2, 3, 4);
    captureStdout([&] { ASSERT_TRUE(writePointsPly(path.string(), points, true)); });
    EXPECT_EQ(readTextFile(path), "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                              "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
                              "property uchar alpha\nend_header\n0.5 1 -2 5 6 7 8 \n0.1 1e+06 0.333333 1 2 3 4 \n");
}

TEST(PlyWriter, PointsWithoutColourNeverComeBackBlack)
{
    const fs::path path(testDir() / "c.ply");
    // A PLY element has the same columns in all its rows, so colours are written for all points or
    // for none. In the mixed case the colours of the first and third points are given up, with a
    // warning, rather than making up a colour for the second.
    const struct
    {
        const char* what;
        std::vector<bool> coloured;
        bool bWarning;
    } cases[] = {
        {"every point coloured keeps its colour", {true, true, true}, false},
        {"no point coloured", {false, false, false}, false},
        {"mixed: no colours, and a warning", {true, false, true}, true},
    };
    for (const auto& c : cases)
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ascii ? " ascii" : " binary"));
            std::vector<Point3> points;
            for (size_t i = 0; i < c.coloured.size(); ++i) {
                points.emplace_back(static_cast<double>(i), 1, 2);
                // Green holds the index, which shows that a colour returns with its own point and
                // not just somewhere in the cloud.
                if (c.coloured[i]) points.back().setColor(200, static_cast<uint8_t>(i), 7, 255);
            }
            const std::string out(captureStdout([&] { ASSERT_TRUE(writePointsPly(path.string(), points, ascii)); }));
            // Comparing two booleans tests both directions: the warning must appear in the mixed
            // case and must be absent from the other two.
            EXPECT_EQ(out.find("1 of 3 vertices have no colour: no colours written to " + path.string()) != std::string::npos,
                      c.bWarning) << out;
            std::vector<Point3> back;
            ASSERT_TRUE(readQuietly(path, true, back));
            ASSERT_EQ(back.size(), points.size());
            const bool bAll(std::find(c.coloured.begin(), c.coloured.end(), false) == c.coloured.end());
            for (size_t i = 0; i < back.size(); ++i) {
                EXPECT_EQ(back[i].hasColor(), bAll) << i;
                if (bAll) {
                    // Collected into vectors of int, the channels are compared and printed
                    // together as numbers.
                    EXPECT_EQ(std::vector<int>({back[i].r(), back[i].g(), back[i].a()}), std::vector<int>({200, int(i), 255}));
                }
            }
        }
}

TEST(PlyWriter, PointCoordinatesKeepTheShapeAtAnyScaleAndOffset)
{
    const fs::path path(testDir() / "far.ply");
    const int n(500);
    const double radius(5.0);
    // The writer picks float or double by the coordinates. Near 5000000 neighbouring floats are
    // 0.5 apart, which would ruin a cloud whose points are about 0.79 apart; 1e-100 would become 0
    // as a float, and 1e40 is beyond its largest value of about 3.4e38.
    const struct
    {
        const char* what;
        double scale;
        double offset[3];
        const char* type;
    } cases[] = {
        {"metres at the origin", 1.0, {0, 0, 0}, "float"},
        {"UTM-like coordinates", 1.0, {500000, 5000000, 120}, "double"},
        {"tiny", 1e-100, {0, 0, 0}, "double"},
        {"beyond the float range", 1e40, {0, 0, 0}, "double"},
    };
    for (const auto& c : cases)
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ascii ? " ascii" : " binary"));
            std::vector<Point3> points;
            for (const Point3& p : qorvel_test::sphereCloud(n, radius))
                points.emplace_back(c.offset[0] + c.scale * p.x(), c.offset[1] + c.scale * p.y(),
                                    c.offset[2] + c.scale * p.z());
            // The spacing of the cloud: its sphere's area shared by its points.
            const double spacing(c.scale * radius * std::sqrt(4.0 * M_PI / n));
            captureStdout([&] { ASSERT_TRUE(writePointsPly(path.string(), points, ascii)); });
            // ASCII files are text: on Windows their lines end with CR LF.
            const std::string text(ascii ? readTextFile(path) : readFile(path));
            // The column type is checked separately from the error, so a needless double at the
            // origin fails too.
            EXPECT_NE(text.find(std::string("property ") + c.type + " x\n"), std::string::npos) << text.substr(0, 200);
            std::vector<Point3> back;
            ASSERT_TRUE(readQuietly(path, true, back));
            ASSERT_EQ(back.size(), points.size());
            double maxErr(0.0);
            for (size_t i = 0; i < back.size(); ++i)
                maxErr = std::max({maxErr, std::fabs(back[i].x() - points[i].x()), std::fabs(back[i].y() - points[i].y()),
                                   std::fabs(back[i].z() - points[i].z())});
            // The limit is a fraction of the spacing, so one rule serves all the scales: about
            // 0.0008 for a scale of 1. It applies to the largest error of a single coordinate, and
            // to ASCII as well, where too few printed digits would break it.
            EXPECT_LE(maxErr, 1e-3 * spacing);
        }
}

TEST(PlyWriter, BinaryPointsFileLayout)
{
    const fs::path path(testDir() / "p.ply");
    // An empty cloud is no failure: the call returns true and leaves a valid header with a count
    // of 0 and no body.
    const std::string out(captureStdout([&] { ASSERT_TRUE(writePointsPly(path.string(), {}, false)); }));
    EXPECT_EQ(out, "writePointsPly, received 0 points\n");
    EXPECT_EQ(readFile(path), "ply\nformat binary_little_endian 1.0\nelement vertex 0\nproperty float x\n"
                              "property float y\nproperty float z\nend_header\n");
    const std::vector<Point3> points{Point3(1.0 / 3.0, 2, -3), Point3(4.0 / 3.0, 2, -3)};
    captureStdout([&] { ASSERT_TRUE(writePointsPly(path.string(), points, false)); });
    const std::string bytes(readFile(path));
    // 11 is the length of "end_header\n" with its newline, so body starts at the first data byte.
    const std::string body(bytes.substr(bytes.find("end_header\n") + 11));
    std::string expected;
    // The body is x, y, z of each point in turn as little-endian floats, with no padding or
    // separator.
    for (float v : {1.0f / 3.0f, 2.0f, -3.0f, 4.0f / 3.0f, 2.0f, -3.0f}) putBytes(expected, v, false);
    EXPECT_EQ(body, expected);
}

TEST(PlyWriter, TrianglesNumberVerticesByFirstUse)
{
    const fs::path dir(testDir());
    // Triangles are given as pointers, and a vertex is told apart by its address, not by its
    // coordinates. That is why aTwin exists beside a.
    Point3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(1, 1, 0), aTwin(0, 0, 0);
    c.setColor(9, 8, 7, 6);
    PLY::geometry one;
    // b comes first and so gets number 0, a gets 1 and c gets 2, whatever their order of
    // declaration. The triangle is therefore 0-1-2.
    PLY::stageTriangles({&b, &a, &c}, one);
    ASSERT_EQ(one.vertices.size(), 3u);
    ASSERT_EQ(one.triangles.size(), 1u);
    EXPECT_EQ(one.vertices[0].x, 1.0);
    EXPECT_EQ(one.triangles[0].v0, 0u);
    EXPECT_EQ(one.triangles[0].v2, 2u);
    // Just c has a colour here, yet the colour columns are written and the other two rows hold 0 0
    // 0 0. writePointsPly treats a mixed cloud differently and leaves the columns out.
    PLY::writeGeometry(one, (dir / "one.ply").string(), true, true, true);
    EXPECT_EQ(readTextFile(dir / "one.ply"),
              "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
              "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n"
              "element face 1\nproperty list uchar uint vertex_indices\nend_header\n"
              "1 0 0 0 0 0 0 \n0 0 0 0 0 0 0 \n0 1 0 9 8 7 6 \n3 0 1 2 \n");

    // Shared corners are written once; a twin at the same place is another vertex.
    PLY::geometry two;
    // Three pointers in a row form a triangle. First use numbers a, b, c, d and aTwin from 0 to 4,
    // so nine corners need five vertices, and the second triangle, c-b-d, becomes 2-1-3.
    PLY::stageTriangles({&a, &b, &c, &c, &b, &d, &aTwin, &b, &d}, two);
    EXPECT_EQ(two.vertices.size(), 5u);
    ASSERT_EQ(two.triangles.size(), 3u);
    EXPECT_EQ(two.triangles[1].v0, 2u);
    EXPECT_EQ(two.triangles[1].v1, 1u);
    EXPECT_EQ(two.triangles[1].v2, 3u);
    EXPECT_EQ(two.triangles[2].v0, 4u);
    PLY::writeGeometry(two, (dir / "two.ply").string(), false, true, true);
    std::vector<Point3> corners;
    // Reading faces undoes the sharing and returns all nine corners in their original order.
    ASSERT_TRUE(readQuietly(dir / "two.ply", false, corners));
    expectCoords(corners, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    // The third corner is c, whose red of 9 comes back unscaled because it was stored as uchar.
    EXPECT_EQ(corners[2].r(), 9);

    // The directory "no" does not exist, and the writer reports this by throwing, not by a return
    // value.
    EXPECT_THROW(PLY::writeGeometry(two, (dir / "no" / "x.ply").string(), false, true, true), std::exception);
    // A geometry without vertices or triangles still gives a file that declares both elements,
    // each with a count of 0.
    PLY::geometry none;
    PLY::writeGeometry(none, (dir / "none.ply").string(), false, true, true);
    EXPECT_NE(readFile(dir / "none.ply").find("element vertex 0\n"), std::string::npos);
    EXPECT_NE(readFile(dir / "none.ply").find("element face 0\n"), std::string::npos);
}
