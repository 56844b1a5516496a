/*
 * Writes points, segments and triangles as a Geomview text scene, one object after another inside
 * a single LIST block. The constructor opens the file and the block; the destructor closes the
 * block and commits the file, or abandons it when an exception is unwinding. A colour is passed as
 * text, except that VERTEXCOLORS takes each point's own colour. Triangle normals and segment end
 * points are drawn through the segment and point writers.
 */
#include "Visualizer3.h"

#include <exception>
#include <iostream>
#include <locale>

#include "REdge.h"
#include "Vector3.h"
#include "geometry.h"
#include "tools.h"

namespace VELTH_QORVEL
{

// Shared by all instances, so different visualizers continue one colour sequence.
std::atomic<int> Visualizer3::nextColor(0);

namespace
{

// getNextColor skips positions 4, 8, 10 and 13 by number (black, purple, light gray, white), so
// reordering this table changes which colours it leaves out.
const char* const COLORS[27] = {
    Visualizer3::CLIGHTBLUE,  Visualizer3::CDARKBLUE,       Visualizer3::CYELLOW,        Visualizer3::CPINK,
    Visualizer3::CBLACK,      Visualizer3::CLIGHTBROWN,     Visualizer3::CDARKBROWN,     Visualizer3::CORANGE,
    Visualizer3::CPURPLE,     Visualizer3::CGRAY,           Visualizer3::CLIGHTGRAY,     Visualizer3::CRED,
    Visualizer3::CGREEN,      Visualizer3::CWHITE,          Visualizer3::CCRIMSON,       Visualizer3::CDARKORANGE,
    Visualizer3::CGOLDENROD,  Visualizer3::COLIVE,          Visualizer3::CLAWNGREEN,     Visualizer3::CGREENYELLOW,
    Visualizer3::CPALEGREEN,  Visualizer3::CMEDSPRINGGREEN, Visualizer3::CLIGHTSEAGREAN, Visualizer3::CCYAN,
    Visualizer3::CSTEELBLUE,  Visualizer3::MIDNIGHTBLUE,    Visualizer3::CWHEAT};

const int NUM_COLORS(27);

} // namespace

Visualizer3::Visualizer3(const std::string& name, Calc* pCalc_, bool bAuthorized_)
    : viewFile(file.stream()), numUncaught(std::uncaught_exceptions()), coordDigits(15), bBackfaces(true),
      pCalc(pCalc_), bAuthorized(bAuthorized_), bValid(false)
{
    // Numbers with a point whatever locale the host set: a comma would split every coordinate.
    viewFile.imbue(std::locale::classic());
    if (!bAuthorized) {
        std::cout << "Unauthorized write of " << name << std::endl;
        QASSERT(bAuthorized);
    }
    std::cout << redString("Writing " + name, 0) << std::endl;
    if (!openFile(name)) return;
    bValid = true;
    viewFile.precision(15);
    viewFile << "LIST\n{\n";
}

Visualizer3::~Visualizer3()
{
    // More exceptions in flight than at construction means unwinding is destroying this object, so
    // the unfinished scene is dropped. Comparing with the stored count instead of zero lets a
    // visualizer created during some other unwinding still finish its file.
    if (std::uncaught_exceptions() > numUncaught)
        file.abandon();
    else
        closeFile();
}

bool Visualizer3::openFile(const std::string& name)
{
    fileName = name;
    if (!file.open(name, false)) {
        warning("Visualizer3::openFile()", name + " not writeable" + file.reason());
        return false;
    }
    return true;
}

bool Visualizer3::closeFile()
{
    if (!file.isOpen()) return false;
    viewFile << "}\n";
    if (file.commit()) return true;
    errorMsg(QLOCATION, "Failed to write " + fileName + file.reason());
    return false;
}

std::string Visualizer3::getColor(int index)
{
    // The double modulo folds any index into 0 to 26, negative ones too: -1 % 27 is -1, and adding
    // 27 gives 26, the last entry.
    return COLORS[((index % NUM_COLORS) + NUM_COLORS) % NUM_COLORS];
}

std::string Visualizer3::getNextColor()
{
    // If another thread moves the counter first, compare_exchange_weak reloads i and the choice is
    // made again. From counter 4 the call takes colour 5 and stores 6; from 26 it stores 0. One
    // increment is enough because no two skipped positions are adjacent.
    int i(nextColor.load());
    int next(0);
    do {
        next = i;
        if (next == 4 || next == 8 || next == 10 || next == 13) ++next;
    } while (!nextColor.compare_exchange_weak(i, (next + 1) % NUM_COLORS));
    return getColor(next);
}

void Visualizer3::writeColor(const Point3& p)
{
    float r(0.2f), g(0.2f), b(0.2f), a(1.0f);
    if (p.hasColor()) p.getColor_1(r, g, b, a);
    viewFile << r << " " << g << " " << b << " " << a;
}

void Visualizer3::writeXYZ(const Point3& p)
{
    // coordDigits applies to coordinates only; the precision returns to 15 so that colour
    // components written next keep theirs.
    viewFile.precision(coordDigits);
    viewFile << p.x() << " " << p.y() << " " << p.z();
    viewFile.precision(15);
}

void Visualizer3::writePoints(const std::vector<Point3>& points, unsigned int size, const std::string& colour)
{
    const size_t n(points.size());
    if (n == 0) {
        std::cout << "Visualizer3::writePoints: no points" << std::endl;
        return;
    }
    const bool bVertexColors(colour == VERTEXCOLORS);
    viewFile << "\n{\nappearance{linewidth " << size << "}\n";
    viewFile << "VECT\n";
    // A VECT header counts polylines, vertices and colours; then come each polyline's vertex count
    // and colour count. Every point is a polyline of one vertex. Three points in one colour give 3
    // 3 1, then 1 1 1, then 1 0 0, where 0 means the previous colour is reused.
    if (bVertexColors)
        viewFile << n << " " << n << " " << n << "\n";
    else
        viewFile << n << " " << n << " 1\n";
    for (size_t i = 0; i < n; ++i) viewFile << "1 ";
    viewFile << "\n";
    if (bVertexColors) {
        for (size_t i = 0; i < n; ++i) viewFile << "1 ";
    } else {
        viewFile << "1 ";
        for (size_t i = 1; i < n; ++i) viewFile << "0 ";
    }
    viewFile << "\n";
    for (const Point3& p : points) {
        writeXYZ(p);
        viewFile << "\n";
    }
    if (bVertexColors) {
        for (const Point3& p : points) {
            writeColor(p);
            viewFile << "\n";
        }
    } else {
        viewFile << colour << "\n";
    }
    viewFile << "}\n";
}

void Visualizer3::writePoint(const Point3& point, unsigned int size, const std::string& colour)
{
    writePoints(std::vector<Point3>(1, point), size, colour);
}

void Visualizer3::writeSegments(const std::vector<Segment3>& segments, const std::string& colour, bool withEndPoints)
{
    const size_t m(segments.size());
    if (m == 0) return;
    // Per-vertex colours as in writePoints: the colour text itself is no valid colour line.
    const bool bVertexColors(colour == VERTEXCOLORS);
    viewFile << "\n{\nappearance{linewidth " << 2 << "}\n";
    viewFile.precision(15);
    // Two segments in one colour give 2 4 1, then 2 2, then 1 0; with vertex colours 2 4 4, then 2
    // 2 twice. This opens a second brace, hence the two closed at the end.
    viewFile << "\n{\nVECT\n" << m << " " << 2 * m << " " << (bVertexColors ? 2 * m : 1) << "\n";
    for (size_t i = 0; i < m; ++i) viewFile << "2 ";
    viewFile << "\n";
    if (bVertexColors) {
        for (size_t i = 0; i < m; ++i) viewFile << "2 ";
    } else {
        viewFile << "1 ";
        for (size_t i = 1; i < m; ++i) viewFile << "0 ";
    }
    viewFile << "\n";
    for (const Segment3& s : segments) {
        const Point3 src(s.getSrc()), trg(s.getTrg());
        writeXYZ(src);
        viewFile << "\n";
        writeXYZ(trg);
        viewFile << "\n";
    }
    if (bVertexColors) {
        for (const Segment3& s : segments) {
            writeColor(s.getSrc());
            viewFile << "\n";
            writeColor(s.getTrg());
            viewFile << "\n";
        }
    } else {
        viewFile << colour << "\n";
    }
    viewFile << "}\n}\n";
    if (withEndPoints) {
        std::vector<Point3> vEnds;
        vEnds.reserve(2 * m);
        for (const Segment3& s : segments) {
            vEnds.push_back(s.getSrc());
            vEnds.push_back(s.getTrg());
        }
        // A separate object of larger dots; an end point shared by several segments is written
        // once for each.
        writePoints(vEnds, 9, colour);
    }
}

void Visualizer3::writeSegments(const std::vector<REdge*>& edges, const std::string& colour, bool withEndPoints)
{
    std::vector<Segment3> vSegments;
    vSegments.reserve(edges.size());
    // Every edge and both its vertices must be non-null, as they are dereferenced here.
    for (const REdge* pRE : edges) vSegments.emplace_back(*pRE->getVtx0(), *pRE->getVtx1());
    writeSegments(vSegments, colour, withEndPoints);
}

void Visualizer3::startList(size_t numVertices, size_t numFaces, bool edges, bool vertexColours)
{
    const char* keyword(vertexColours ? "COFF" : "OFF");
    const std::string material(bBackfaces ? "material { backdiffuse 0 0 0 } lighting {ambient 0 0 1 }" : "");
    viewFile << "\n{\nappearance { " << (edges ? "+edge " : "-edge ") << material << " }\n" << keyword << "\n";
    // The last number is the edge count, which OFF readers ignore. The brace opened above stays
    // open until endList.
    viewFile << numVertices << " " << numFaces << " 0\n";
}

void Visualizer3::endList()
{
    viewFile << "}\n";
    viewFile.flush();
}

// corner(i) hides whether the list holds points or pointers. Three consecutive corners make a
// triangle, and corners are not merged, so n corners give n vertices.
template <typename CornerAt>
void Visualizer3::writeTrianglesOf(size_t n, CornerAt corner, const std::string& colour, bool withNormals)
{
    const bool bVertexColors(colour == VERTEXCOLORS);
    viewFile.precision(15);
    viewFile << "\n";
    // n / 3 must agree with the face loop below: 7 corners give 2 faces, for k = 0 and 1, and the
    // seventh stays an unused vertex.
    startList(n, n / 3, true, bVertexColors);
    for (size_t i = 0; i < n; ++i) {
        const Point3& p(corner(i));
        writeXYZ(p);
        if (bVertexColors) {
            viewFile << " ";
            writeColor(p);
        }
        viewFile << "\n";
    }
    // Only whole triangles get a face: a face naming corners past the end would be invalid.
    for (size_t k = 0; 3 * k + 2 < n; ++k) {
        viewFile << "3 " << 3 * k << " " << 3 * k + 1 << " " << 3 * k + 2;
        if (!bVertexColors) viewFile << " " << colour;
        viewFile << "\n";
    }
    viewFile.flush();
    endList();
    if (!withNormals) return;
    std::vector<Segment3> vNormals;
    vNormals.reserve(n / 3);
    for (size_t k = 0; 3 * k + 2 < n; ++k) {
        const Point3& p0(corner(3 * k));
        const Point3& p1(corner(3 * k + 1));
        const Point3& p2(corner(3 * k + 2));
        const Point3 centroid((p0.x() + p1.x() + p2.x()) / 3.0, (p0.y() + p1.y() + p2.y()) / 3.0,
                              (p0.z() + p1.z() + p2.z()) / 3.0);
        // The normal is drawn one unit long whatever the triangle's size. A degenerate triangle
        // normalizes to the zero vector, so its segment has no length.
        vNormals.emplace_back(centroid, centroid + normalize(crossProduct(p1 - p0, p2 - p0)));
    }
    writeSegments(vNormals, colour, false);
    viewFile.flush();
}

void Visualizer3::writeTriangles(const std::vector<Point3>& corners, const std::string& colour, bool withNormals)
{
    writeTrianglesOf(corners.size(), [&corners](size_t i) -> const Point3& { return corners[i]; }, colour,
                     withNormals);
}

void Visualizer3::writeTriangles(const std::vector<Point3*>& corners, const std::string& colour, bool withNormals)
{
    writeTrianglesOf(corners.size(), [&corners](size_t i) -> const Point3& { return *corners[i]; }, colour,
                     withNormals);
}

} // namespace VELTH_QORVEL
