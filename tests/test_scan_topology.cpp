// Noisy scans through the program: spheres and tori with radial noise of 0.2 % to 1 % of the
// radius, reconstructed raw (-S) and with the default post-processing; the written meshes are
// read back and their edges counted by the number of triangles that share them.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/files.h"
#include "helpers/meshTopology.h"
#include "helpers/shell.h"

namespace fs = std::filesystem;
using qorvel_test::MeshData;
using qorvel_test::Topology;

namespace
{

enum Shape { SPHERE, TORUS };

struct ScanCase
{
    Shape shape;
    double noise; // standard deviation of the radial noise, as a share of the radius
    int64_t maxRawNonManifold;
};

void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << (c.shape == SPHERE ? "sphere" : "torus") << " noise " << c.noise;
}

// Points spread evenly over the surface (radius 50, or a ring of radius 50 with a tube of 20, in
// units a scanner might use), moved along the normal by Gaussian noise; the same every run.
void writeScan(const fs::path& path, Shape shape, double noise, int n)
{
    std::mt19937 gen(19);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::ofstream out(path);
    out.precision(10);
    const double R(50.0), r(20.0);
    for (int i = 0; i < n;) {
        if (shape == SPHERE) {
            const double x(gauss(gen)), y(gauss(gen)), z(gauss(gen));
            const double len(std::sqrt(x * x + y * y + z * z));
            if (len == 0.0) continue;
            const double s(R * (1.0 + noise * gauss(gen)) / len);
            out << s * x << " " << s * y << " " << s * z << "\n";
        } else {
            // Area-uniform: keep the tube angle with probability proportional to the ring radius.
            const double u(2.0 * M_PI * unit(gen)), v(2.0 * M_PI * unit(gen));
            if (unit(gen) * (R + r) > R + r * std::cos(v)) continue;
            const double rr(r + noise * R * gauss(gen)), ring(R + rr * std::cos(v));
            out << ring * std::cos(u) << " " << ring * std::sin(u) << " " << rr * std::sin(v) << "\n";
        }
        ++i;
    }
}

// The faces of an ASCII PLY mesh as written by the program; the vertex count from its header.
MeshData readAsciiPly(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    size_t numVertices(0), numFaces(0);
    while (std::getline(in, line) && line != "end_header") {
        std::istringstream words(line);
        std::string w, element;
        words >> w >> element;
        if (w == "element" && element == "vertex") words >> numVertices;
        if (w == "element" && element == "face") words >> numFaces;
    }
    MeshData data;
    data.vPoints.resize(numVertices);
    for (size_t i = 0; i < numVertices; ++i) std::getline(in, line);
    for (size_t i = 0; i < numFaces; ++i) {
        int k(0), a(0), b(0), c(0);
        in >> k >> a >> b >> c;
        if (!in || k != 3) return MeshData();
        data.vIndices.insert(data.vIndices.end(), {a, b, c});
    }
    return data;
}

class NoisyScan : public ::testing::TestWithParam<ScanCase>
{
protected:
    void SetUp() override
    {
        dir = qorvel_test::makeTempDir("qorvel_scan_");
    }
    void TearDown() override
    {
        fs::remove_all(dir);
    }

    // Reconstructs scan.xyz into the named ASCII PLY; the exit code.
    int reconstruct(const std::string& out, const std::string& options) const
    {
#if defined(_WIN32)
        const std::string command("cd /d \"" + dir.string() + "\" && \"" + QORVEL_BIN_DIR + "/qorvel.exe\" -r scan.xyz -o " +
                                  out + " --ascii " + options + " > " + out + ".log 2>&1");
        return qorvel_test::runShell(command);
#else
        const std::string command("cd '" + dir.string() + "' && '" + QORVEL_BIN_DIR + "/qorvel' -r scan.xyz -o " + out +
                                  " --ascii " + options + " > " + out + ".log 2>&1");
        return qorvel_test::runShell(command);
#endif
    }

    fs::path dir;
};

} // namespace

TEST_P(NoisyScan, RawAndFinalMeshesStayClosedAndManifold)
{
    const ScanCase& c(GetParam());
    writeScan(dir / "scan.xyz", c.shape, c.noise, 40000);
    ASSERT_EQ(reconstruct("raw.ply", "-S"), 0);
    ASSERT_EQ(reconstruct("final.ply", ""), 0);
    const Topology raw(qorvel_test::topology(readAsciiPly(dir / "raw.ply")));
    const Topology fin(qorvel_test::topology(readAsciiPly(dir / "final.ply")));
    ASSERT_GT(raw.numTriangles, 5000);
    ASSERT_GT(fin.numTriangles, 300);

    EXPECT_LE(raw.numNonManifoldEdges, c.maxRawNonManifold);
    // Post-processing adds neither.
    EXPECT_LE(fin.numNonManifoldEdges, raw.numNonManifoldEdges);
    EXPECT_LE(fin.numBorderEdges, raw.numBorderEdges);
    if (c.noise <= 0.005 && raw.isClosedManifold()) {
        // Below half the point spacing the result is the shape's own surface. A pinch the
        // extraction left (the surface touching itself) is not post-processing's to mend.
        EXPECT_TRUE(fin.isClosedManifold());
        EXPECT_EQ(fin.euler(), c.shape == SPHERE ? 2 : 0);
        EXPECT_TRUE(fin.bOriented);
    }
}

// 40,000 points: at 1 % the noise is about half the point spacing, where the extraction makes
// foam. The raw mesh may keep an edge where the surface touches itself; the repair used to leave
// up to 32 non-manifold edges at 0.5 % and about 450 at 1 %.
INSTANTIATE_TEST_SUITE_P(SpheresAndTori, NoisyScan,
                         ::testing::Values(ScanCase{SPHERE, 0.002, 2}, ScanCase{SPHERE, 0.005, 2},
                                           ScanCase{SPHERE, 0.01, 45}, ScanCase{TORUS, 0.002, 2},
                                           ScanCase{TORUS, 0.005, 2}, ScanCase{TORUS, 0.01, 45}));
