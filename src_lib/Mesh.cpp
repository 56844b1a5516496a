#include "Mesh.h"

#include "CoordPrecision.h"
#include "PLY.h"
#include "RMesh.h"
#include "STL.h"
#include "Visualizer3.h"
#include "tools.h"

namespace VELTH_QORVEL
{

Mesh::Mesh(RMesh* pRMesh) : pRMesh(pRMesh)
{
}

Mesh::~Mesh()
{
    delete pRMesh;
}

RMesh* Mesh::getRMesh()
{
    return pRMesh;
}

uint64_t Mesh::getNumT() const
{
    return pRMesh->getNumT();
}

double Mesh::getAverageEdgeLength() const
{
    return pRMesh->getAvgLen();
}

void Mesh::getPoints(std::vector<Point3*>& vP) const
{
    pRMesh->getPoints(vP);
}

void Mesh::getTriangles(std::vector<Point3*>& vCorners) const
{
    pRMesh->getTriangleCorners(vCorners);
}

void Mesh::getVertexIndexData(std::vector<Point3*>& vP, std::vector<int>& vI) const
{
    std::vector<Point3*> vCorners;
    pRMesh->getPointsAndCorners(vP, vCorners);
    // vP runs in vertex serial order and serials are the dense pool ranks, so a table by serial
    // is at most as long as the vertex pool and replaces a hash lookup per corner.
    std::vector<int> vIndexOfSerial(vP.empty() ? 0 : vertexSerial(vP.back()) + 1, -1);
    for (size_t i = 0; i < vP.size(); ++i) vIndexOfSerial[vertexSerial(vP[i])] = static_cast<int>(i);

    vI.reserve(vI.size() + vCorners.size());
    for (const Point3* p : vCorners) {
        const int index(vIndexOfSerial[vertexSerial(p)]);
        QASSERT(index>=0);
        vI.push_back(index);
    }
}

bool Mesh::writePly_BIN(const std::string& path) const
{
    return PLY::writePly(pRMesh, path, false);
}

bool Mesh::writePly_ASCII(const std::string& path) const
{
    return PLY::writePly(pRMesh, path, true);
}

bool Mesh::writeStl_ASCII(const std::string& path) const
{
    return writeSTL(pRMesh, path);
}

bool Mesh::writeGeomview_ASCII(const std::string& path) const
{
    Visualizer3 view(path, NULL, true);
    if (!view.isValid()) return false;
    std::vector<Point3*> vCorners;
    pRMesh->getTriangleCorners(vCorners);
    view.setCoordinateDigits(coordinateDigits(
        vCorners, [](const Point3* p) -> const Point3& { return *p; }, meanEdgeLength(vCorners), 15));
    pRMesh->show(&view, pRMesh->hasColors() ? std::string() : std::string(Visualizer3::CGREEN), false, false);
    // A write that failed on the way shows up when the file is closed.
    return view.closeFile();
}

void Mesh::printStatistics(const std::string& caption) const
{
    pRMesh->printStatistics(caption);
}

void Mesh::colorizeFilledHoles()
{
    pRMesh->colorizeFilledHoles();
}

void Mesh::contrastSpread(double lowFrac, double highFrac)
{
    pRMesh->contrastSpread(lowFrac, highFrac);
}

} // namespace VELTH_QORVEL
