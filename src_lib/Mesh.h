// Mesh: the finished triangle mesh handed to a host, always through a MeshPtr.
//
// The Mesh owns its coordinate mesh; every Point3* it hands out points into that mesh and stays
// valid exactly as long as the Mesh lives (the last MeshPtr copy). A Mesh is never copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Point3.h"
#include "qorvel_export.h"

namespace VELTH_QORVEL
{

class RMesh;

class QORVEL_API Mesh
{
public:
    // Takes ownership of pRMesh (made by the library; a host has no other way to build one).
    explicit Mesh(RMesh* pRMesh);
    // Deletes the owned mesh and with it every vertex handed out.
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // The owned coordinate mesh, for the library's post-processing operations.
    RMesh* getRMesh();

    // Number of triangles.
    uint64_t getNumT() const;

    // Mean length of the edges that still have a triangle; -1.0 for a mesh without triangles.
    double getAverageEdgeLength() const;

    // The vertex list: every vertex of a triangle once, in ascending order of the cells the
    // vertices came from. vP must be empty (otherwise QorvelBugException, nothing appended).
    void getPoints(std::vector<Point3*>& vP) const;

    // Appends the three corners of every triangle, in the mesh's triangle order, each triangle's
    // corners in its orientation (normal by the right-hand rule). Keeps what vCorners held.
    void getTriangles(std::vector<Point3*>& vCorners) const;

    // vP: the vertex list as getPoints gives it (vP must be empty). vI: appends three indices
    // into vP per triangle, in the order and orientation of getTriangles.
    void getVertexIndexData(std::vector<Point3*>& vP, std::vector<int>& vI) const;

    // Binary little-endian PLY (positions as float, colours as RGBA bytes, triangles). False
    // after a message when the file cannot be written.
    bool writePly_BIN(const std::string& path) const;
    // ASCII PLY, otherwise as writePly_BIN.
    bool writePly_ASCII(const std::string& path) const;
    // ASCII STL; false after a message when the file cannot be written.
    bool writeStl_ASCII(const std::string& path) const;
    // Geomview LIST: the triangles in their vertex colours (green without colours), borders red,
    // non-manifold edges purple, light blue or pink. False when the file cannot be written.
    bool writeGeomview_ASCII(const std::string& path) const;

    // Prints the caption, the number of triangles and the number of edges of each degree on
    // standard output.
    void printStatistics(const std::string& caption) const;

    // Gives vertices without colour (filled holes) the colours of their coloured neighbours,
    // front by front; a mesh without colours is left alone.
    void colorizeFilledHoles();

    // Stretches the red, green and blue values of the coloured vertices: the given fractions of
    // values at the dark and the bright end are cut off and the range between is spread over
    // 0..255 (0.01 and 0.01 is a good choice). Alpha stays.
    void contrastSpread(double lowFrac, double highFrac);

private:
    RMesh* pRMesh;
};

typedef std::shared_ptr<Mesh> MeshPtr;

} // namespace VELTH_QORVEL
