// The library's PLY reading and writing: which elements and properties it asks for or writes,
// with which types, and how values become Point3 values. The file work itself is PlyFile's.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "Point3.h"

namespace VELTH_QORVEL
{

class RMesh;

// One vertex colour while reading, in the file's own range until PLY::adaptTo255 scales it.
struct VtxColor
{
    float r;
    float g;
    float b;
    float a;
};

namespace PLY
{

struct float3
{
    float x, y, z;
};
struct double3
{
    double x, y, z;
};
struct uchar4
{
    uint8_t r, g, b, a;
};
struct uint3
{
    uint32_t v0, v1, v2;
};

// What a writer hands to the PLY file: positions as held (written as float where float keeps
// them, see CoordPrecision.h), per-vertex colours and triangles.
struct geometry
{
    std::vector<double3> vertices;
    std::vector<uchar4> colors;
    std::vector<uint3> triangles;
    // The length the positions resolve: a mesh's mean edge, a cloud's spacing.
    double resolvedLength = 0.0;
};

// pointsOnly: the vertices replace the contents of points. Otherwise three corners per face,
// each with its vertex's colour, are appended. Colours without alpha are opaque. Every failure prints why, naming the file, and
// returns false with points unchanged; vertices with a non-finite coordinate (and the faces
// using them) are dropped with one warning.
bool readPly(const std::string& path, bool pointsOnly, std::vector<Point3>& points);
// The same from an open stream; path only names it in messages.
bool readPly(std::istream& is, const std::string& path, bool pointsOnly, std::vector<Point3>& points);

// Brings colours into 0..255: a largest value above 255 scales the channels down to 255, one in
// (0, 1] scales them up by 255; red, green and blue share a factor, alpha has its own. vColors
// must not be empty.
void adaptTo255(std::vector<VtxColor>& vColors);

// Writes the points as the vertex element: x, y, z as float, or as double where float would move
// a point by more than a small fraction of the cloud's spacing, and uchar red, green, blue, alpha
// when every point has colour (a point without colour is never written black). Announces the
// count on standard output; false with a message and the system's reason on standard error when
// the file cannot be written.
bool writePly(const std::vector<Point3*>& points, const std::string& path, bool ascii);
// The same for points held by value, without a vector of pointers to ten million of them.
bool writePly(const std::vector<Point3>& points, const std::string& path, bool ascii);

// Writes the alive triangles of pRMesh: vertex x, y, z as float (double where float would move a
// vertex by more than a small fraction of the mean edge length), red, green, blue, alpha as uchar
// when every vertex has colour, numbered by first use, and the faces as lists of three uint.
// False after an error naming the file and the system's reason when it cannot be written.
bool writePly(const RMesh* pRMesh, const std::string& path, bool ascii);

// Stages triangles given as three corners each for the mesh writer: vertices are numbered by
// first use, identified by their Point3 object, with their stored channels as colour, and the
// mean edge length as the resolved length. Returns the number of vertices that have colour.
size_t stageTriangles(const std::vector<Point3*>& vCorners, geometry& geo);

// Writes staged data: vertex x, y, z as float where float holds every position within a small
// fraction of the resolved length, as double otherwise, in ASCII with as many digits as that
// takes (at least 6); with bColors red, green, blue, alpha as uchar; with bFaces the face
// element with vertex_indices as a list of uint with a uchar length. Throws std::exception
// with the reason when the file cannot be opened or written.
void writeGeometry(const geometry& geo, const std::string& path, bool ascii, bool bColors, bool bFaces);

} // namespace PLY
} // namespace VELTH_QORVEL
