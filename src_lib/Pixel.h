// Pixel: a triangle soup turned into one point per grid cell it touches (melt and toCloud).
//
// Edges first, faces last: border and feature edges, chained, put their vertices and raster
// points exactly on the edge; smooth edges put a point on their first triangle's plane; the
// face sweep only fills the cells no edge reached. So sharp lines survive the resampling.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "Calc.h"
#include "FeatureMgr.h"
#include "Plane.h"
#include "Point3.h"
#include "Vector3.h"

namespace VELTH_QORVEL
{

// One non-degenerate triangle with its corners in vertex order (ascending address in the
// caller's contiguous corner vector). The input winding plays no part in the sampling; it is
// kept only to tell the remesh which way the soup faces.
struct Tri
{
    // nnv: the unit normal in the order pVtx0, pVtx1, pVtx2, as the validity check found it;
    // windingArea: the triangle's area, negative where the input winding runs against that order.
    Tri(Point3* pVtx0, Point3* pVtx1, Point3* pVtx2, const Vector3& nnv, double windingArea);

    // The unit normal of the triangle traversed pA -> pB -> third corner; (pA, pB) must be one
    // of its edges, in either order.
    Vector3 getNNV(const Point3* pA, const Point3* pB) const;

    Point3* pVtx0;
    Point3* pVtx1;
    Point3* pVtx2;
    // Normal in the order pVtx0, pVtx1, pVtx2.
    Vector3 nnv;
    double windingArea;
};

// A point and the RCD of the cell that holds it.
typedef std::pair<RCD, Point3> CellPoint;

// A cell and the sum of the area-weighted winding normals of the soup inside it: which way the
// soup faces there.
typedef std::pair<CCD, Vector3> CellWinding;

class Pixel
{
public:
    // vTriangleCorners: three pointers per triangle, equal corners sharing one object, all
    // objects in one vector owned by the caller that stays in place until pixelTriangles has
    // returned. Degenerate triangles are skipped with a warning.
    Pixel(const std::vector<Point3*>& vTriangleCorners, Calc* pCalc);
    ~Pixel() = default;
    Pixel(const Pixel&) = delete;
    Pixel& operator=(const Pixel&) = delete;

    // Appends one point per touched cell (triangle vertices keep their colour, all other points
    // have none), and the CCD pairs of consecutive cells along feature and border edges (smaller
    // code first) and along border edges alone. featureAngle is in degrees; 361 means that only
    // border edges count as features. With pWindings, also appends one CellWinding per cell a
    // triangle touches (the cells along its edges and those of its face sweep), each cell taking an
    // equal share of the triangle's area, sorted by CCD. Call once.
    void pixelTriangles(std::vector<Point3>& points, std::vector<std::pair<CCD, CCD>>& featurePairs,
                        std::vector<std::pair<CCD, CCD>>& borderPairs, double featureAngle,
                        std::vector<CellWinding>* pWindings = nullptr);

    size_t getNumTriangles() const { return vTri.size(); }

private:
    typedef std::pair<std::pair<Point3*, Point3*>, Tri*> Edge2Tri;

    // An edge between two triangles that continue each other within the feature angle.
    struct SmoothEdge
    {
        SmoothEdge(Point3* pA_, Point3* pB_, const Plane& plane_) : pA(pA_), pB(pB_), plane(plane_) {}
        Point3* pA;
        Point3* pB;
        Plane plane;
    };

    void linkEdge2T(const std::vector<Point3*>& vTriangleCorners);
    void bfsSort();
    void pixelAllEdges(double featureAngle, std::vector<CellPoint>& edgeCellPoints,
                       std::vector<std::pair<CCD, CCD>>& featurePairs, std::vector<std::pair<CCD, CCD>>& borderPairs);
    void reorderFeatureEdges(std::vector<FeatureEntry>& featureEntries);
    void rasterizeEdge(const Point3& a, const Point3& b, std::vector<CellPoint>& vEdgeRaster) const;
    Point3 getMidOfCutPlane(RCD rcd, const Plane& plane, bool& ok) const;
    void convertOneT(const Point3* p0, const Point3* p1, const Point3* p2, std::vector<CellPoint>& cellPoints) const;
    void rasterizePlane(const Plane& plane, const Point3& A, const Point3& B, std::vector<CellPoint>& cellPoints) const;
    void addWinding(const Tri& tri, const std::vector<CellPoint>& vSwept, size_t firstSwept,
                    std::vector<CellPoint>& vEdgeCells, std::vector<RCD>& vCells,
                    std::vector<CellWinding>& vWindings) const;

    Calc* pCalc;
    double spacingAbs;
    // The triangles live in one array in creation order; pointers into it order triangles by
    // creation wherever a tie between them has to be broken.
    std::vector<Tri> vTriStore;
    // After construction in breadth-first order over shared edges.
    std::vector<Tri*> vTri;
    // Three entries per triangle, endpoints in vertex order; sorted by (first, second, triangle).
    std::vector<Edge2Tri> vEdge2Tri;
};

} // namespace VELTH_QORVEL
