// The program qorvel from the outside: the real binary runs on generated files in a folder of
// its own per test, and each case checks the exit code and what the program prints.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "geometry.h"
#include "helpers/files.h"
#include "helpers/meshTopology.h"
#include "helpers/shell.h"
#include "helpers/sphere.h"
#include "qorvel_api_io.h"

using qorvel_test::readFile;
using qorvel_test::readTextFile;
using qorvel_test::writeCubeStl;
namespace fs = std::filesystem;

namespace
{

struct RunResult
{
    int code;
    std::string out;
    std::string err;
};

void writeSphereXyz(const fs::path& path, int n, double radius)
{
    std::ofstream out(path);
    out.precision(17);
    for (const VELTH_QORVEL::Point3& p : qorvel_test::sphereCloud(n, radius))
        out << p.x() << " " << p.y() << " " << p.z() << "\n";
}

class Program : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ctest runs the cases in parallel: each gets a folder of its own.
        dir = qorvel_test::makeTempDir("qorvel_program_");
        writeSphereXyz(dir / "sphere.xyz", 3000, 10.0);
        writeCubeStl(dir / "cube.stl");
        std::ofstream(dir / "same.xyz") << "1 2 3\n1 2 3\n1 2 3\n";
        std::ofstream(dir / "empty.stl") << "solid nothing\nendsolid nothing\n";
        std::ofstream(dir / "one.xyz") << "1 2 3\n";
        std::ofstream(dir / "empty.xyz") << "x y z\n";
        std::ofstream huge(dir / "huge.xyz");
        huge.precision(17);
        for (const VELTH_QORVEL::Point3& p : qorvel_test::sphereCloud(50, 1e300))
            huge << p.x() << " " << p.y() << " " << p.z() << "\n";
        huge.close();
        // A binary STL of one triangle, and an ASCII one with old Mac line ends.
        std::string binary("solid exported by a CAD program");
        binary.resize(80, ' ');
        binary += std::string("\x01\x00\x00\x00", 4) + std::string(50, '\0');
        qorvel_test::writeFile(dir / "binary.stl", binary);
        // The same triangle behind a count of four blanks: header and count read as text.
        qorvel_test::writeFile(dir / "forged.stl", binary.substr(0, 80) + "    " + binary.substr(84));
        // A cloud so small that its spacing estimate sinks below the smallest double.
        std::ofstream tiny(dir / "tiny.xyz");
        tiny.precision(17);
        for (const VELTH_QORVEL::Point3& p : qorvel_test::sphereCloud(500, 1e-300))
            tiny << p.x() << " " << p.y() << " " << p.z() << "\n";
        tiny.close();
        qorvel_test::writeFile(dir / "mac.stl", "solid t\rfacet normal 0 0 1\r outer loop\r  vertex 0 0 0\r"
                                                "  vertex 1 0 0\r  vertex 0 1 0\r endloop\rendfacet\rendsolid t\r");
    }
    void TearDown() override { fs::remove_all(dir); }

    // env: variable assignments put before the program, where the shell allows them;
    // shellPrefix: a command run before it in the same shell (a resource limit, say), not on
    // Windows.
    RunResult run(const std::string& args, const std::string& env = "", const std::string& shellPrefix = "") const
    {
#if defined(_WIN32)
        (void)env;
        // cmd.exe quotes with double quotes and returns the exit code as it is; the program's
        // console streams are text streams there.
        (void)shellPrefix;
        const std::string command("cd /d \"" + dir.string() + "\" && \"" + QORVEL_BIN_DIR + "/qorvel.exe\" " +
                                  args + " > stdout.txt 2> stderr.txt");
        return RunResult{qorvel_test::runShell(command), qorvel_test::readTextFile(dir / "stdout.txt"),
                         qorvel_test::readTextFile(dir / "stderr.txt")};
#else
        const std::string command(shellPrefix + "cd '" + dir.string() + "' && " + env + " '" + QORVEL_BIN_DIR +
                                  "/qorvel' " + args + " > stdout.txt 2> stderr.txt");
        return RunResult{qorvel_test::runShell(command), readFile(dir / "stdout.txt"),
                         readFile(dir / "stderr.txt")};
#endif
    }

    fs::path dir;
};

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

struct CommandCase
{
    std::string args;
    int code;
    std::vector<std::string> inStdout;
    std::vector<std::string> inStderr;
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << "[qorvel " << c.args << "]";
}

class ProgramCommand : public Program, public ::testing::WithParamInterface<CommandCase>
{
};

TEST_P(ProgramCommand, ExitCodeAndMessages)
{
    const CommandCase& c(GetParam());
    const RunResult r(run(c.args));
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Command line: ")) << r.out;
    for (const std::string& s : c.inStdout) EXPECT_TRUE(has(r.out, s)) << "missing [" << s << "] in\n" << r.out;
    for (const std::string& s : c.inStderr) EXPECT_TRUE(has(r.err, s)) << "missing [" << s << "] in\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    UsageAndInputErrors, ProgramCommand,
    ::testing::Values(
        CommandCase{"", 64, {"\n* Missing command, see the command line help below...\n", "Examples:"}, {}},
        CommandCase{"stray words", 64, {"* Missing command"}, {}},
        CommandCase{"-h -r sphere.xyz -o out.ply", 0, {"Command line options:", "Examples:"}, {}},
        CommandCase{"--nope", 1, {"command line error: "}, {}},
        CommandCase{"-r sphere.xyz -o out.ply -f coarse", 1, {"command line error: "}, {}},
        CommandCase{"-r sphere.xyz", 1, {}, {"Argument error\n# getVal(\"output\"), No value\n"}},
        CommandCase{"-r sphere.xyz -o out.ply -a 1 -f 2",
                    64,
                    {"Error: Specify only ONE of -f/--spacing-factor, -a/--spacing-abs, -b/--spacing-resolution",
                     "* Missing command"},
                    {}},
        CommandCase{"-r sphere.xyz -o out.ply -a 0", 64, {"Error: Use a value greater than zero for -a/--spacing-abs"}, {}},
        CommandCase{"-r sphere.xyz -o out.ply -b -1", 64, {"Error: Use a value greater than zero for -b/--spacing-resolution"}, {}},
        CommandCase{"-r sphere.xyz -o out.ply -f 0", 64, {"Error: Use a value greater than zero for -f/--spacing-factor"}, {}},
        CommandCase{"-r sphere.xyz -o out.ply -H -5", 1, {"command line error: Option 'numGrowSteps' takes 0 or more steps, not -5\n"}, {}},
        CommandCase{"-r missing.xyz -o out.ply", 65, {"Reading missing.xyz failed"}, {}},
        CommandCase{"-r cube.stl -o out.ply", 65, {"Reading cube.stl failed"}, {}},
        CommandCase{"-m sphere.xyz -o out.ply -a 1", 65, {}, {"Unsupported input file format"}},
        CommandCase{"-m cube.stl -o out.ply -f 2", 64, {"\n-m/--melt must be used together with -a/--spacing-abs or -b/--spacing-resolution"}, {}},
        CommandCase{"-t cube.stl -o out.xyz", 64, {"\n--toCloud must be used together with --spacing-abs"}, {}},
        CommandCase{"-m empty.stl -o out.ply -a 1", 65, {"\nMelt input: 0 corners, 0 triangles\nNo input points\n"}, {}},
        CommandCase{"-t empty.stl -o out.xyz -a 1", 65, {"\nMesh-to-Cloud input: 0 corners, 0 triangles\nNo input points\n"}, {}},
        CommandCase{"-d missing.xyz", 65, {"Reading missing.xyz failed"}, {}},
        CommandCase{"-d sphere.xyz", 0, {"Input points: 3000\n", "Average spacing: ", "  Density estimation: "}, {}},
        // The first command that fails decides, even when a later one succeeds.
        CommandCase{"-m sphere.xyz -a 1 -o out.ply -d sphere.xyz", 65, {"Average spacing: "}, {"Unsupported input file format"}},
        CommandCase{"-m cube.stl -a 0.1 -o out.ply -d missing.xyz", 65, {"Raw mesh: [out.ply]", "Reading missing.xyz failed"}, {}}));

// Requests the cell arithmetic or the machine cannot hold end with a message naming the cause
// and exit 65, before any worker thread could fail; the memory cases run under an address-space
// limit, so that a regression fails the case instead of exhausting the machine.
TEST_F(Program, RequestsBeyondTheGridOrTheMachineEndWithExit65)
{
    auto writeScaled = [this](const char* name, int n, double scale, double offset) {
        std::ofstream out(dir / name);
        out.precision(17);
        for (const VELTH_QORVEL::Point3& p : qorvel_test::sphereCloud(n, 1.0))
            out << p.x() * scale + offset << " " << p.y() * scale + offset << " " << p.z() * scale + offset << "\n";
    };
    writeScaled("huge.xyz", 3000, 1e40, 0.0);
    writeScaled("far.xyz", 3000, 1.0, 1e15);
    writeScaled("unit300k.xyz", 300000, 1.0, 0.0);
    struct Case
    {
        const char* args;
        const char* message;
    } cases[] = {
        {"-r sphere.xyz -o out.ply -a 1e40", "lies outside 1e-30 .. 1e+30"},
        {"-r sphere.xyz -o out.ply -f 1e300", "lies outside 1e-30 .. 1e+30"},
        {"-r huge.xyz -o out.ply", "lies outside 1e-30 .. 1e+30"},
        {"-d huge.xyz", "No average spacing can be estimated"},
        {"-r far.xyz -o out.ply", "-A/--auto-offset"},
        {"-r unit300k.xyz -o out.ply -a 1e-5", "The points' average spacing is about 0.00"},
        {"-t cube.stl -o out.xyz -b 1e6", "use a spacing of at least about"},
        {"-m cube.stl -o out.ply -b 1e6", "use a spacing of at least about"},
        {"-r sphere.xyz -o out.ply -H 4000", "grow steps fit"},
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers reserve terabytes of address space up front: no limit fits them.
    const std::string memoryLimit;
#else
    const std::string memoryLimit("ulimit -v 4000000; ");
#endif
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer makes the work before a refusal many times slower.
    const double maxSeconds(300.0);
#else
    const double maxSeconds(60.0);
#endif
    for (const Case& c : cases) {
        const auto start(std::chrono::steady_clock::now());
        const RunResult r(run(c.args, "", memoryLimit));
        const double seconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        EXPECT_EQ(r.code, 65) << c.args << "\n" << r.out << r.err;
        EXPECT_TRUE(has(r.out, c.message)) << c.args << ": missing [" << c.message << "] in\n" << r.out;
        EXPECT_FALSE(has(r.out, "ASSEX")) << c.args << "\n" << r.out;
        EXPECT_FALSE(has(r.out, "Internal failure")) << c.args << "\n" << r.out;
        EXPECT_FALSE(fs::exists(dir / "out.ply") || fs::exists(dir / "out.xyz")) << c.args;
        EXPECT_LT(seconds, maxSeconds) << c.args;
    }
    // Moved to the origin, the far cloud meshes.
    const RunResult moved(run("-r far.xyz -o out.ply -A -S"));
    EXPECT_EQ(moved.code, 0) << moved.out;
}

#if !defined(_WIN32)
// A point file's name that leads to an endless stream (a device) ends the command at once with a
// message naming the file and the line, as any file that is not point data does. Measured in the
// program's processor time, which the load of the machine does not stretch; the limit of the
// shell ends a reader that would spin.
TEST_F(Program, EndlessStreamAsPointFileEndsAtOnceWithItsCause)
{
    if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no endless device here";
    const struct
    {
        const char* name;
        const char* message;
    } cases[] = {
        {"endless.xyz", "endless.xyz, line 1: the line is longer than 4194304 bytes"},
        {"endless.txt", "endless.txt, line 1: the line is longer than 4194304 bytes"},
        {"endless.ply", "endless.ply not read: header line 1 is longer than 65536 bytes"},
        {"endless.bin", "endless.bin has wrong filetype 0"},
    };
    auto childSeconds = []() {
        rusage usage;
        getrusage(RUSAGE_CHILDREN, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    for (const auto& c : cases) {
        std::error_code ec;
        fs::create_symlink("/dev/zero", dir / c.name, ec);
        ASSERT_FALSE(ec) << ec.message();
        for (const std::string& args : {"-r " + std::string(c.name) + " -o out.ply", "-d " + std::string(c.name)}) {
            const double before(childSeconds());
            const RunResult r(run(args, "", "ulimit -t 10; "));
            const double seconds(childSeconds() - before);
            EXPECT_EQ(r.code, 65) << args << "\n" << r.out << r.err;
            EXPECT_TRUE(has(r.out, c.message)) << args << ": missing [" << c.message << "] in\n" << r.out;
            EXPECT_LT(seconds, 1.0) << args;
        }
    }
}
#endif

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Sampling a soup takes a small part of what meshing its samples takes, and the guard before the
// sampling knows which: under 2 GB of address space, -t of the cube at 1.5 million samples runs
// (about 0.2 GB at its peak), while -m at that spacing is refused up front. (The sanitizers
// reserve terabytes of address space: no limit fits them.)
TEST_F(Program, SamplingThatFitsRunsWhereMeshingTheSamplesIsRefused)
{
    const std::string limit("ulimit -v 2000000; ");
    const RunResult sampled(run("-t cube.stl -a 0.002 -o samples.bin", "", limit));
    EXPECT_EQ(sampled.code, 0) << sampled.out << sampled.err;
    EXPECT_TRUE(has(sampled.out, "  samples.bin: 1500002 points\n")) << sampled.out;

    const auto start(std::chrono::steady_clock::now());
    const RunResult meshed(run("-m cube.stl -a 0.002 -o melted.ply", "", limit));
    const double seconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(meshed.code, 65) << meshed.out << meshed.err;
    EXPECT_TRUE(has(meshed.out, "of memory to mesh them, but only")) << meshed.out;
    EXPECT_FALSE(fs::exists(dir / "melted.ply"));
    EXPECT_LT(seconds, 10.0);
}
#endif

TEST_F(Program, ReconstructWritesMeshWithDefaultFactorProgressAndTimes)
{
    const RunResult r(run("-r sphere.xyz -o mesh.ply"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::file_size(dir / "mesh.ply") > 0);
    for (const char* s :
         {"Using the default spacingFactor=2.0\n", "Input points: 3000\n\n", "RMesh::printStatistics(Raw mesh)",
          "Postprocessing the reconstructed mesh\n-------------------------------------\n",
          "RMesh::printStatistics(Final mesh)", "\nTime:\n  I/O Read:      ", "  Meshing:       ",
          "  Reduce/Smooth: ", "  I/O Write:     "}) {
        EXPECT_TRUE(has(r.out, s)) << "missing [" << s << "] in\n" << r.out;
    }
    // The bar redraws one line per report and ends it at 100 %.
    EXPECT_TRUE(has(r.out, "\nProgress(\"Reconstruct\"): ")) << r.out;
    EXPECT_TRUE(has(r.out, " %" + std::string(32, ' ') + "\r")) << r.out;
    EXPECT_TRUE(has(r.out, "Progress(\"Reconstruct\"): 100 %" + std::string(32, ' ') + "\r\n")) << r.out;
}

TEST_F(Program, SkippedPostprocessingLeavesRawMeshAndZeroTime)
{
    const RunResult r(run("-r sphere.xyz -o mesh.stl -S -a 1.5"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.out, "Postprocessing")) << r.out;
    EXPECT_FALSE(has(r.out, "Using the default spacingFactor")) << r.out;
    EXPECT_TRUE(has(r.out, "  Reduce/Smooth: 0 s\n")) << r.out;
    const std::string raw(r.out.substr(r.out.find("RMesh::printStatistics(Raw mesh)")));
    const std::string fin(r.out.substr(r.out.find("RMesh::printStatistics(Final mesh)")));
    EXPECT_EQ(raw.substr(raw.find('\n'), raw.find("\n\n") - raw.find('\n')),
              fin.substr(fin.find('\n'), fin.find("\n\n") - fin.find('\n')));
    EXPECT_TRUE(has(readFile(dir / "mesh.stl"), "solid - QORVEL"));
}

TEST_F(Program, AutoOffsetAndResolutionArePrinted)
{
    const RunResult r(run("-r sphere.xyz -o mesh.ply -A -b 20"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "ATTENTION: Auto-Offset by ")) << r.out;
    EXPECT_TRUE(has(r.out, "Resolution=20, spacing=")) << r.out;
}

TEST_F(Program, ResolutionOnCoincidentPointsFallsBackToDefaultFactor)
{
    const RunResult r(run("-r same.xyz -o mesh.ply -b 10"));
    EXPECT_TRUE(has(r.out, "Resolution=10, spacing=0\nUsing the default spacingFactor=2.0\n")) << r.out;
    // Three coincident points give no surface: nothing is written and the command fails.
    EXPECT_EQ(r.code, 65) << r.out;
    EXPECT_FALSE(fs::exists(dir / "mesh.ply"));
}

TEST_F(Program, MeltRemeshesTheCube)
{
    const RunResult r(run("-m cube.stl -a 0.1 -o melted.stl"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const char* s : {"\nMelt input: 36 corners, 12 triangles\n", "RMesh::printStatistics(Raw mesh: [melted.stl])",
                          "  Remeshing:     ", "\nProgress(\"Melt\"): "}) {
        EXPECT_TRUE(has(r.out, s)) << "missing [" << s << "] in\n" << r.out;
    }
    EXPECT_TRUE(has(readFile(dir / "melted.stl"), "facet normal"));
}

TEST_F(Program, ToCloudWritesOneLinePerSample)
{
    const RunResult r(run("-t cube.stl -b 10 -o samples.xyz"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Resolution=10, spacing=0.1\n")) << r.out;
    const size_t at(r.out.find("  samples.xyz: "));
    ASSERT_NE(at, std::string::npos) << r.out;
    const long count(std::stol(r.out.substr(at + 15)));
    EXPECT_GT(count, 0);
    const std::string text(readFile(dir / "samples.xyz"));
    EXPECT_EQ(static_cast<long>(std::count(text.begin(), text.end(), '\n')), count);
    EXPECT_TRUE(has(r.out, "\nTime:\n  I/O Read: ")) << r.out;
    EXPECT_TRUE(has(r.out, "  I/O Write:")) << r.out;
}

TEST_F(Program, FailedWriteEndsWith73)
{
    const RunResult r(run("-r sphere.xyz -o no/such/folder/mesh.ply"));
    EXPECT_EQ(r.code, 73) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Output no/such/folder/mesh.ply: the folder no/such/folder does not exist; nothing written\n"))
        << r.out;
}

namespace
{

using VELTH_QORVEL::Point3;

// A scan of a sphere of radius 10: every point moved along its radius by up to 0.3 % (a fixed
// pseudo-random sequence), coloured by height when bColour.
std::vector<Point3> scannedSphere(const double centre[3], bool bColour)
{
    std::vector<Point3> v;
    unsigned state(12345);
    for (const Point3& p : qorvel_test::sphereCloud(3000, 10.0)) {
        state = state * 1103515245u + 12345u;
        const double f(1.0 + 0.003 * (static_cast<double>((state >> 8) % 2001) / 1000.0 - 1.0));
        v.emplace_back(centre[0] + f * p.x(), centre[1] + f * p.y(), centre[2] + f * p.z());
        if (bColour) v.back().setColor(static_cast<uint8_t>(100 + 10 * (p.z() + 10.0)), 50, 200, 0);
    }
    return v;
}

void writeXyz(const fs::path& path, const std::vector<Point3>& points)
{
    std::ofstream out(path);
    out.precision(17);
    for (const Point3& p : points) out << p.x() << " " << p.y() << " " << p.z() << "\n";
}

// ASCII PLY with double coordinates and, when the first point has colour, uchar red, green and
// blue without alpha, as most scanners write them.
void writePlyCloud(const fs::path& path, const std::vector<Point3>& points)
{
    const bool bColour(!points.empty() && points[0].hasColor());
    std::ofstream out(path);
    out.precision(17);
    out << "ply\nformat ascii 1.0\nelement vertex " << points.size()
        << "\nproperty double x\nproperty double y\nproperty double z\n";
    if (bColour) out << "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    out << "end_header\n";
    for (const Point3& p : points) {
        out << p.x() << " " << p.y() << " " << p.z();
        if (bColour) out << " " << int(p.r()) << " " << int(p.g()) << " " << int(p.b());
        out << "\n";
    }
}

// The closed unit cube as a PLY soup: its 8 corners and 12 outward triangles, in the order of
// the triangles of cube.stl.
void writeCubePly(const fs::path& path)
{
    std::ofstream out(path);
    out << "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
           "element face 12\nproperty list uchar int vertex_indices\nend_header\n";
    for (int i = 0; i < 8; ++i) out << (i & 1) << " " << ((i >> 1) & 1) << " " << ((i >> 2) & 1) << "\n";
    static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) out << "3 " << q[0] << " " << q[1] << " " << q[2] << "\n3 " << q[0] << " " << q[2] << " " << q[3] << "\n";
}

// The triangles of a Geomview LIST file's first triangle object, three corners each.
std::vector<Point3> listCorners(const std::string& text)
{
    const size_t at(text.find("OFF\n"));
    if (at == std::string::npos) return {};
    std::istringstream is(text.substr(at + 4));
    size_t numV(0), numF(0), numE(0);
    is >> numV >> numF >> numE;
    std::string line;
    std::getline(is, line);
    std::vector<Point3> vV;
    for (size_t i = 0; i < numV && std::getline(is, line); ++i) {
        std::istringstream ls(line);
        double x(0), y(0), z(0);
        ls >> x >> y >> z;
        vV.emplace_back(x, y, z);
    }
    std::vector<Point3> corners;
    for (size_t f = 0; f < numF && std::getline(is, line); ++f) {
        std::istringstream ls(line);
        size_t n(0), a(0), b(0), c(0);
        ls >> n >> a >> b >> c;
        if (n != 3 || std::max({a, b, c}) >= vV.size()) return {};
        corners.insert(corners.end(), {vV[a], vV[b], vV[c]});
    }
    return corners;
}

// The triangles of a mesh file of any kind the program writes, three corners each.
std::vector<Point3> meshCorners(const fs::path& path)
{
    std::vector<Point3> corners;
    switch (VELTH_QORVEL::getFileType(path.string())) {
        case VELTH_QORVEL::FT_PLY: VELTH_QORVEL::readPly(path.string().c_str(), false, corners); break;
        case VELTH_QORVEL::FT_STL: VELTH_QORVEL::readSTL_ASCII(path.string().c_str(), corners); break;
        case VELTH_QORVEL::FT_LIST: corners = listCorners(qorvel_test::readTextFile(path)); break;
        default: break;
    }
    return corners;
}

// Corners at the same place are one vertex.
qorvel_test::MeshData soupMesh(const std::vector<Point3>& corners)
{
    qorvel_test::MeshData data;
    std::map<std::vector<double>, int> mIndex;
    for (const Point3& p : corners) {
        const auto res(mIndex.emplace(std::vector<double>{p.x(), p.y(), p.z()}, static_cast<int>(data.vPoints.size())));
        if (res.second) data.vPoints.push_back(p);
        data.vIndices.push_back(res.first->second);
    }
    return data;
}

// The distance of p from the surface of the unit cube.
double cubeSurfaceDistance(const Point3& p)
{
    const double c[3] = {p.x(), p.y(), p.z()};
    double outside(0.0), inside(1.0);
    for (double v : c) {
        const double d(std::max({-v, v - 1.0, 0.0}));
        outside += d * d;
        inside = std::min({inside, std::fabs(v), std::fabs(1.0 - v)});
    }
    return outside > 0.0 ? std::sqrt(outside) : inside;
}

void expectClosedSurface(const qorvel_test::MeshData& data)
{
    const qorvel_test::Topology t(qorvel_test::topology(data));
    EXPECT_TRUE(t.isClosedManifold()) << t.numBorderEdges << " border, " << t.numNonManifoldEdges << " non-manifold";
    EXPECT_EQ(t.euler(), 2);
    EXPECT_TRUE(t.bOriented);
}

// Triangles and edges by their number of triangles: key 0 holds the triangle count.
typedef std::map<int, int64_t> EdgeCensus;

EdgeCensus edgeCensus(const qorvel_test::MeshData& data)
{
    std::map<std::pair<int, int>, int> mDegree;
    for (size_t i = 0; i + 2 < data.vIndices.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            const int a(data.vIndices[i + k]), b(data.vIndices[i + (k + 1) % 3]);
            ++mDegree[std::make_pair(std::min(a, b), std::max(a, b))];
        }
    EdgeCensus census{{0, static_cast<int64_t>(data.vIndices.size() / 3)}};
    for (const auto& e : mDegree) ++census[e.second];
    return census;
}

// The same census as the program printed it for the mesh of that caption.
EdgeCensus printedCensus(const std::string& out, const std::string& caption = "Final mesh")
{
    EdgeCensus census;
    const size_t at(out.find("RMesh::printStatistics(" + caption + ")"));
    if (at == std::string::npos) return census;
    std::istringstream is(out.substr(at));
    std::string line;
    std::getline(is, line);
    while (std::getline(is, line) && !line.empty()) {
        int degree(0);
        long long count(0);
        if (std::sscanf(line.c_str(), " NumTriangles: %lld", &count) == 1) census[0] = count;
        else if (std::sscanf(line.c_str(), " Degree %d: %lld", &degree, &count) == 2) census[degree] = count;
    }
    return census;
}

struct RadialDeviation
{
    double median;
    double max;
};

RadialDeviation radialDeviation(const std::vector<Point3>& points, const double centre[3], double radius)
{
    std::vector<double> v;
    for (const Point3& p : points) {
        const double dx(p.x() - centre[0]), dy(p.y() - centre[1]), dz(p.z() - centre[2]);
        v.push_back(std::fabs(std::sqrt(dx * dx + dy * dy + dz * dz) - radius));
    }
    if (v.empty()) return RadialDeviation{-1.0, -1.0};
    std::sort(v.begin(), v.end());
    return RadialDeviation{v[v.size() / 2], v.back()};
}

} // namespace

struct OutputCase
{
    std::string input;  // scan.ply (coloured) or near.xyz at the origin, utm.xyz far from it
    std::string output;
    bool bAscii;
};

void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << "[qorvel -r " << c.input << " -o " << c.output << (c.bAscii ? " --ascii]" : "]");
}

class ProgramOutput : public Program, public ::testing::WithParamInterface<OutputCase>
{
};

// The reconstructed sphere reaches every output format whole: the file holds the triangles and
// edges the program reported, its vertices lie as those of the same scan written at the origin,
// at UTM-like coordinates as well, and colours stay opaque.
TEST_P(ProgramOutput, ReconstructedSphereKeepsShapeAndColour)
{
    const OutputCase& c(GetParam());
    const double near[3] = {0.0, 0.0, 0.0};
    const double far[3] = {500000.37, 5000000.81, 120.3};
    const bool bFar(c.input == "utm.xyz"), bColour(c.input == "scan.ply");
    writePlyCloud(dir / "scan.ply", scannedSphere(near, true));
    writeXyz(dir / "near.xyz", scannedSphere(near, false));
    writeXyz(dir / "utm.xyz", scannedSphere(far, false));
    const RunResult ref(run("-r " + std::string(bColour ? "scan.ply" : "near.xyz") + " -o reference.ply"));
    ASSERT_EQ(ref.code, 0) << ref.out << ref.err;
    const RunResult r(run("-r " + c.input + " -o " + c.output + (c.bAscii ? " --ascii" : "")));
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    // ASCII files are text: on Windows their lines end with CR LF.
    const std::string bytes(c.bAscii ? readTextFile(dir / c.output) : readFile(dir / c.output));
    if (VELTH_QORVEL::getFileType(c.output) == VELTH_QORVEL::FT_PLY) {
        EXPECT_EQ(bytes.rfind(c.bAscii ? "ply\nformat ascii 1.0\n" : "ply\nformat binary_little_endian 1.0\n", 0), 0u);
    }
    const std::vector<Point3> corners(meshCorners(dir / c.output));
    const qorvel_test::MeshData data(soupMesh(corners));
    EXPECT_EQ(edgeCensus(data), printedCensus(r.out));

    const RadialDeviation dev(radialDeviation(data.vPoints, bFar ? far : near, 10.0));
    const RadialDeviation refDev(radialDeviation(soupMesh(meshCorners(dir / "reference.ply")).vPoints, near, 10.0));
    EXPECT_NEAR(dev.median, refDev.median, 0.02);
    EXPECT_NEAR(dev.max, refDev.max, 0.05);
    if (bFar) {
        // Floats at y = 5e6 step by 0.5, six digits by 10: vertices would sit on that grid.
        size_t numOnGrid(0);
        for (const Point3& p : data.vPoints) numOnGrid += 2.0 * p.y() == std::floor(2.0 * p.y()) ? 1 : 0;
        EXPECT_LT(numOnGrid, data.vPoints.size() / 20);
    }
    if (bColour && VELTH_QORVEL::getFileType(c.output) == VELTH_QORVEL::FT_PLY) {
        size_t numOpaque(0);
        for (const Point3& p : corners) numOpaque += p.hasColor() && p.a() == 255 && p.b() > 0 ? 1 : 0;
        EXPECT_EQ(numOpaque, corners.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ProgramOutput,
                         ::testing::Values(OutputCase{"scan.ply", "mesh.ply", true}, OutputCase{"scan.ply", "mesh.ply", false},
                                           OutputCase{"scan.ply", "mesh.list", true}, OutputCase{"utm.xyz", "utm.ply", false},
                                           OutputCase{"utm.xyz", "utm.ply", true}, OutputCase{"utm.xyz", "utm.stl", false},
                                           OutputCase{"utm.xyz", "utm.list", false}));

TEST_F(Program, MaxEdgeLengthZeroSkipsBothReductions)
{
    const RunResult kept(run("-r sphere.xyz -o kept.ply -e 0"));
    ASSERT_EQ(kept.code, 0) << kept.out << kept.err;
    const RunResult reduced(run("-r sphere.xyz -o reduced.ply"));
    ASSERT_EQ(reduced.code, 0) << reduced.out << reduced.err;
    const EdgeCensus keptCensus(edgeCensus(soupMesh(meshCorners(dir / "kept.ply"))));
    const EdgeCensus reducedCensus(edgeCensus(soupMesh(meshCorners(dir / "reduced.ply"))));
    EXPECT_EQ(keptCensus, printedCensus(kept.out));
    EXPECT_EQ(reducedCensus, printedCensus(reduced.out));
    // Without the reductions only the flips and the smoothing ran: nothing was collapsed.
    EXPECT_EQ(printedCensus(kept.out, "Raw mesh").at(0), keptCensus.at(0));
    EXPECT_GT(keptCensus.at(0), reducedCensus.at(0));
}

TEST_F(Program, PlySoupMeltsAndSamplesAsItsStlDoes)
{
    writeCubePly(dir / "cube.ply");
    for (const char* input : {"cube.ply", "cube.stl"}) {
        SCOPED_TRACE(input);
        const std::string base(std::string(input) == "cube.ply" ? "ply" : "stl");
        const RunResult m(run(std::string("-m ") + input + " -a 0.1 -o melted_" + base + ".ply"));
        ASSERT_EQ(m.code, 0) << m.out << m.err;
        EXPECT_TRUE(has(m.out, "\nMelt input: 36 corners, 12 triangles\n")) << m.out;
        const qorvel_test::MeshData melted(soupMesh(meshCorners(dir / ("melted_" + base + ".ply"))));
        expectClosedSurface(melted);
        for (const Point3& p : melted.vPoints) EXPECT_LT(cubeSurfaceDistance(p), 0.05);

        const RunResult t(run(std::string("-t ") + input + " -a 0.1 -o samples_" + base + ".xyz"));
        ASSERT_EQ(t.code, 0) << t.out << t.err;
        std::vector<Point3> samples;
        ASSERT_TRUE(VELTH_QORVEL::readPoints_ASCII((dir / ("samples_" + base + ".xyz")).string().c_str(), samples));
        EXPECT_GT(samples.size(), 500u);
        for (const Point3& p : samples) EXPECT_LT(cubeSurfaceDistance(p), 0.05);
    }
    EXPECT_EQ(readFile(dir / "samples_ply.xyz"), readFile(dir / "samples_stl.xyz"));
    EXPECT_EQ(soupMesh(meshCorners(dir / "melted_ply.ply")).vIndices.size(),
              soupMesh(meshCorners(dir / "melted_stl.ply")).vIndices.size());
}

struct UnwrittenCase
{
    std::string args;
    std::string message;
};

void PrintTo(const UnwrittenCase& c, std::ostream* os)
{
    *os << "[qorvel " << c.args << "]";
}

class ProgramUnwritten : public Program, public ::testing::WithParamInterface<UnwrittenCase>
{
};

// A name the writers cannot use fails the command with 73, and no other file appears instead.
TEST_P(ProgramUnwritten, FailsWith73AndWritesNothing)
{
    const UnwrittenCase& c(GetParam());
    fs::create_directory(dir / "somefolder");
    std::vector<fs::path> before;
    for (const auto& e : fs::directory_iterator(dir)) before.push_back(e.path());
    const RunResult r(run(c.args));
    EXPECT_EQ(r.code, 73) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.message)) << "missing [" << c.message << "] in\n" << r.out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name(e.path().filename().string());
        if (name == "stdout.txt" || name == "stderr.txt") continue;
        EXPECT_NE(std::find(before.begin(), before.end(), e.path()), before.end()) << "new file " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    OutputNames, ProgramUnwritten,
    ::testing::Values(
        UnwrittenCase{"-r sphere.xyz -o mesh.obj", "Output mesh.obj: the name must end in .ply, .stl or .list; nothing written"},
        UnwrittenCase{"-r sphere.xyz -o mesh", "Output mesh: the name must end in .ply, .stl or .list"},
        UnwrittenCase{"-r sphere.xyz -o mesh.pLY", "Output mesh.pLY: the name must end in"},
        UnwrittenCase{"-r sphere.xyz -o somefolder", "Output somefolder: the name must end in"},
        UnwrittenCase{"-m cube.stl -a 0.1 -o melted.xyz", "Output melted.xyz: the name must end in .ply, .stl or .list"},
        UnwrittenCase{"-t cube.stl -a 0.1 -o samples.stl",
                      "Output samples.stl: the name must end in .ply, .xyz, .bin or .list"},
        UnwrittenCase{"-t cube.stl -a 0.1 -o somefolder/missing/samples.ply",
                      "Output somefolder/missing/samples.ply: the folder somefolder/missing does not exist"},
        UnwrittenCase{"-m cube.stl -a 0.1 -o somefolder.ply/m.stl",
                      "Output somefolder.ply/m.stl: the folder somefolder.ply does not exist"}));

INSTANTIATE_TEST_SUITE_P(
    InputsWithoutResult, ProgramCommand,
    ::testing::Values(
        CommandCase{"-d one.xyz", 65, {"Input points: 1\n", "No average spacing can be estimated from the points of one.xyz"}, {}},
        CommandCase{"-d same.xyz", 65, {"No average spacing can be estimated"}, {}},
        CommandCase{"-d huge.xyz", 65, {"No average spacing can be estimated"}, {}},
        CommandCase{"-r empty.xyz -o out.ply", 65, {"No input points: no point could be read from empty.xyz"}, {}},
        CommandCase{"-m binary.stl -a 0.1 -o out.ply", 65,
                    {"binary.stl is a binary STL file (1 triangles); only ASCII STL is read", "Reading binary.stl failed"}, {}},
        CommandCase{"-t forged.stl -a 0.1 -o out.xyz", 65,
                    {"forged.stl holds binary data, no ASCII STL; as a binary STL file its count is wrong (it announces "
                     "538976288 triangles, but its 134 bytes hold 1)",
                     "Reading forged.stl failed"},
                    {}},
        CommandCase{"-r tiny.xyz -o out.ply", 65, {"No spacing can be estimated", "so close that the estimate gives 0, no spacing"}, {}},
        CommandCase{"-d tiny.xyz", 65, {"so close that the estimate gives 0, no spacing", "No average spacing can be estimated"}, {}},
        CommandCase{"-t mac.stl -a 0.1 -o out.xyz", 0, {"\nMesh-to-Cloud input: 3 corners, 1 triangles\n"}, {}}));

#if !defined(_WIN32) && defined(QORVEL_FAILING_ESTIMATE)
// An internal failure inside the library ends the program with 70 after its report, also when a
// command before it succeeded and started the worker pools.
TEST_F(Program, InternalFailureEndsWith70)
{
    const std::string preload(std::string("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='") + QORVEL_FAILING_ESTIMATE + "'");
    const RunResult alone(run("-d sphere.xyz", preload));
    EXPECT_EQ(alone.code, 70) << alone.out << alone.err;
    EXPECT_TRUE(has(alone.out, "Condition [ injected failure failed ]")) << alone.out;
    EXPECT_TRUE(has(alone.out, "* Internal failure: ")) << alone.out;
    EXPECT_FALSE(has(alone.out, "Average spacing")) << alone.out;

    const RunResult after(run("-r sphere.xyz -o mesh.ply -d sphere.xyz", preload));
    EXPECT_EQ(after.code, 70) << after.out << after.err;
    EXPECT_TRUE(has(after.out, "* Internal failure: ")) << after.out;
    EXPECT_TRUE(fs::exists(dir / "mesh.ply"));
}
#endif

namespace
{

enum class ScanShape
{
    SPHERE,
    TORUS
};

struct ScanCase
{
    const char* name;
    ScanShape shape;
    int numPoints;
    double noise; // standard deviation, as a fraction of the radius (of the tube for the torus)
};

void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

// A scan of a unit sphere or of a torus (radii 1 and 0.35): points spread at random over the
// surface, moved along the normal by Gaussian noise, coloured by position with some colour noise.
std::vector<Point3> noisyScan(const ScanCase& c)
{
    std::mt19937 gen(19);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const auto channel = [&](double v) {
        return static_cast<uint8_t>(std::max(0L, std::min(255L, std::lround(127.5 + 100.0 * v + 8.0 * gauss(gen)))));
    };
    std::vector<Point3> vP;
    while (static_cast<int>(vP.size()) < c.numPoints) {
        const double u(2.0 * M_PI * uniform(gen)), w(2.0 * M_PI * uniform(gen));
        if (c.shape == ScanShape::SPHERE) {
            const double z(2.0 * uniform(gen) - 1.0), r(std::sqrt(1.0 - z * z)), s(1.0 + c.noise * gauss(gen));
            vP.emplace_back(s * r * std::cos(u), s * r * std::sin(u), s * z);
        } else {
            const double R(1.0), r(0.35 * (1.0 + c.noise * gauss(gen)));
            // The outer side of the tube has more area than the inner one.
            if (uniform(gen) * (R + 0.35) > R + 0.35 * std::cos(w)) continue;
            vP.emplace_back((R + r * std::cos(w)) * std::cos(u), (R + r * std::cos(w)) * std::sin(u), r * std::sin(w));
        }
        Point3& p(vP.back());
        p.setColor(channel(p.x()), channel(p.y()), channel(p.z()), 255);
    }
    return vP;
}

// Edges with more than two triangles.
int64_t numNonManifold(const EdgeCensus& census)
{
    int64_t n(0);
    for (const auto& dc : census) {
        if (dc.first > 2) n += dc.second;
    }
    return n;
}

} // namespace

class ProgramScan : public Program, public ::testing::WithParamInterface<ScanCase>
{
};

// The flips anneal with random numbers: each scan runs several times.
TEST_P(ProgramScan, PostprocessingAddsNoBorderOrNonManifoldEdgeAndClosedResultsFaceOutwards)
{
    const ScanCase& c(GetParam());
    writePlyCloud(dir / "scan.ply", noisyScan(c));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("run " + std::to_string(k));
        const RunResult r(run("-r scan.ply -o mesh.ply"));
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const EdgeCensus raw(printedCensus(r.out, "Raw mesh")), fin(printedCensus(r.out));
        ASSERT_FALSE(raw.empty()) << r.out;
        ASSERT_FALSE(fin.empty()) << r.out;
        const int64_t rawBorder(raw.count(1) ? raw.at(1) : 0), finalBorder(fin.count(1) ? fin.at(1) : 0);
        EXPECT_LE(finalBorder, rawBorder);
        EXPECT_LE(numNonManifold(fin), numNonManifold(raw));
        if (finalBorder == 0 && numNonManifold(fin) == 0) {
            std::vector<Point3> vCorners(meshCorners(dir / "mesh.ply"));
            ASSERT_FALSE(vCorners.empty());
            EXPECT_GT(VELTH_QORVEL::computeVolume(vCorners), 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NoisyColouredScans, ProgramScan,
                         ::testing::Values(ScanCase{"sphere_noise_0_5pc", ScanShape::SPHERE, 12000, 0.005},
                                           // Noise above the point spacing: foam, borders and
                                           // non-manifold edges already in the raw mesh.
                                           ScanCase{"sphere_noise_1_5pc", ScanShape::SPHERE, 20000, 0.015},
                                           ScanCase{"torus_noise_2pc", ScanShape::TORUS, 12000, 0.02}));
