#include "STL.h"

#include <cmath>
#include <cstring>
#include <iostream>

#include "ByteReader.h"
#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{

bool contains(const char* b, const char* e, const char* word)
{
    const size_t n(std::strlen(word));
    for (const char* p = b; static_cast<size_t>(e - p) >= n; ++p)
        if (*p == word[0] && std::memcmp(p, word, n) == 0) return true;
    return false;
}

} // namespace

bool readStlAscii(std::istream& is, const std::string& path, std::vector<Point3>& points)
{
    const size_t oldSize(points.size());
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
        const bool bOpen(contains(b, e, "outer loop") || contains(b, e, "OUTER LOOP"));
        if (!bInFacet) {
            if (bOpen) {
                bInFacet = true;
                facetLine = line;
                numVtx = 0;
            }
            continue;
        }
        if (bOpen) return fail(line, "a facet starts before the facet of line " + toString(facetLine) + " ended");
        if (contains(b, e, "endloop") || contains(b, e, "ENDLOOP")) {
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
        if (!contains(b, e, "vertex") && !contains(b, e, "VERTEX")) continue;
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

} // namespace VELTH_QORVEL
