// The meshing operations from a host's side: generated clouds and soups go in through the
// exported interface, and the meshes that come out are checked for their topology (closed
// 2-manifold, Euler characteristic, consistent orientation) and their geometry (distance to the
// true surface, enclosed volume, vertex count).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "helpers/capture.h"
#include "helpers/meshTopology.h"
#include "helpers/progressRecorder.h"
#include "helpers/sphere.h"
#include "qorvel_api.h"

using namespace VELTH_QORVEL;
using qorvel_test::captureStdout;
using qorvel_test::MeshData;
using qorvel_test::meshData;
using qorvel_test::ProgressRecorder;
using qorvel_test::sphereCloud;
using qorvel_test::Topology;
using qorvel_test::topology;

namespace
{

const double TORUS_R(2.0);
const double TORUS_r(0.7);

// Rings around the tube, each with as many points as its length holds at the ring distance, so
// the density is even over the surface; every other ring is shifted by half a step.
std::vector<Point3> torusCloud(int numRings)
{
    std::vector<Point3> v;
    const double step(2.0 * M_PI * TORUS_r / numRings);
    for (int i = 0; i < numRings; ++i) {
        const double w(2.0 * M_PI * (i + 0.5) / numRings);
        const double ringRadius(TORUS_R + TORUS_r * std::cos(w));
        const int n(static_cast<int>(std::lround(2.0 * M_PI * ringRadius / step)));
        for (int j = 0; j < n; ++j) {
            const double u(2.0 * M_PI * (j + 0.5 * (i % 2)) / n);
            v.emplace_back(ringRadius * std::cos(u), ringRadius * std::sin(u), TORUS_r * std::sin(w));
        }
    }
    return v;
}

// The surface of the cube [-1, 1]^3 as a lattice of n x n cells per face, without the points
// of a disc of radius holeRadius in the middle of the +z face; coloured by position.
std::vector<Point3> cubeCloudWithHole(int n, double holeRadius)
{
    std::vector<Point3> v;
    const double h(2.0 / n);
    for (int axis = 0; axis < 3; ++axis) {
        for (double side : {-1.0, 1.0}) {
            for (int i = 0; i <= n; ++i) {
                for (int j = 0; j <= n; ++j) {
                    const double a(-1.0 + i * h), b(-1.0 + j * h);
                    if (axis == 2 && side > 0.0 && a * a + b * b < holeRadius * holeRadius) continue;
                    double c[3];
                    c[axis] = side;
                    c[(axis + 1) % 3] = a;
                    c[(axis + 2) % 3] = b;
                    v.emplace_back(c[0], c[1], c[2], uint8_t(100 + 50 * axis), uint8_t(i % 256), uint8_t(j % 256),
                                   255);
                }
            }
        }
    }
    return v;
}

// The twelve triangles of the cube [-s, s]^3, outward, as consecutive corner triples.
std::vector<Point3> cubeSoup(double s)
{
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<Point3> v;
    for (const auto& q : quads) {
        for (int k : {q[0], q[1], q[2], q[0], q[2], q[3]}) {
            v.emplace_back(k & 1 ? s : -s, k & 2 ? s : -s, k & 4 ? s : -s);
        }
    }
    return v;
}

double distToSphere(const Point3& p)
{
    return std::fabs(std::sqrt(p.x() * p.x() + p.y() * p.y() + p.z() * p.z()) - 1.0);
}

double distToTorus(const Point3& p)
{
    const double q(std::sqrt(p.x() * p.x() + p.y() * p.y()) - TORUS_R);
    return std::fabs(std::sqrt(q * q + p.z() * p.z()) - TORUS_r);
}

// Exact outside the cube and on its faces; inside it is the distance to the nearest face.
double distToUnitCube(const Point3& p)
{
    const double d[3] = {std::fabs(p.x()) - 1.0, std::fabs(p.y()) - 1.0, std::fabs(p.z()) - 1.0};
    const double inside(std::min(0.0, std::max(d[0], std::max(d[1], d[2]))));
    double outside(0.0);
    for (double c : d) outside += std::max(c, 0.0) * std::max(c, 0.0);
    return std::sqrt(outside) - inside;
}

// Sum of the signed tetrahedra to the origin: the enclosed volume of a closed, consistently
// oriented surface (negative when it faces inwards).
double enclosedVolume(const MeshData& data)
{
    double sum(0.0);
    for (size_t i = 0; i < data.vIndices.size(); i += 3) {
        const Point3& a(data.vPoints[data.vIndices[i]]);
        const Point3& b(data.vPoints[data.vIndices[i + 1]]);
        const Point3& c(data.vPoints[data.vIndices[i + 2]]);
        sum += a.x() * (b.y() * c.z() - b.z() * c.y()) - a.y() * (b.x() * c.z() - b.z() * c.x()) +
               a.z() * (b.x() * c.y() - b.y() * c.x());
    }
    return sum / 6.0;
}

// A surface given by point(u, v) over [0, 1) x [0, 1], periodic in u, as nu x nv quads split
// into triangles; triangles that collapse at the poles are left out. Wound outward (positive
// enclosed volume) where the surface closes.
std::vector<Point3> uvSoup(const std::function<Point3(double, double)>& point, int nu, int nv)
{
    std::vector<Point3> v;
    auto at([&](int i, int j) { return point(static_cast<double>(i % nu) / nu, static_cast<double>(j) / nv); });
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            const Point3 q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            for (const auto& tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
                const Point3 &a(q[tri[0]]), &b(q[tri[1]]), &c(q[tri[2]]);
                if (a == b || b == c || a == c) continue;
                v.insert(v.end(), {a, b, c});
            }
        }
    }
    MeshData data;
    data.vPoints = v;
    for (size_t i = 0; i < v.size(); ++i) data.vIndices.push_back(static_cast<int>(i));
    if (enclosedVolume(data) < 0.0) {
        for (size_t i = 0; i < v.size(); i += 3) std::swap(v[i + 1], v[i + 2]);
    }
    return v;
}

std::vector<Point3> woundInward(std::vector<Point3> v)
{
    for (size_t i = 0; i + 2 < v.size(); i += 3) std::swap(v[i + 1], v[i + 2]);
    return v;
}

// The triangles whose corners all satisfy keep.
std::vector<Point3> keptTriangles(const std::vector<Point3>& v, const std::function<bool(const Point3&)>& keep)
{
    std::vector<Point3> out;
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        if (keep(v[i]) && keep(v[i + 1]) && keep(v[i + 2])) out.insert(out.end(), {v[i], v[i + 1], v[i + 2]});
    }
    return out;
}

Point3 spherePoint(double u, double v)
{
    const double theta(2.0 * M_PI * u), phi(M_PI * v);
    return Point3(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi));
}

// A lumpy ball of radius about 10, star-shaped around the origin: at spacing 2 its remesh keeps
// edges of three and four triangles where two sheets come within two cells.
Point3 lumpPoint(double u, double v)
{
    const double theta(2.0 * M_PI * u), phi(M_PI * v);
    const double r(10.0 * (1.0 + 0.2 * std::sin(3.0 * theta) * std::sin(4.0 * phi) + 0.1 * std::cos(5.0 * phi)));
    return Point3(r * std::sin(phi) * std::cos(theta), r * std::sin(phi) * std::sin(theta), r * std::cos(phi));
}

// The share of the mesh's area that faces away from the origin.
double outwardAreaShare(const MeshData& data)
{
    double outward(0.0), total(0.0);
    for (size_t i = 0; i < data.vIndices.size(); i += 3) {
        const Point3& a(data.vPoints[data.vIndices[i]]);
        const Point3& b(data.vPoints[data.vIndices[i + 1]]);
        const Point3& c(data.vPoints[data.vIndices[i + 2]]);
        const Vector3 e1(b - a), e2(c - a);
        const Vector3 n(e1.y() * e2.z() - e1.z() * e2.y(), e1.z() * e2.x() - e1.x() * e2.z(), e1.x() * e2.y() - e1.y() * e2.x());
        const Vector3 centre((a.x() + b.x() + c.x()) / 3.0, (a.y() + b.y() + c.y()) / 3.0, (a.z() + b.z() + c.z()) / 3.0);
        total += n.length();
        if (n * centre > 0.0) outward += n.length();
    }
    return total > 0.0 ? outward / total : 0.0;
}

double maxDistance(const MeshData& data, double (*dist)(const Point3&))
{
    double d(0.0);
    for (const Point3& p : data.vPoints) d = std::max(d, dist(p));
    return d;
}

bool sameMesh(const MeshData& a, const MeshData& b)
{
    if (a.vIndices != b.vIndices || a.vPoints.size() != b.vPoints.size()) return false;
    for (size_t i = 0; i < a.vPoints.size(); ++i) {
        if (a.vPoints[i] != b.vPoints[i]) return false;
    }
    return true;
}

// Runs fn on a thread of its own with a fresh recorder subscribed, so that no subscriber
// outlives its use; the thread's progress root goes with the thread.
std::vector<std::pair<std::string, double>> recordOnOwnThread(const std::function<void()>& fn)
{
    ProgressRecorder recorder;
    std::thread worker([&]() {
        subscribe(&recorder);
        fn();
    });
    worker.join();
    return recorder.vReports;
}

struct SurfaceCase
{
    const char* name;
    std::vector<Point3> (*cloud)();
    double spacingFactor; // used when spacingAbs is not positive
    double spacingAbs;
    double (*dist)(const Point3&);
    int64_t euler;
    double volume;
    int64_t minVertices;
    int64_t maxVertices;
};

std::vector<Point3> sphere20k()
{
    return sphereCloud(20000, 1.0);
}

std::vector<Point3> torus60()
{
    return torusCloud(60);
}

const SurfaceCase surfaceCases[] = {
    {"sphere by factor", sphere20k, 2.0, -1.0, distToSphere, 2, 4.0 / 3.0 * M_PI, 1500, 5000},
    {"sphere by spacing", sphere20k, -1.0, 0.08, distToSphere, 2, 4.0 / 3.0 * M_PI, 700, 3500},
    {"torus by factor", torus60, 2.0, -1.0, distToTorus, 0, 2.0 * M_PI * M_PI * TORUS_R * TORUS_r * TORUS_r, 800,
     3000},
};

} // namespace

TEST(Reconstruct, ClosedSurfaceCloudGivesClosedOrientedMeshOfTheSameShape)
{
    for (const SurfaceCase& c : surfaceCases) {
        SCOPED_TRACE(c.name);
        std::vector<Point3> points(c.cloud());
        const std::vector<Point3> before(points);
        const MeshPtr mesh(c.spacingAbs > 0.0 ? reconstruct_abs(points, c.spacingAbs, 0)
                                              : reconstruct_auto(points, c.spacingFactor, 0));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(before, points);
        const MeshData data(meshData(mesh));
        const Topology t(topology(data));
        EXPECT_TRUE(t.isClosedManifold()) << t.numBorderEdges << " border, " << t.numNonManifoldEdges
                                          << " non-manifold edges";
        EXPECT_TRUE(t.bOriented);
        EXPECT_EQ(c.euler, t.euler());
        EXPECT_GE(t.numVertices, c.minVertices);
        EXPECT_LE(t.numVertices, c.maxVertices);
        EXPECT_LT(maxDistance(data, c.dist), 1e-9);
        // Signed: a closed result faces outwards.
        EXPECT_NEAR(c.volume, enclosedVolume(data), 0.03 * c.volume);
    }
}

TEST(Reconstruct, GrowStepsCloseAHoleWithColouredVerticesOnTheSurface)
{
    std::vector<Point3> points(cubeCloudWithHole(60, 0.3));
    const double spacing(2.0 * estimateAvgSpacing(points));
    const MeshPtr open(reconstruct_auto(points, 2.0, 0));
    const MeshPtr closed(reconstruct_auto(points, 2.0, 5));
    ASSERT_TRUE(open);
    ASSERT_TRUE(closed);
    const Topology tOpen(topology(meshData(open)));
    const MeshData closedData(meshData(closed));
    const Topology tClosed(topology(closedData));

    EXPECT_GT(tOpen.numBorderEdges, 0);
    EXPECT_EQ(1, tOpen.euler());
    EXPECT_TRUE(tClosed.isClosedManifold()) << tClosed.numBorderEdges << " border edges";
    EXPECT_EQ(2, tClosed.euler());
    // The filled vertices are smoothed into the plane of the face and coloured like the rest.
    EXPECT_GT(tClosed.numVertices, tOpen.numVertices);
    EXPECT_LT(maxDistance(closedData, distToUnitCube), 0.5 * spacing);
    for (const Point3& p : closedData.vPoints) ASSERT_TRUE(p.hasColor()) << p;
    EXPECT_NEAR(8.0, enclosedVolume(closedData), 0.02 * 8.0);
}

TEST(Reconstruct, SameMeshScaledInEveryUnit)
{
    // Powers of two keep every cell index and comparison exact, so a cloud with a hole closed by
    // several grow steps must give the same mesh at every scale, only scaled.
    const std::vector<Point3> points(qorvel_test::capSphere(20000, 1.0, 0.4));
    MeshData reference;
    for (int exponent : {0, 0, -10, 10}) {
        SCOPED_TRACE(exponent);
        const double scale(std::ldexp(1.0, exponent));
        std::vector<Point3> scaled(points);
        for (Point3& p : scaled) p = Point3(p.x() * scale, p.y() * scale, p.z() * scale);
        const MeshPtr mesh(reconstruct_auto(scaled, 2.0, 4));
        ASSERT_TRUE(mesh);
        MeshData data(meshData(mesh));
        for (Point3& p : data.vPoints) p = Point3(p.x() / scale, p.y() / scale, p.z() / scale);
        if (reference.vPoints.empty()) {
            reference = data;
            continue;
        }
        const Topology t(topology(data)), tRef(topology(reference));
        EXPECT_EQ(tRef.numVertices, t.numVertices);
        EXPECT_EQ(tRef.numTriangles, t.numTriangles);
        EXPECT_EQ(tRef.numBorderEdges, t.numBorderEdges);
        EXPECT_EQ(tRef.numNonManifoldEdges, t.numNonManifoldEdges);
        EXPECT_EQ(tRef.euler(), t.euler());
        // The same vertices: only the random jitter of added vertices differs, a small fraction
        // of a cell. (Which diagonal a flip takes may follow that jitter.)
        std::vector<Point3> vRef(reference.vPoints);
        std::sort(vRef.begin(), vRef.end());
        const double tol(1e-3);
        for (const Point3& p : data.vPoints) {
            auto it(std::lower_bound(vRef.begin(), vRef.end(), Point3(p.x() - tol, -1e300, -1e300)));
            bool bFound(false);
            for (; !bFound && it != vRef.end() && it->x() <= p.x() + tol; ++it)
                bFound = std::hypot(p.x() - it->x(), p.y() - it->y(), p.z() - it->z()) < tol;
            ASSERT_TRUE(bFound) << p;
        }
    }
}

TEST(Melt, CubeSoupBecomesClosedCubeThatKeepsItsCorners)
{
    std::vector<Point3> corners(cubeSoup(1.0));
    const double spacing(0.1);
    const MeshPtr mesh(melt(corners, spacing, 10.0));
    ASSERT_TRUE(mesh);
    const MeshData data(meshData(mesh));
    const Topology t(topology(data));
    EXPECT_TRUE(t.isClosedManifold()) << t.numBorderEdges << " border, " << t.numNonManifoldEdges
                                      << " non-manifold edges";
    EXPECT_TRUE(t.bOriented);
    EXPECT_EQ(2, t.euler());
    // About one vertex per cell of the surface: 24 / 0.01.
    EXPECT_GE(t.numVertices, 1800);
    EXPECT_LE(t.numVertices, 3000);
    EXPECT_LT(maxDistance(data, distToUnitCube), 0.1 * spacing);
    EXPECT_NEAR(8.0, enclosedVolume(data), 0.01 * 8.0);
    for (const Point3& corner : cubeSoup(1.0)) {
        double nearest(std::numeric_limits<double>::max());
        for (const Point3& p : data.vPoints) {
            nearest = std::min(nearest, std::sqrt((p.x() - corner.x()) * (p.x() - corner.x()) +
                                                  (p.y() - corner.y()) * (p.y() - corner.y()) +
                                                  (p.z() - corner.z()) * (p.z() - corner.z())));
        }
        EXPECT_LT(nearest, 0.01 * spacing) << corner;
    }
}

// A remesh faces the way its soup faces; a closed one faces outward whichever way its soup was
// wound, also where two sheets came so close that the remesh keeps edges of three triangles.
TEST(Melt, RemeshFacesAsItsSoupAndClosedOnesOutward)
{
    const std::vector<Point3> sphere(uvSoup(spherePoint, 48, 32));
    const std::vector<Point3> capless(keptTriangles(sphere, [](const Point3& p) { return p.z() < 0.7; }));
    const std::vector<Point3> lidless(keptTriangles(cubeSoup(1.0), [](const Point3& p) { return p.z() < 1.0; }));
    const std::vector<Point3> lump(uvSoup(lumpPoint, 60, 48));
    const struct
    {
        const char* name;
        std::vector<Point3> soup;
        double spacing;
        bool bClosed;
        bool bOutward;
    } cases[] = {
        {"sphere", sphere, 0.1, true, true},
        {"sphere wound inward", woundInward(sphere), 0.1, true, true},
        {"sphere without a cap", capless, 0.1, false, true},
        {"sphere without a cap wound inward", woundInward(capless), 0.1, false, false},
        {"box without a lid", lidless, 0.1, false, true},
        {"box without a lid wound inward", woundInward(lidless), 0.1, false, false},
        {"lump touching itself", lump, 2.0, true, true},
        {"lump touching itself wound inward", woundInward(lump), 2.0, true, true},
    };
    for (const auto& c : cases) {
        std::vector<Point3> corners(c.soup);
        const MeshPtr mesh(melt(corners, c.spacing, 10.0));
        ASSERT_TRUE(mesh) << c.name;
        const MeshData data(meshData(mesh));
        const Topology t(topology(data));
        EXPECT_EQ(c.bClosed, t.numBorderEdges == 0) << c.name << ": " << t.numBorderEdges << " border edges";
        if (c.spacing > 1.0) {
            EXPECT_GT(t.numNonManifoldEdges, 0) << c.name;
        }
        const double share(outwardAreaShare(data));
        if (c.bOutward) {
            EXPECT_GT(share, 0.9) << c.name;
        } else {
            EXPECT_LT(share, 0.1) << c.name;
        }
        if (c.bClosed) {
            EXPECT_GT(enclosedVolume(data), 0.0) << c.name;
        }
    }
}

TEST(ToCloud, SoupSamplesLieOnTheTrianglesAfterWhatTheOutputHeld)
{
    std::vector<Point3> corners(cubeSoup(1.0));
    for (Point3& c : corners) c.setColor(10, 20, 30, 255);
    const Point3 first(7.0, 8.0, 9.0);
    std::vector<Point3> out{first};
    const double spacing(0.1);
    toCloud(corners, spacing, 15.0, out);

    ASSERT_FALSE(out.empty());
    EXPECT_EQ(first, out.front());
    EXPECT_FALSE(out.front().hasColor());
    const std::vector<Point3> samples(out.begin() + 1, out.end());
    // About one sample per cell of the surface: 24 / 0.01.
    EXPECT_GE(samples.size(), 2000u);
    EXPECT_LE(samples.size(), 3000u);
    std::set<Point3> sDistinct(samples.begin(), samples.end());
    EXPECT_EQ(samples.size(), sDistinct.size());
    size_t numColoured(0);
    for (const Point3& p : samples) {
        EXPECT_LT(distToUnitCube(p), 1e-9) << p;
        if (p.hasColor()) {
            ++numColoured;
            EXPECT_EQ(10, p.r());
            EXPECT_EQ(30, p.b());
        }
    }
    // The cube's corners keep their colour; the samples between them have none.
    EXPECT_EQ(8u, numColoured);
}

TEST(MeshingOperations, InputThatGivesNothingToMeshIsRefusedWithAMessage)
{
    const double nan(std::numeric_limits<double>::quiet_NaN());
    std::vector<Point3> sphere(sphereCloud(2000, 1.0));
    std::vector<Point3> none;
    std::vector<Point3> soup(cubeSoup(1.0));
    std::vector<Point3> soupAndOne(soup);
    soupAndOne.emplace_back(0.5, 0.5, 0.5);

    struct Case
    {
        const char* name;
        std::function<MeshPtr()> run;
    };
    const Case cases[] = {
        {"no points", [&] { return reconstruct_auto(none, 2.0, 0); }},
        {"zero spacing", [&] { return reconstruct_abs(sphere, 0.0, 0); }},
        {"negative spacing", [&] { return reconstruct_abs(sphere, -0.1, 0); }},
        {"spacing not a number", [&] { return reconstruct_abs(sphere, nan, 0); }},
        {"zero factor", [&] { return reconstruct_auto(sphere, 0.0, 0); }},
        {"spacing too fine for the grid", [&] { return reconstruct_abs(sphere, 1e-7, 0); }},
        {"grow steps beyond the margin", [&] { return reconstruct_auto(sphere, 2.0, 100000); }},
        {"melt without corners", [&] { return melt(none, 0.1, 10.0); }},
        {"melt of a broken triangle", [&] { return melt(soupAndOne, 0.1, 10.0); }},
        {"melt at zero spacing", [&] { return melt(soup, 0.0, 10.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshPtr mesh;
        const std::string text(captureStdout([&] { mesh = c.run(); }));
        EXPECT_FALSE(mesh);
        EXPECT_NE(std::string::npos, text.find("[QORVEL Message]")) << text;
    }

    const std::vector<Point3> kept{Point3(1.0, 2.0, 3.0)};
    for (std::vector<Point3>* pCorners : {&none, &soupAndOne}) {
        std::vector<Point3> out(kept);
        const std::string text(captureStdout([&] { toCloud(*pCorners, 0.1, 15.0, out); }));
        EXPECT_EQ(kept, out);
        EXPECT_NE(std::string::npos, text.find("[QORVEL Message]")) << text;
    }
}

TEST(MeshingOperations, ReportTheirNameAndEndWithOneCompletion)
{
    struct Case
    {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"Reconstruct",
         [] {
             std::vector<Point3> points(sphereCloud(20000, 1.0));
             ASSERT_TRUE(reconstruct_auto(points, 2.0, 1));
         }},
        {"Melt",
         [] {
             std::vector<Point3> corners(cubeSoup(1.0));
             ASSERT_TRUE(melt(corners, 0.05, 10.0));
         }},
        {"ToCloud",
         [] {
             std::vector<Point3> corners(cubeSoup(1.0)), out;
             toCloud(corners, 0.05, 15.0, out);
         }},
        {"Reconstruct",
         [] {
             std::vector<Point3> none;
             captureStdout([&] { EXPECT_FALSE(reconstruct_auto(none, 2.0, 0)); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto vReports(recordOnOwnThread(c.run));
        ASSERT_FALSE(vReports.empty());
        double last(0.0);
        int numComplete(0);
        for (const auto& report : vReports) {
            EXPECT_EQ(c.name, report.first);
            EXPECT_GE(report.second, last);
            EXPECT_LE(report.second, 1.0);
            if (report.second == 1.0) ++numComplete;
            last = report.second;
        }
        EXPECT_EQ(1, numComplete);
        EXPECT_EQ(1.0, vReports.back().second);
        EXPECT_LE(vReports.size(), 400u);
    }
}

TEST(MeshingOperations, LeaveTheThreadIdleForStandalonePostProcessing)
{
    const auto vReports(recordOnOwnThread([] {
        std::vector<Point3> points(sphereCloud(5000, 1.0));
        const MeshPtr mesh(reconstruct_auto(points, 2.0, 0));
        ASSERT_TRUE(mesh);
        reduce(mesh, 0.5, 5.0);
    }));
    ASSERT_FALSE(vReports.empty());
    EXPECT_EQ("Reduce", vReports.back().first);
    EXPECT_EQ(1.0, vReports.back().second);
}

// A host may end an operation from its subscriber by throwing; whatever the operation had built
// by then is released (the sanitizer build checks for leaks), and the thread is ready for the
// next operation. The thresholds put the failure into the intake, the extraction, the repair
// and the coordinate mesh of each road.
TEST(MeshingOperations, FailureInTheMiddleLeavesNothingBehind)
{
    struct Abort
    {
    };
    class ThrowingRecorder : public ProgressBase
    {
    public:
        void update(const std::string&, double fraction) override
        {
            if (fraction >= throwFrom && fraction < 1.0) throw Abort();
        }
        double throwFrom = 2.0;
    };

    std::vector<Point3> points(sphereCloud(20000, 1.0));
    std::vector<Point3> corners(cubeSoup(1.0));
    ThrowingRecorder recorder;
    std::thread worker([&] {
        subscribe(&recorder);
        for (double fraction : {0.0, 0.05, 0.2, 0.5, 0.8, 0.9}) {
            SCOPED_TRACE(fraction);
            recorder.throwFrom = fraction;
            EXPECT_THROW(reconstruct_auto(points, 2.0, 1), Abort);
        }
        for (double fraction : {0.0, 0.01, 0.1, 0.25}) {
            SCOPED_TRACE(fraction);
            recorder.throwFrom = fraction;
            EXPECT_THROW(melt(corners, 0.05, 10.0), Abort);
        }
        recorder.throwFrom = 2.0;
        EXPECT_TRUE(reconstruct_auto(points, 2.0, 1));
        EXPECT_TRUE(melt(corners, 0.05, 10.0));
    });
    worker.join();
}

TEST(MeshingOperations, ConcurrentHostThreadsGetTheSerialResults)
{
    std::vector<Point3> sphere(sphereCloud(20000, 1.0));
    std::vector<Point3> torus(torusCloud(60));
    // Without grow steps no random number is drawn, so each result is reproducible.
    const MeshData serialSphere(meshData(reconstruct_auto(sphere, 2.0, 0)));
    const MeshData serialTorus(meshData(reconstruct_auto(torus, 2.0, 0)));

    MeshPtr parallelSphere, parallelTorus;
    ProgressRecorder sphereRecorder, torusRecorder;
    std::thread a([&] {
        subscribe(&sphereRecorder);
        parallelSphere = reconstruct_auto(sphere, 2.0, 0);
    });
    std::thread b([&] {
        subscribe(&torusRecorder);
        std::vector<Point3> torusCopy(torus);
        parallelTorus = reconstruct_auto(torusCopy, 2.0, 0);
    });
    a.join();
    b.join();

    ASSERT_TRUE(parallelSphere);
    ASSERT_TRUE(parallelTorus);
    EXPECT_TRUE(sameMesh(serialSphere, meshData(parallelSphere)));
    EXPECT_TRUE(sameMesh(serialTorus, meshData(parallelTorus)));
    // Each thread's subscriber hears its own operation only, up to its end.
    for (const ProgressRecorder* pRecorder : {&sphereRecorder, &torusRecorder}) {
        ASSERT_FALSE(pRecorder->vReports.empty());
        EXPECT_EQ(1.0, pRecorder->vReports.back().second);
        for (const auto& report : pRecorder->vReports) EXPECT_EQ("Reconstruct", report.first);
    }
}

TEST(MeshingOperations, WorkAgainAfterThePoolsAreDestroyed)
{
    std::vector<Point3> points(sphereCloud(20000, 1.0));
    const MeshData before(meshData(reconstruct_auto(points, 2.0, 0)));
    destroySingletons();
    destroySingletons();
    const MeshPtr after(reconstruct_auto(points, 2.0, 0));
    ASSERT_TRUE(after);
    EXPECT_TRUE(sameMesh(before, meshData(after)));
    // The returned mesh owns everything it hands out, whatever happens to the pools.
    destroySingletons();
    EXPECT_EQ(before.vIndices.size() / 3, after->getNumT());
}
