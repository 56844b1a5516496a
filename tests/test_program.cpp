// The program qorvel from the outside: the real binary runs on generated files in a folder of
// its own per test, and each case checks the exit code and what the program prints.
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/files.h"
#include "helpers/sphere.h"

using qorvel_test::readFile;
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

// The closed unit cube as an ASCII STL soup of 12 outward-facing triangles.
void writeCubeStl(const fs::path& path)
{
    static const int quads[6][4][3] = {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                                       {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
                                       {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}};
    std::ofstream out(path);
    out << "solid cube\n";
    for (const auto& q : quads) {
        const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& t : order) {
            out << "facet normal 0 0 0\n outer loop\n";
            for (int k : t) out << "  vertex " << q[k][0] << " " << q[k][1] << " " << q[k][2] << "\n";
            out << " endloop\nendfacet\n";
        }
    }
    out << "endsolid cube\n";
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
    }
    void TearDown() override { fs::remove_all(dir); }

    RunResult run(const std::string& args) const
    {
#if defined(_WIN32)
        // cmd.exe quotes with double quotes and returns the exit code as it is; the program's
        // console streams are text streams there.
        const std::string command("cd /d \"" + dir.string() + "\" && \"" + QORVEL_BIN_DIR + "/qorvel.exe\" " +
                                  args + " > stdout.txt 2> stderr.txt");
        const int code(std::system(command.c_str()));
        return RunResult{code, qorvel_test::readTextFile(dir / "stdout.txt"),
                         qorvel_test::readTextFile(dir / "stderr.txt")};
#else
        const std::string command("cd '" + dir.string() + "' && '" + QORVEL_BIN_DIR + "/qorvel' " + args +
                                  " > stdout.txt 2> stderr.txt");
        const int status(std::system(command.c_str()));
        return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir / "stdout.txt"),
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
    EXPECT_TRUE(has(r.out, "Mesh no/such/folder/mesh.ply not written!\n")) << r.out;
}
