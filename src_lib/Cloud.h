// Cloud: one input point set on its way to cell bundles.
//
// It keeps its own copy of the points, estimates their average spacing from the Morton order of
// fine cell codes (two parallel sorts, no tree), sizes the one grid of the run so that a finest
// cell has the used spacing as its side and the points sit 5000 cells away from every face, and
// turns the points into one Bundle per occupied cell: scan points through Prepare, triangle
// corners through the triangle sampling.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Bundle.h"
#include "Calc.h"
#include "Pixel.h"
#include "Point3.h"
#include "velth_tools/SimplePool.h"

namespace VELTH_QORVEL
{

class Progress;

class Cloud
{
public:
    // spacingAbs > 0 gives the spacing; otherwise the estimate times spacingFactor is used.
    // numGrowSteps is handed to Prepare; -1 where none apply.
    Cloud(const std::string& name, double spacingAbs, double spacingFactor, bool bMelt, int numGrowSteps);
    ~Cloud();
    Cloud(const Cloud&) = delete;
    Cloud& operator=(const Cloud&) = delete;

    // Copies the points and bounds them. Points with a non-finite coordinate are left out (with
    // one warning giving their count); on the triangle road the whole triangle goes.
    void setInputPoints(const std::vector<Point3>& points);
    void setBounds(const std::vector<Point3>& points);

    // Sets detectedSpacing and usedSpacing; with an absolute spacing only usedSpacing.
    void estimateRes2();
    // Widens the bounding box by 5000 cells and creates the grid.
    void createCalc();

    // The two roads from points to bundles; grid is null in every call of the library.
    void prepareScanPoints(Calc* grid);
    // bSamplesOnly: the soup's samples are the result and are not meshed, which needs far less
    // memory per sample. bKeepWinding: also keep which way the soup faces in each cell (getCellWindings).
    void preparePixelsAndFeatures(double featureAngle, bool bSamplesOnly = false, bool bKeepWinding = false);

    // Appends (cell code, bundle) for every bundle in creation order; zeroCells becomes a copy
    // of the zero-cell codes.
    void getBundles3(std::vector<std::pair<CCD, Bundle*>>& out, std::vector<CCD>& zeroCells) const;

    // Triangle road only: which way the soup faces in each cell it touches, sorted by CCD.
    const std::vector<CellWinding>& getCellWindings() const { return vCellWindings; }

    double getDetectedSpacing() const { return detectedSpacing; }
    double getUsedSpacing() const { return usedSpacing; }
    Calc* getCalc() const { return pGrid.get(); }
    bool isPixelizer() const { return bMelt; }
    uint64_t getNumPoints() const { return numPoints; }
    // Minimum x, y, z, then maximum x, y, z.
    const double* getBounds() const { return bbox; }

private:
    // The shared set-up of both roads: false (with a message) when there is nothing to do or no
    // usable grid.
    bool prepareGrid();
    void createBundlesNew(std::vector<Point3>& points);
    // One pointer per corner of vPoints, in order: equal corners share the pointer to the
    // earliest of them.
    void mergeEqualCorners(std::vector<Point3*>& vCorners);
    // Grid arithmetic is only defined for a positive, finite spacing that the 21-level grid can
    // hold with its margin; anything else is refused here, with a message, before any cell code.
    bool isSpacingUsable() const;
    // What the machine can hold is checked before the cells are made, from the occupied cells
    // (scan points) or the triangles' areas (soup): false, with a message that says what to
    // change, for a request that would exhaust the memory or could mesh nothing at all.
    bool cellsFitMachine() const;
    bool samplesFitMachine(bool bSamplesOnly) const;
    double getMaxExtent() const;
    // The average point spacing from the Morton order of fine cell codes, counting its steps on
    // pStage when it is given; -1 (with a message) when the points have no extent or one so
    // small that the estimate underflows.
    double measureSpacing(Progress* pStage) const;
    // Turns the triangle corners (threes of unique corner pointers) into cell points and fills
    // the feature and border code pairs.
    void pixelTriangles(const std::vector<Point3*>& vCorners, double featureAngle, bool bKeepWinding,
                        std::vector<Point3>& vPixels);

    int numGrowSteps;
    std::string name;
    double spacingAbs;
    double spacingFactor;
    bool bMelt;
    uint64_t numPoints;
    double detectedSpacing;
    double usedSpacing;
    std::unique_ptr<Calc> pGrid;
    std::vector<Point3> vPoints;
    std::vector<Bundle*> vBundles;
    VELTH_TOOLS::SimplePool<Bundle> bundlePool;
    VELTH_TOOLS::SimplePool<Point3> pointPool;
    double bbox[6];
    std::vector<std::pair<CCD, CCD>> vFeatureCodePairs;
    std::vector<std::pair<CCD, CCD>> vBorderCodePairs;
    std::vector<CCD> vZeroCells;
    std::vector<CellWinding> vCellWindings;
};

} // namespace VELTH_QORVEL
