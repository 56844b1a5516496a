// The exported helpers around meshing, from a host's side: the spacing estimate, centring a
// cloud and the hole view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/capture.h"
#include "helpers/files.h"
#include "helpers/meshTopology.h"
#include "helpers/progressRecorder.h"
#include "helpers/sphere.h"
#include "qorvel_api.h"

using namespace VELTH_QORVEL;
using qorvel_test::captureStdout;
using qorvel_test::ProgressRecorder;
using qorvel_test::sphereCloud;
namespace fs = std::filesystem;

namespace
{

// The n*n points lie on the plane z = 0.5x. Neighbours along j are exactly step apart, while
// neighbours along i differ in x and z and so lie sqrt(1 + 0.25) = 1.118 steps apart.
std::vector<Point3> planeGrid(int n, double step)
{
    std::vector<Point3> v;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) v.emplace_back(i * step, j * step, 0.5 * i * step);
    }
    return v;
}

// The sphere without the points of a cap around the +z pole.
std::vector<Point3> openSphereCloud(int n, double capHeight)
{
    std::vector<Point3> v(sphereCloud(n, 1.0));
    std::vector<Point3> kept;
    for (const Point3& p : v) {
        // Returns fewer than n points, as the cap's are dropped: a capHeight of 0.3 keeps z < 0.7.
        // The rim of the missing cap is what gives the mesh an open border.
        if (p.z() < 1.0 - capHeight) kept.push_back(p);
    }
    return kept;
}

// findHoles writes into the working folder: each case gets a fresh one.
class FindHoles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = qorvel_test::makeTempDir("qorvel_api_");
        // The folder has to exist before it can become the working folder, hence the optional: it
        // is filled here and emptied in TearDown ahead of the removal.
        cwd.emplace(dir);
    }
    void TearDown() override
    {
        // Windows cannot remove the folder while it is the working folder.
        cwd.reset();
        fs::remove_all(dir);
    }
    fs::path dir;
    std::optional<qorvel_test::WorkingDir> cwd;
};

} // namespace

TEST(EstimateAvgSpacing, FindsTheStepOfARegularGridAtAnyScale)
{
    const double slope(std::sqrt(1.25)); // the grid lies on a tilted plane: its steps are this long
    const struct
    {
        int n;
        double step;
    } cases[] = {{100, 0.1}, {100, 2.5}, {60, 1e-3}, {150, 40.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        std::vector<Point3> points(planeGrid(c.n, c.step));
        // The copy shows that the estimate neither moves nor reorders the caller's points.
        const std::vector<Point3> before(points);
        const double spacing(estimateAvgSpacing(points));
        EXPECT_GT(spacing, 0.8 * c.step);
        // The two neighbour distances are 1 and 1.118 steps, so the accepted range runs from 0.8
        // to about 1.45 steps. For a step of 0.1 that is 0.08 to 0.145.
        EXPECT_LT(spacing, 1.3 * slope * c.step);
        EXPECT_EQ(before, points);
    }
}

TEST(EstimateAvgSpacing, CloudWithoutExtentGivesNoSpacing)
{
    // No points, and five equal points: neither cloud has a box with any size, and both must yield
    // the marker value -1.0 rather than 0 or NaN.
    for (std::vector<Point3> points : {std::vector<Point3>(), std::vector<Point3>(5, Point3(1.0, 2.0, 3.0))}) {
        double spacing(0.0);
        captureStdout([&] { spacing = estimateAvgSpacing(points); });
        EXPECT_EQ(-1.0, spacing);
    }
}

TEST(EstimateAvgSpacing, SendsNoCompletionAndTheNextOperationStartsAfresh)
{
    ProgressRecorder recorder;
    // A failing ASSERT_ leaves only this lambda, so join() is still reached. The recorder is
    // declared before the thread and outlives it, which keeps the subscribed pointer valid.
    std::thread worker([&] {
        subscribe(&recorder);
        std::vector<Point3> points(sphereCloud(5000, 1.0));
        EXPECT_GT(estimateAvgSpacing(points), 0.0);
        // Marks where the estimate's reports end, so that the later ones can be attributed to the
        // reconstruction alone.
        const size_t numEstimateReports(recorder.vReports.size());
        for (const auto& report : recorder.vReports) {
            EXPECT_EQ("Density Estimation", report.first);
            // A value of 1.0 means completion, which the estimate must leave unreported.
            EXPECT_LT(report.second, 1.0);
        }
        ASSERT_TRUE(reconstruct_auto(points, 2.0, 0));
        // Also guarantees that back() below has an element and that it belongs to the
        // reconstruction.
        ASSERT_GT(recorder.vReports.size(), numEstimateReports);
        for (size_t i = numEstimateReports; i < recorder.vReports.size(); ++i) {
            EXPECT_EQ("Reconstruct", recorder.vReports[i].first);
        }
        EXPECT_EQ(1.0, recorder.vReports.back().second);
    });
    worker.join();
}

TEST(AutoOffset, CentresTheBoundingBoxAndKeepsColours)
{
    const struct
    {
        const char* name;
        std::vector<Point3> in;
        std::vector<Point3> out;
        // The offset is the middle of the box, not the mean of the points. For two points, x spans
        // -1 to 3, y 0 to 2 and z 4 to 6, giving (1, 1, 5). These values are exact in binary, so
        // the test can compare with EXPECT_EQ.
        double offset[3];
    } cases[] = {
        {"empty", {}, {}, {0.0, 0.0, 0.0}},
        {"one point", {Point3(1.0, -2.0, 3.5)}, {Point3(0.0, 0.0, 0.0)}, {1.0, -2.0, 3.5}},
        {"two points",
         {Point3(-1.0, 0.0, 4.0, 1, 2, 3, 4), Point3(3.0, 2.0, 6.0)},
         {Point3(-2.0, -1.0, -1.0), Point3(2.0, 1.0, 1.0)},
         {1.0, 1.0, 5.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point3> points(c.in);
        // Start values that no case expects, so an output left unwritten is noticed, even for the
        // empty cloud, which must yield zeros.
        double x(-7.0), y(-7.0), z(-7.0);
        autoOffset(points, x, y, z);
        EXPECT_EQ(c.offset[0], x);
        EXPECT_EQ(c.offset[1], y);
        EXPECT_EQ(c.offset[2], z);
        // The expected points have no colour while one input has, so this passes only if Point3's
        // comparison leaves colour out. That is why the loop below checks colour separately.
        ASSERT_EQ(c.out, points);
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(c.in[i].hasColor(), points[i].hasColor());
            EXPECT_EQ(c.in[i].r(), points[i].r());
            EXPECT_EQ(c.in[i].a(), points[i].a());
        }
    }
}

TEST_F(FindHoles, DrawsEveryBorderEdgeOfTheMeshInRed)
{
    std::vector<Point3> points(openSphereCloud(20000, 0.3));
    const MeshPtr mesh(reconstruct_auto(points, 2.0, 0));
    ASSERT_TRUE(mesh);
    const int64_t numBorder(qorvel_test::topology(qorvel_test::meshData(mesh)).numBorderEdges);
    // With a closed mesh the counts below could agree at zero and prove nothing.
    ASSERT_GT(numBorder, 0);
    captureStdout([&] { findHoles(mesh); });

    // The relative name resolves to the fresh folder that SetUp entered.
    std::ifstream in("holes.list");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s(text.str());
    EXPECT_EQ(0u, s.find("LIST\n{\n"));
    // The border as one VECT of two-point lines: its header gives the count.
    const size_t vect(s.find("VECT\n"));
    ASSERT_NE(std::string::npos, vect);
    // Skips the five characters of "VECT" and its newline, so the next two numbers are the line
    // count and the point count.
    std::istringstream header(s.substr(vect + 5));
    int64_t numLines(0), numPoints(0);
    header >> numLines >> numPoints;
    EXPECT_EQ(numBorder, numLines);
    EXPECT_EQ(2 * numBorder, numPoints);
    EXPECT_NE(std::string::npos, s.find("\n1 0 0 0.5\n"));
}

// The fresh folder matters here: a list left by another case would look as if this call had
// written it.
TEST_F(FindHoles, WithoutAMeshWarnsAndWritesNothing)
{
    const std::string text(captureStdout([] { findHoles(MeshPtr()); }));
    EXPECT_NE(std::string::npos, text.find("WARNING")) << text;
    EXPECT_FALSE(fs::exists("holes.list"));
}

TEST(Version, PrintedLineEndsIn116AndLeavesTheStreamsFormatAlone)
{
    const std::string text(captureStdout([] {
        printVersion();
        // With the default fill, 7 in width 3 prints as two spaces and a 7; a leftover zero fill
        // would give 007. The 1.5 would likewise reveal a changed precision or notation.
        std::cout << std::setw(3) << 7 << "|" << 1.5;
    }));
    // A fill left behind would also pad every later number of the host with zeros.
    std::cout << std::setfill(' ');
    EXPECT_EQ(text, "QORVEL, version 1.16\n  7|1.5");
    int major(0), minor(0);
    getVersion(major, minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 16);
}
