// Reads triangle meshes from PLY files (ASCII or binary little-endian) and prints their topology:
// vertex and triangle counts, edges by the number of triangles that share them, Euler
// characteristic. Given two files it compares them: the Euler characteristic and every edge
// class other than the manifold one must agree exactly, the vertex, triangle and manifold edge
// counts within a relative tolerance, since post-processing draws random numbers in an order
// that depends on the platform and on thread timing.
//
//   meshTopology MESH.ply                       print
//   meshTopology A.ply B.ply [TOLERANCE]        print both and compare (default tolerance 0.02)
//
// Exit status: 0 on success, 1 when the meshes differ, 2 when a file cannot be read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

// One property line of the header. readPly tells a scalar from a list by countType alone, so it
// must stay empty for scalars.
struct Property
{
    std::string name;
    std::string type;      // scalar type, or the item type of a list
    std::string countType; // empty unless a list
};

// Kept in header order, because the body stores its elements in that same order and readPly walks
// them one after another.
struct Element
{
    std::string name;
    uint64_t count = 0;
    std::vector<Property> vProperties;
};

// Filled in two steps: readPly sets the file vertices, triangles and other faces, then countEdges
// sets the used vertices and the edge classes. numEdges and euler mean something only after both.
struct Topology
{
    int64_t numFileVertices = 0;
    int64_t numVertices = 0; // those used by a triangle
    int64_t numTriangles = 0;
    int64_t numOtherFaces = 0;
    // Key: how many triangles share an edge; value: how many edges have that number. A closed
    // tetrahedron gives {2: 6}, a lone triangle {1: 3}.
    std::map<int64_t, int64_t> mEdgesByDegree;

    int64_t numEdges() const
    {
        int64_t n(0);
        for (const auto& kv : mEdgesByDegree) n += kv.second;
        return n;
    }
    // Vertices minus edges plus triangles: 4 - 6 + 4 = 2 for a closed tetrahedron, 3 - 3 + 1 = 1
    // for a lone triangle. Only used vertices enter, so stray points in the file do not shift the
    // result.
    int64_t euler() const
    {
        return numVertices - numEdges() + numTriangles;
    }
};

// Size in bytes of a PLY scalar type. Zero stands for an unknown type, which callers must treat as
// an error, since a value of unknown size cannot be skipped in a binary body.
int typeSize(const std::string& type)
{
    if (type == "char" || type == "uchar" || type == "int8" || type == "uint8") return 1;
    if (type == "short" || type == "ushort" || type == "int16" || type == "uint16") return 2;
    if (type == "int" || type == "uint" || type == "int32" || type == "uint32" || type == "float" ||
        type == "float32")
        return 4;
    if (type == "double" || type == "float64") return 8;
    return 0;
}

// One binary little-endian value of the given type as an integer (lists hold integers only).
bool readBinaryInteger(std::istream& in, const std::string& type, int64_t& value)
{
    unsigned char bytes[8] = {};
    const int size(typeSize(type));
    if (size == 0 || !in.read(reinterpret_cast<char*>(bytes), size)) return false;
    uint64_t raw(0);
    // Assembled from the last byte down, so the result does not depend on the byte order of the
    // host: the bytes 34 12 (hex) give 0x1234.
    for (int i = size - 1; i >= 0; --i) raw = (raw << 8) | bytes[i];
    const bool bSigned(type == "char" || type == "int8" || type == "short" || type == "int16" || type == "int" ||
                       type == "int32");
    // Sign extension: the int16 bytes FE FF give 0xFFFE with bit 15 set, so the upper 48 bits are
    // filled and the value becomes -2. The size check keeps the shift below 64 bits, where it
    // would be undefined.
    if (bSigned && size < 8 && (raw >> (8 * size - 1)) != 0) raw |= ~uint64_t(0) << (8 * size);
    value = static_cast<int64_t>(raw);
    return true;
}

// Returns false in every case, so a reader can report and give up in one return statement.
bool fail(const std::string& path, const std::string& why)
{
    std::cerr << path << ": " << why << "\n";
    return false;
}

// Appends three vertex indices per triangle to vCorners, which must come in empty because
// numTriangles is taken from its final size. After a false return both outputs may be partly
// filled and should be dropped.
bool readPly(const std::string& path, Topology& topology, std::vector<int64_t>& vCorners)
{
    // Binary mode keeps the platform from translating line ends, which would damage a binary body.
    // The header loop therefore strips a trailing '\r' itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(path, "cannot open");
    std::string line, format;
    std::vector<Element> vElements;
    if (!std::getline(in, line) || line.compare(0, 3, "ply") != 0) return fail(path, "not a PLY file");
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "end_header") break;
        if (word == "format") {
            words >> format;
        } else if (word == "element") {
            Element e;
            words >> e.name >> e.count;
            vElements.push_back(e);
        } else if (word == "property") {
            if (vElements.empty()) return fail(path, "property before any element");
            Property p;
            words >> p.type;
            // For "property list uchar int vertex_indices" the word "list" lands in type first;
            // then countType becomes uchar and type is overwritten with int, leaving the name to
            // be read as for a scalar.
            if (p.type == "list") words >> p.countType >> p.type;
            words >> p.name;
            vElements.back().vProperties.push_back(p);
        }
    }
    const bool bAscii(format == "ascii");
    if (!bAscii && format != "binary_little_endian") return fail(path, "unsupported format '" + format + "'");

    // Every element is read through, even those of no interest: the format stores no offsets, so
    // the faces are found only by consuming all that precedes them.
    for (const Element& e : vElements) {
        const bool bFace(e.name == "face");
        // Needed before the faces arrive, as their indices are checked against it. A file that
        // lists triangles ahead of its vertices fails that check.
        if (e.name == "vertex") topology.numFileVertices = static_cast<int64_t>(e.count);
        for (uint64_t i = 0; i < e.count; ++i) {
            std::istringstream words;
            // ASCII bodies hold one item per line, so words is refilled for each item; in a binary
            // body it stays empty and values come straight from the file.
            if (bAscii) {
                if (!std::getline(in, line)) return fail(path, "file ends inside element " + e.name);
                words.str(line);
            }
            for (const Property& p : e.vProperties) {
                const bool bIndices(bFace && (p.name == "vertex_indices" || p.name == "vertex_index"));
                if (p.countType.empty()) {
                    if (bAscii) {
                        std::string skipped;
                        if (!(words >> skipped)) return fail(path, "short line in element " + e.name);
                    } else if (typeSize(p.type) == 0 || !in.ignore(typeSize(p.type))) {
                        return fail(path, "bad property " + p.name);
                    }
                    continue;
                }
                int64_t n(0);
                if (bAscii ? !(words >> n) : !readBinaryInteger(in, p.countType, n)) return fail(path, "bad list");
                if (n < 0) return fail(path, "negative list length");
                std::vector<int64_t> vItems(static_cast<size_t>(n));
                // Lists other than the vertex indices are read as well, to bring the stream to the
                // next property.
                for (int64_t& item : vItems) {
                    if (bAscii ? !(words >> item) : !readBinaryInteger(in, p.type, item)) {
                        return fail(path, "bad list item");
                    }
                }
                if (!bIndices) continue;
                // Larger polygons are counted but not split, so a quad adds nothing to the
                // vertices, edges or triangles.
                if (n != 3) {
                    ++topology.numOtherFaces;
                    continue;
                }
                for (int64_t v : vItems) {
                    if (v < 0 || v >= topology.numFileVertices) return fail(path, "vertex index out of range");
                    vCorners.push_back(v);
                }
            }
        }
    }
    topology.numTriangles = static_cast<int64_t>(vCorners.size() / 3);
    return true;
}

// Counts edges by sorting them and measuring runs of equal pairs. Triangles (0,1,2) and (2,1,3)
// give the sorted edges 01 02 12 12 13 23, hence {1: 4, 2: 1}. The size of vCorners must be a
// multiple of three, which readPly ensures.
void countEdges(Topology& topology, const std::vector<int64_t>& vCorners)
{
    std::vector<std::pair<int64_t, int64_t>> vEdges;
    vEdges.reserve(vCorners.size());
    for (size_t t = 0; t < vCorners.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const int64_t a(vCorners[t + k]), b(vCorners[t + (k + 1) % 3]);
            // The smaller index goes first, so an edge that two neighbours run through in opposite
            // directions yields the same pair.
            vEdges.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    std::sort(vEdges.begin(), vEdges.end());
    for (size_t i = 0; i < vEdges.size();) {
        size_t j(i);
        while (j < vEdges.size() && vEdges[j] == vEdges[i]) ++j;
        ++topology.mEdgesByDegree[static_cast<int64_t>(j - i)];
        i = j;
    }
    std::vector<int64_t> vUsed(vCorners);
    std::sort(vUsed.begin(), vUsed.end());
    // std::unique moves the distinct indices to the front of the sorted copy; the length of that
    // part is the number of vertices in use.
    topology.numVertices = std::unique(vUsed.begin(), vUsed.end()) - vUsed.begin();
}

void print(const std::string& path, const Topology& t)
{
    std::cout << path << ": vertices " << t.numVertices << " (in file " << t.numFileVertices << "), triangles "
              << t.numTriangles << ", edges " << t.numEdges() << " by triangles {";
    const char* sep("");
    for (const auto& kv : t.mEdgesByDegree) {
        std::cout << sep << kv.first << ": " << kv.second;
        sep = ", ";
    }
    std::cout << "}, euler " << t.euler();
    if (t.numOtherFaces > 0) std::cout << ", faces other than triangles " << t.numOtherFaces;
    std::cout << "\n";
}

bool near(const char* what, int64_t a, int64_t b, double tolerance)
{
    // The limit is relative to the larger count: 1000 against 1015 at 0.02 allows 20.3, so a gap
    // of 15 passes. Two zeros pass too, as the limit and the gap are both 0.
    const double limit(tolerance * static_cast<double>(std::max(std::llabs(a), std::llabs(b))));
    if (std::fabs(static_cast<double>(a - b)) <= limit) return true;
    std::cout << "differ: " << what << " " << a << " and " << b << " (tolerance " << tolerance << ")\n";
    return false;
}

bool same(const std::string& what, int64_t a, int64_t b)
{
    if (a == b) return true;
    std::cout << "differ: " << what << " " << a << " and " << b << "\n";
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::cerr << "usage: meshTopology MESH.ply [OTHER.ply [TOLERANCE]]\n";
        return 2;
    }
    std::vector<Topology> vTopologies;
    // At most two arguments are files; a third is the tolerance.
    for (int i = 1; i < std::min(argc, 3); ++i) {
        Topology t;
        std::vector<int64_t> vCorners;
        if (!readPly(argv[i], t, vCorners)) return 2;
        countEdges(t, vCorners);
        print(argv[i], t);
        vTopologies.push_back(t);
    }
    if (vTopologies.size() == 1) return 0;

    // atof yields 0 for text that holds no number, and the tolerant counts must then match
    // exactly.
    const double tolerance(argc == 4 ? std::atof(argv[3]) : 0.02);
    const Topology& a(vTopologies[0]);
    const Topology& b(vTopologies[1]);
    // Two empty meshes would agree in every count below, so they are marked as different here.
    bool bSame(a.numTriangles > 0 && b.numTriangles > 0);
    if (!bSame) std::cout << "differ: a mesh without triangles\n";
    // The comparison stands left of &&, so it runs even after an earlier mismatch and every
    // difference gets printed.
    bSame = same("euler characteristic", a.euler(), b.euler()) && bSame;
    bSame = same("faces other than triangles", a.numOtherFaces, b.numOtherFaces) && bSame;
    // The union of the edge classes of both meshes, so a class found in only one of them is
    // compared with 0 instead of being missed.
    std::map<int64_t, bool> mDegrees;
    for (const auto& kv : a.mEdgesByDegree) mDegrees[kv.first] = true;
    for (const auto& kv : b.mEdgesByDegree) mDegrees[kv.first] = true;
    for (const auto& kv : mDegrees) {
        const int64_t na(a.mEdgesByDegree.count(kv.first) ? a.mEdgesByDegree.at(kv.first) : 0);
        const int64_t nb(b.mEdgesByDegree.count(kv.first) ? b.mEdgesByDegree.at(kv.first) : 0);
        const std::string what("edges with " + std::to_string(kv.first) + " triangles");
        bSame = (kv.first == 2 ? near(what.c_str(), na, nb, tolerance) : same(what, na, nb)) && bSame;
    }
    bSame = near("vertices", a.numVertices, b.numVertices, tolerance) && bSame;
    bSame = near("triangles", a.numTriangles, b.numTriangles, tolerance) && bSame;
    std::cout << (bSame ? "same topology\n" : "topology differs\n");
    return bSame ? 0 : 1;
}
