// CloudMgr: the point intake of one meshing operation.
//
// Lives on the operation's stack: one setInputPoints call turns the caller's points into cell
// bundles inside a Cloud, getBundles hands them to the meshing driver, and the destructor
// releases the cloud with its grid, bundles and points.
#pragma once

#include <memory>
#include <vector>

#include "Bundle.h"
#include "Calc.h"
#include "Pixel.h"
#include "Point3.h"

namespace VELTH_QORVEL
{

class Cloud;

class CloudMgr
{
public:
    // bSamplesOnly: a triangle soup's samples are the result (toCloud), not meshed after the
    // intake; the memory the intake weighs before sampling depends on it.
    explicit CloudMgr(bool bSamplesOnly = false);
    ~CloudMgr();
    CloudMgr(const CloudMgr&) = delete;
    CloudMgr& operator=(const CloudMgr&) = delete;

    // Copies the points into a new cloud, estimates the spacing (unless spacingAbs > 0 gives it),
    // creates the grid and builds one bundle per occupied cell: bMelt true reads the points as
    // triangle corners in threes, false as a scan cloud prepared with numGrowSteps grow steps.
    // -1 marks a spacing or a grow-step count that is not given; featureAngle (degrees) is read
    // only for triangles; grid must be null (the cloud sizes its own). Returns the detected
    // spacing, -1 when spacingAbs was given or no estimate was possible. Input that gives no
    // usable grid (no finite point, a spacing that is not positive or needs more than 2^21
    // cells per axis) is reported and leaves the cloud without grid and bundles. The caller's
    // vector is not changed.
    double setInputPoints(const std::vector<Point3>& points, double spacingAbs, double spacingFactor, bool bMelt,
                          double featureAngle, Calc* grid, int numGrowSteps);

    // Appends the first cloud's bundles to bundles, one per occupied cell in ascending cell
    // code; sets grid to its grid (null when it has none) and zeroCells to the sorted codes of
    // the cells that the grow steps added. Everything stays owned by the cloud. Where two
    // bundles share a code the last of the run is handed out; if the first of the run is
    // coloured, it gets the channel means of the run.
    void getBundles(std::vector<Bundle*>& bundles, Calc*& grid, std::vector<CCD>& zeroCells);

    // Asks the triangle road of the next setInputPoints to keep which way the soup faces in each
    // cell, for a remesh to face the same way.
    void keepSoupWinding() { bKeepWinding = true; }
    // Which way the soup faces in each cell it touches, sorted by CCD; empty unless asked for.
    const std::vector<CellWinding>& getCellWindings() const;

    // The first cloud, null before setInputPoints.
    Cloud* getCloud() const;

private:
    std::vector<std::unique_ptr<Cloud>> vClouds;
    double spacingAbs;
    double spacingFactor;
    bool bMelt;
    bool bSamplesOnly;
    bool bKeepWinding;
};

} // namespace VELTH_QORVEL
