#include "STL.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>

#include "ByteReader.h"
#include "ByteWriter.h"
#include "CoordPrecision.h"
#include "OutputFile.h"
#include "RMesh.h"
#include "Vector3.h"
#include "geometry.h"
#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{

// The keywords a line holds, each in lower or upper case.
struct Keywords
{
    bool bOpen = false;    // "outer loop"
    bool bClose = false;   // "endloop"
    bool bVertex = false;  // "vertex"
};

template <size_t N> bool startsWith(const char* p, const char* e, const char (&word)[N])
{
    return static_cast<size_t>(e - p) >= N - 1 && std::memcmp(p, word, N - 1) == 0;
}

// One pass over the line for all six spellings: most lines are vertex lines, and each search of
// its own would read them again.
Keywords findKeywords(const char* b, const char* e)
{
    Keywords k;
    for (const char* p = b; p != e; ++p) {
        switch (*p) {
            case 'o': k.bOpen = k.bOpen || startsWith(p, e, "outer loop"); break;
            case 'O': k.bOpen = k.bOpen || startsWith(p, e, "OUTER LOOP"); break;
            case 'e': k.bClose = k.bClose || startsWith(p, e, "endloop"); break;
            case 'E': k.bClose = k.bClose || startsWith(p, e, "ENDLOOP"); break;
            case 'v': k.bVertex = k.bVertex || startsWith(p, e, "vertex"); break;
            case 'V': k.bVertex = k.bVertex || startsWith(p, e, "VERTEX"); break;
            default: break;
        }
    }
    return k;
}

// "x y z" and the line end.
void putXYZ(ByteWriter& out, double x, double y, double z, int digits)
{
    out.putNumber(x, digits);
    out.put(' ');
    out.putNumber(y, digits);
    out.put(' ');
    out.putNumber(z, digits);
    out.put('\n');
}

// Binary STL: an 80-byte header, a uint32 triangle count and 50 bytes per triangle. A file whose
// size matches its count is binary: in ASCII text those four bytes would announce more than
// 150 million triangles. Text holds no control bytes but white space, while the floats and
// attribute bytes of binary triangles can hardly avoid them: one among the first bytes marks a
// binary file whose count is wrong (forged or cut short), even one whose header reads "solid".
enum class StlKind { ASCII, BINARY, BINARY_LIKE };

const size_t STL_SNIFF_BYTES(4096);

inline bool isTextByte(unsigned char c)
{
    return c >= 0x20 ? c != 0x7F : (c >= '\t' && c <= '\r');
}

struct StlHead
{
    StlKind kind = StlKind::ASCII;
    uint32_t numTriangles = 0; // the count field, when the file reaches it
    int64_t size = -1;         // bytes from the start, -1 when the stream cannot tell
};

StlHead stlKind(std::istream& is)
{
    StlHead h;
    h.size = remainingBytes(is);
    if (h.size < 0) return h;
    const std::streampos start(is.tellg());
    char head[STL_SNIFF_BYTES];
    is.read(head, static_cast<std::streamsize>(std::min<int64_t>(h.size, STL_SNIFF_BYTES)));
    const size_t n(static_cast<size_t>(is.gcount()));
    is.clear();
    is.seekg(start);
    if (n >= 84) {
        std::memcpy(&h.numTriangles, head + 80, 4);
        if (hostIsBigEndian()) h.numTriangles = __builtin_bswap32(h.numTriangles);
        if (static_cast<uint64_t>(h.size) == 84 + 50 * static_cast<uint64_t>(h.numTriangles)) {
            h.kind = StlKind::BINARY;
            return h;
        }
    }
    for (size_t i = 0; i < n && h.kind == StlKind::ASCII; ++i)
        if (!isTextByte(static_cast<unsigned char>(head[i]))) h.kind = StlKind::BINARY_LIKE;
    return h;
}

} // namespace

bool readStlAscii(std::istream& is, const std::string& path, std::vector<Point3>& points)
{
    const size_t oldSize(points.size());
    const StlHead head(stlKind(is));
    if (head.kind == StlKind::BINARY) {
        errorMsg("readSTL_ASCII", path + " is a binary STL file (" + toString(head.numTriangles) +
                                      " triangles); only ASCII STL is read: convert it to ASCII STL or PLY");
        return false;
    }
    if (head.kind == StlKind::BINARY_LIKE) {
        const std::string count(head.size >= 84 ? "it announces " + toString(head.numTriangles) +
                                                      " triangles, but its " + toString(head.size) +
                                                      " bytes hold " + toString((head.size - 84) / 50)
                                                : "it is too short for a triangle count");
        errorMsg("readSTL_ASCII", path + " holds binary data, no ASCII STL; as a binary STL file its count is "
                                         "wrong (" + count + "). Only ASCII STL is read");
        return false;
    }
    ByteReader br(is);
    const char* b(nullptr);
    const char* e(nullptr);
    bool bCut(false);
    bool bInFacet(false);
    uint64_t facetLine(0), numDropped(0);
    int numVtx(0);
    double c[3][3] = {};
    auto fail = [&](uint64_t line, const std::string& text) {
        points.resize(oldSize);
        errorMsg("readSTL_ASCII", path + ", line " + toString(line) + ": " + text);
        return false;
    };
    while (br.nextLine(b, e, bCut)) {
        const uint64_t line(br.lineNumber());
        if (bCut) return fail(line, "the line is too long");
        const Keywords k(findKeywords(b, e));
        if (!bInFacet) {
            if (k.bOpen) {
                bInFacet = true;
                facetLine = line;
                numVtx = 0;
            }
            continue;
        }
        if (k.bOpen) return fail(line, "a facet starts before the facet of line " + toString(facetLine) + " ended");
        if (k.bClose) {
            if (numVtx != 3)
                return fail(facetLine, "the facet has " + toString(numVtx) + " vertices instead of 3");
            bool bFinite(true);
            for (int k = 0; k < 3; ++k)
                bFinite = bFinite && std::isfinite(c[k][0]) && std::isfinite(c[k][1]) && std::isfinite(c[k][2]);
            if (bFinite)
                for (int k = 0; k < 3; ++k) points.emplace_back(c[k][0], c[k][1], c[k][2]);
            else
                ++numDropped;
            bInFacet = false;
            continue;
        }
        if (!k.bVertex) continue;
        if (numVtx == 3) return fail(line, "a fourth vertex in the facet of line " + toString(facetLine));
        // A keyword, then three numbers.
        const char* p(skipToken(skipBlanks(b, e), e));
        for (int k = 0; k < 3; ++k) {
            p = skipBlanks(p, e);
            if (!parseDouble(p, e, c[numVtx][k]))
                return fail(line, "the vertex line does not hold three numbers");
        }
        ++numVtx;
    }
    if (br.readFailed()) {
        points.resize(oldSize);
        std::cout << "readSTL(): " << path << " is unreadable" << std::endl;
        return false;
    }
    if (bInFacet) return fail(facetLine, "the facet is not closed before the end of the file");
    reportNonFinite("readSTL_ASCII", numDropped, "triangles", path);
    return true;
}

bool writeSTL(const RMesh* pRMesh, const std::string& path)
{
    QASSERT(pRMesh != nullptr);
    OutputFile file;
    if (!file.open(path, false)) {
        errorMsg(QLOCATION, "Failed to open " + path + file.reason());
        return false;
    }
    std::vector<RTriangle*> vT;
    pRMesh->getAliveTriangles(vT);
    // Ten digits, or more where ten would move a vertex by more than a small part of an edge.
    std::vector<Point3*> vCorners;
    vCorners.reserve(3 * vT.size());
    for (const RTriangle* t : vT)
        for (Point3* p : t->aCorners) vCorners.push_back(p);
    const int digits(
        coordinateDigits(vCorners, [](const Point3* p) -> const Point3& { return *p; }, meanEdgeLength(vCorners), 10));
    ByteWriter out(file.stream());
    out.put("solid - QORVEL\n");
    for (const RTriangle* t : vT) {
        const Point3& p0(*t->aCorners[0]);
        const Point3& p1(*t->aCorners[1]);
        const Point3& p2(*t->aCorners[2]);
        // Computed from the corners, not the triangle's cached normal; a degenerate triangle is
        // written as "0 0 0", never with a "-0" left from its cross product.
        bool ok(false);
        Vector3 n(getNormalVector(p0, p1, p2, ok));
        if (!ok) n = Vector3(0.0, 0.0, 0.0);
        out.put("facet normal ");
        putXYZ(out, n.x(), n.y(), n.z(), 10);
        out.put(" outer loop\n");
        for (const Point3* p : {&p0, &p1, &p2}) {
            out.put("  vertex ");
            putXYZ(out, p->x(), p->y(), p->z(), digits);
        }
        out.put(" endloop\nendfacet\n");
    }
    out.put("endsolid - QORVEL\n\n");
    out.flush();
    // A full disk or a lost device shows only when the last buffer is flushed.
    if (!file.commit()) {
        errorMsg(QLOCATION, "Failed to write " + path + file.reason());
        return false;
    }
    return true;
}

} // namespace VELTH_QORVEL
