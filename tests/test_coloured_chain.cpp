// Colour steers the triangulation but never the shape: the real program reconstructs and
// post-processes coloured clouds, and each result is held against the same points without
// colour. The annealed flips draw random numbers, so every cloud runs several times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "Point3.h"
#include "qorvel_api_io.h"
#include "helpers/files.h"
#include "helpers/meshQuality.h"
#include "helpers/shell.h"
#include "helpers/sphere.h"

using namespace VELTH_QORVEL;
using namespace qorvel_test;
namespace fs = std::filesystem;

namespace
{

const int kColouredRuns(10);
const int kPlainRuns(2);
// Upper bound on programs running at once: before run i starts, runChain waits for run i - 4, and
// every run before that one has already been waited for.
const int kParallelRuns(4);

void writeCloudPly(const fs::path& path, const std::vector<Point3>& vP, bool bColour)
{
    std::ofstream out(path);
    // 17 significant digits identify a double uniquely, so the coloured and the plain file
    // describe exactly the same points and differ in the colour properties alone. Fewer digits
    // would shift the input itself.
    out.precision(17);
    out << "ply\nformat ascii 1.0\nelement vertex " << vP.size() << "\n"
        << "property double x\nproperty double y\nproperty double z\n";
    if (bColour) out << "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    out << "end_header\n";
    for (const Point3& p : vP) {
        out << p.x() << " " << p.y() << " " << p.z();
        // The casts make the channels print as numbers; a uint8_t goes into a stream as a
        // character. Alpha is not written.
        if (bColour) out << " " << int(p.r()) << " " << int(p.g()) << " " << int(p.b());
        out << "\n";
    }
}

// Rounds to the nearest integer and clamps before the cast, because converting a double outside
// the range of uint8_t is undefined. 127.5 becomes 128, -3 becomes 0 and 260 becomes 255.
uint8_t channel(double v)
{
    return static_cast<uint8_t>(std::max(0.0, std::min(255.0, std::round(v))));
}

// A unit sphere scanned with a little radial noise, coloured by colourOf(point).
std::vector<Point3> colouredSphere(const std::function<void(Point3&)>& colourOf)
{
    // A fixed seed gives the same cloud on each call, so differences between the runs of one case
    // come from the program and not from its input.
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> radial(-0.002, 0.002);
    std::vector<Point3> v(sphereCloud(4000, 1.0));
    for (Point3& p : v) {
        // A factor between 0.998 and 1.002 moves the point along its own radius. The colour is
        // chosen afterwards, from the moved position.
        const double f(1.0 + radial(gen));
        p.set(p.x() * f, p.y() * f, p.z() * f);
        colourOf(p);
    }
    return v;
}

// A torus scan (ring radius 1, tube 0.35) in the given unit, red along the ring and green around
// the tube, as the demo's sample but coarser.
std::vector<Point3> colouredTorus(double unit)
{
    std::mt19937 gen(11);
    // The jitter covers only the first half of a grid step, so neighbouring samples along the ring
    // or the tube stay at least half a step apart and never coincide. The tube noise is relative:
    // 0.4 % of 0.35 is 0.0014 units.
    std::uniform_real_distribution<double> half(0.0, 0.5), tube(-0.004, 0.004);
    const int nu(100), nv(40);
    std::vector<Point3> v;
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            const double u(2 * M_PI * (i + half(gen)) / nu), w(2 * M_PI * (j + half(gen)) / nv);
            // Every length is multiplied by unit at the end and the generator is reseeded per
            // call, so the three torus cases are the same shape with the same colours, merely
            // scaled.
            const double r(0.35 * (1.0 + tube(gen)));
            Point3 p(unit * (1.0 + r * std::cos(w)) * std::cos(u), unit * (1.0 + r * std::cos(w)) * std::sin(u),
                     unit * r * std::sin(w));
            p.setColor(channel(127 + 127 * std::cos(u)), channel(127 + 127 * std::sin(w)), 200, 255);
            v.push_back(p);
        }
    }
    return v;
}

std::vector<Point3> demoCloud()
{
    std::vector<Point3> v;
    // A fatal assertion cannot be used in a function that returns a value. If nothing could be
    // read, the emptiness check at the start of the test stops it.
    EXPECT_TRUE(readPoints_auto(std::string(QORVEL_SOURCE_DIR) + "/samples/torus.ply", v));
    return v;
}

struct ChainCase
{
    const char* name;
    // A function rather than the points themselves, so that a cloud is built when its test runs
    // and not while the static table of cases is initialised.
    std::function<std::vector<Point3>()> cloud;
    bool bClosedTorus; // the result must be one closed torus, every run
};

// Found by GoogleTest through argument lookup; without it a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const ChainCase& c, std::ostream* os)
{
    *os << c.name;
}

const ChainCase aChainCases[] = {
    {"demo_sample", demoCloud, true},
    {"sphere_colour_noise",
     [] {
         std::mt19937 gen(5);
         std::uniform_int_distribution<int> noise(-10, 10);
         // Each channel varies independently between 118 and 138, so the colour differences have
         // no relation to the shape.
         return colouredSphere([&](Point3& p) {
             p.setColor(channel(128 + noise(gen)), channel(128 + noise(gen)), channel(128 + noise(gen)), 255);
         });
     },
     false},
    {"sphere_height_gradient",
     [] {
         return colouredSphere([](Point3& p) {
             const double v(127.5 * (p.z() + 1.0));
             p.setColor(channel(v), channel(255 - v), 128, 255);
         });
     },
     false},
    {"sphere_stripes",
     [] {
         return colouredSphere([](Point3& p) {
             // Ten bands, each 0.2 high in z: even ones are red, odd ones blue. For z = 0.1, 1.1 *
             // 5 = 5.5 truncates to 5, which is blue.
             const bool bRed(static_cast<int>((p.z() + 1.0) * 5.0) % 2 == 0);
             p.setColor(bRed ? 230 : 40, 40, bRed ? 40 : 230, 255);
         });
     },
     false},
    {"torus_in_thousandths", [] { return colouredTorus(0.001); }, true},
    {"torus_in_units", [] { return colouredTorus(1.0); }, true},
    {"torus_in_thousands", [] { return colouredTorus(1000.0); }, true},
};

class ColouredChain : public ::testing::TestWithParam<ChainCase>
{
protected:
    void SetUp() override { dir = makeTempDir("qorvel_coloured_chain_"); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program's reconstruction with its default post-processing on input, a few runs
    // at a time, and measures each result.
    std::vector<MeshQuality> runChain(const std::string& input, const std::string& tag, int numRuns) const
    {
        std::vector<std::future<int>> vRuns;
        for (int i = 0; i < numRuns; ++i) {
            // Names stay relative because the command changes into the temporary directory first.
            // The tag keeps plain and coloured results apart in that shared directory.
            const std::string out(tag + std::to_string(i));
#if defined(_WIN32)
            const std::string command("cd /d \"" + dir.string() + "\" && \"" + QORVEL_BIN_DIR + "/qorvel.exe\" -r " +
                                      input + " -o " + out + ".ply > " + out + ".log 2>&1");
#else
            const std::string command("cd '" + dir.string() + "' && '" + QORVEL_BIN_DIR + "/qorvel' -r " + input +
                                      " -o " + out + ".ply > " + out + ".log 2>&1");
#endif
            if (i >= kParallelRuns) vRuns[i - kParallelRuns].wait();
            // The command is captured by value, since the local string is gone before the
            // asynchronous run has finished.
            vRuns.push_back(std::async(std::launch::async, [command] { return qorvel_test::runShell(command); }));
        }
        std::vector<MeshQuality> vQuality;
        for (int i = 0; i < numRuns; ++i) {
            // get() waits for the run, so its output file is read only after the program has
            // ended. A failed run is reported but still adds an entry, which keeps the result
            // aligned with the run numbers.
            EXPECT_EQ(0, vRuns[i].get()) << tag << i;
            IndexedMesh mesh;
            EXPECT_TRUE(readIndexedPly((dir / (tag + std::to_string(i) + ".ply")).string(), mesh)) << tag << i;
            vQuality.push_back(measureQuality(mesh));
        }
        return vQuality;
    }

    fs::path dir;
};

} // namespace

TEST_P(ColouredChain, ColourNeverFoldsOrDeformsTheResult)
{
    const std::vector<Point3> vCloud(GetParam().cloud());
    ASSERT_FALSE(vCloud.empty());
    writeCloudPly(dir / "coloured.ply", vCloud, true);
    writeCloudPly(dir / "plain.ply", vCloud, false);

    const std::vector<MeshQuality> vPlain(runChain("plain.ply", "plain", kPlainRuns));
    const std::vector<MeshQuality> vColoured(runChain("coloured.ply", "coloured", kColouredRuns));
    ASSERT_EQ(static_cast<size_t>(kPlainRuns), vPlain.size());
    ASSERT_EQ(static_cast<size_t>(kColouredRuns), vColoured.size());

    // The plain results are the yardstick; a fold there would make the comparison meaningless,
    // hence the fatal assertion.
    for (const MeshQuality& plain : vPlain) ASSERT_EQ(0u, plain.numFolds);
    for (size_t i = 0; i < vColoured.size(); ++i) {
        SCOPED_TRACE("coloured run " + std::to_string(i));
        const MeshQuality& q(vColoured[i]);
        EXPECT_EQ(0u, q.numFolds);
        EXPECT_EQ(0u, q.numCuttingPairs);
        if (GetParam().bClosedTorus) {
            EXPECT_EQ(0u, q.numBorder);
            EXPECT_EQ(0u, q.numNonManifold);
            // V - E + F is 0 for a closed torus, where a closed sphere would give 2, so a lost or
            // closed-up hole shows here even when the mesh has no border.
            EXPECT_EQ(0, q.euler);
        }
        for (const MeshQuality& plain : vPlain) {
            // Checked for being positive because the plain volume is the divisor of the next
            // ratio.
            EXPECT_GT(plain.volume, 0.0);
            // Each coloured run is held against each plain run. The volume may differ by 3 %, and
            // a longest plain edge of 0.08 allows a coloured one of at most 0.1.
            EXPECT_NEAR(1.0, q.volume / plain.volume, 0.03);
            EXPECT_LE(q.longestEdge, 1.25 * plain.longestEdge);
        }
    }
}

// The case name becomes part of the test name, so it must be unique and may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AgainstTheSamePointsWithoutColour, ColouredChain, ::testing::ValuesIn(aChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });
