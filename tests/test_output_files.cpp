// Outputs that cannot be written, for each of the seven writers, through the real program: the
// command ends with 73 and says why, a file that was there keeps its bytes, and no partial or
// temporary file is left. Also the rules of replacing a file in the library's writers.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Visualizer3.h"
#include "helpers/capture.h"
#include "helpers/files.h"
#include "helpers/rmeshFixtures.h"
#include "helpers/shell.h"
#include "helpers/sphere.h"
#include "qorvel_api_io.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif

namespace fs = std::filesystem;
using qorvel_test::readFile;
using qorvel_test::writeCubeStl;
using VELTH_QORVEL::Point3;

namespace
{

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Bytes no writer produces, so that any change to them shows.
std::string earlierBytes()
{
    std::string bytes;
    while (bytes.size() < 5000) bytes += "the earlier output, which a failed write must leave as it was\n";
    return bytes;
}

#if defined(__linux__)
// Mounts made here live in a mount namespace of this test process alone and vanish with it, also
// when it ends early. Making one takes the right to mount at all (root, as a rule).
bool ownMountNamespace()
{
    static const bool bOwn(unshare(CLONE_NEWNS) == 0 &&
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
    return bOwn;
}
#endif

struct RunResult
{
    int code;
    // Standard output and standard error together.
    std::string out;
    double seconds;
};

// Runs the program in dir. fileSizeBlocks > 0 runs it under that file size limit (in the shell's
// blocks of 512 or 1024 bytes), with the signal that would end it ignored, so that a write past
// the limit fails as on a full disk; its console output goes through a pipe, which the limit
// does not cut.
RunResult runQorvel(const fs::path& dir, const std::string& args, int fileSizeBlocks = 0)
{
    const auto start(std::chrono::steady_clock::now());
#if defined(_WIN32)
    (void)fileSizeBlocks;
    int code(qorvel_test::runShell("cd /d \"" + dir.string() + "\" && \"" + QORVEL_BIN_DIR + "/qorvel.exe\" " + args +
                                   " > stdout.txt 2>&1"));
#else
    const std::string program("'" + std::string(QORVEL_BIN_DIR) + "/qorvel' " + args);
    int code(0);
    if (fileSizeBlocks > 0) {
        qorvel_test::runShell("cd '" + dir.string() + "' && { (ulimit -f " + std::to_string(fileSizeBlocks) +
                              " && trap '' XFSZ && exec " + program + ") 2>&1; echo $? > code.txt; } | cat > stdout.txt");
        code = std::stoi(readFile(dir / "code.txt"));
    } else {
        code = qorvel_test::runShell("cd '" + dir.string() + "' && " + program + " > stdout.txt 2>&1");
    }
#endif
    const double seconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return RunResult{code, qorvel_test::readTextFile(dir / "stdout.txt"), seconds};
}

struct WriterCase
{
    const char* name;
    // The command that makes the output, given -o and the output's extension.
    const char* command;
    const char* extension;
};

// Melt writes meshes, toCloud points; each output is far larger than the room the failing
// conditions leave.
const WriterCase WRITERS[] = {
    {"mesh PLY", "-m cube.stl -a 0.05 -S", ".ply"},      {"mesh STL", "-m cube.stl -a 0.05 -S", ".stl"},
    {"mesh LIST", "-m cube.stl -a 0.05 -S", ".list"},    {"points XYZ", "-t cube.stl -a 0.02", ".xyz"},
    {"points BIN", "-t cube.stl -a 0.02", ".bin"},       {"points PLY", "-t cube.stl -a 0.02", ".ply"},
    {"points LIST", "-t cube.stl -a 0.02", ".list"},
};

enum class Condition { FULL_DISK, FILE_SIZE_LIMIT, MISSING_FOLDER, FOLDER_AS_NAME, READ_ONLY_FOLDER };

struct FailingOutput
{
    Condition condition;
    const char* name;
    // What the program's output must hold besides the output's name; a system reason is
    // compared with the system's own text of that error.
    const char* message;
    int systemError;
};

const FailingOutput CONDITIONS[] = {
    {Condition::FULL_DISK, "full disk", " not written!", ENOSPC},
    {Condition::FILE_SIZE_LIMIT, "file size limit", " not written!", EFBIG},
    {Condition::MISSING_FOLDER, "missing folder", ": the folder missing does not exist; nothing written", 0},
    {Condition::FOLDER_AS_NAME, "folder as name", ": the name is a folder; nothing written", 0},
    {Condition::READ_ONLY_FOLDER, "read-only folder", ": no file can be created in the folder", 0},
};

struct OutputCase
{
    FailingOutput failure;
    WriterCase writer;
};

void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << "[" << c.failure.name << ", " << c.writer.name << "]";
}

std::vector<OutputCase> allCases()
{
    std::vector<OutputCase> cases;
    for (const FailingOutput& f : CONDITIONS)
        for (const WriterCase& w : WRITERS) cases.push_back(OutputCase{f, w});
    return cases;
}

class FailingOutputs : public ::testing::TestWithParam<OutputCase>
{
protected:
    void SetUp() override
    {
        dir = qorvel_test::makeTempDir("qorvel_outputs_");
        writeCubeStl(dir / "cube.stl");
    }
    void TearDown() override
    {
#if defined(__linux__)
        for (const fs::path& m : mounts) umount2(m.c_str(), MNT_DETACH);
#endif
#if !defined(_WIN32)
        std::error_code ec;
        fs::permissions(dir / "ro", fs::perms::owner_all, ec);
#endif
        fs::remove_all(dir);
    }

    // A folder in dir on a file system of its own of `size` bytes, or false when this process may
    // not mount one.
    bool mountTmpfs(const char* folder, const char* size)
    {
        fs::create_directory(dir / folder);
#if defined(__linux__)
        const std::string options(std::string("size=") + size);
        if (ownMountNamespace() && mount("tmpfs", (dir / folder).c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounts.push_back(dir / folder);
            return true;
        }
#else
        (void)size;
#endif
        return false;
    }

    fs::path dir;
    std::vector<fs::path> mounts;
};

// The output's folder afterwards holds what it held before, byte for byte: no partial file under
// the output's name, no temporary file beside it, and the earlier file unchanged.
TEST_P(FailingOutputs, EndWith73AndLeaveTheEarlierFileAsItWas)
{
    const OutputCase& c(GetParam());
    const std::string fileName(std::string("out") + c.writer.extension);
    std::string folder;
    int fileSizeBlocks(0);
    switch (c.failure.condition) {
        case Condition::FULL_DISK:
            folder = "disk";
            if (!mountTmpfs("disk", "64k")) GTEST_SKIP() << "no file system of our own can be mounted here";
            break;
        case Condition::FILE_SIZE_LIMIT:
#if defined(_WIN32)
            GTEST_SKIP() << "no file size limit on Windows";
#endif
            folder = "limited";
            fs::create_directory(dir / folder);
            fileSizeBlocks = 16;
            break;
        case Condition::MISSING_FOLDER: folder = "missing"; break;
        case Condition::FOLDER_AS_NAME:
            folder = fileName;
            fs::create_directory(dir / folder);
            break;
        case Condition::READ_ONLY_FOLDER:
#if defined(_WIN32)
            GTEST_SKIP() << "Windows folders have no read-only mode for their files";
#else
            folder = "ro";
            // Permissions do not bind root; a file system mounted read-only binds everyone.
            if (geteuid() == 0 && !mountTmpfs("ro", "64k")) GTEST_SKIP() << "root, and no file system can be mounted";
            if (geteuid() != 0) fs::create_directory(dir / folder);
#endif
            break;
    }
    const std::string earlierName(c.failure.condition == Condition::FOLDER_AS_NAME ? "inside.txt" : fileName);
    const fs::path earlier(dir / folder / earlierName);
    if (c.failure.condition != Condition::MISSING_FOLDER) qorvel_test::writeFile(earlier, earlierBytes());
#if defined(__linux__)
    if (c.failure.condition == Condition::READ_ONLY_FOLDER && geteuid() == 0) {
        ASSERT_EQ(mount(nullptr, (dir / folder).c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
#endif
#if !defined(_WIN32)
    if (c.failure.condition == Condition::READ_ONLY_FOLDER && geteuid() != 0)
        fs::permissions(dir / folder, fs::perms::owner_read | fs::perms::owner_exec);
#endif
    const std::set<std::string> before(fs::exists(dir / folder) ? namesIn(dir / folder) : std::set<std::string>());
    const std::set<std::string> workBefore(namesIn(dir));

    const std::string output(c.failure.condition == Condition::FOLDER_AS_NAME ? fileName : folder + "/" + fileName);
    const RunResult r(runQorvel(dir, std::string(c.writer.command) + " -o " + output, fileSizeBlocks));

    EXPECT_EQ(r.code, 73) << r.out;
    EXPECT_TRUE(has(r.out, output + c.failure.message)) << "missing [" << output << c.failure.message << "] in\n"
                                                        << r.out;
    if (c.failure.systemError != 0) {
        EXPECT_TRUE(has(r.out, std::strerror(c.failure.systemError))) << "the system's reason is given:\n" << r.out;
    }
    if (c.failure.condition == Condition::MISSING_FOLDER) {
        EXPECT_FALSE(fs::exists(dir / folder));
    } else {
        EXPECT_EQ(namesIn(dir / folder), before);
        EXPECT_EQ(readFile(earlier), earlierBytes());
    }
    std::set<std::string> workAfter(namesIn(dir));
    for (const char* log : {"stdout.txt", "code.txt"}) workAfter.erase(log);
    EXPECT_EQ(workAfter, workBefore) << "nothing is written elsewhere instead";
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, FailingOutputs, ::testing::ValuesIn(allCases()));

// An output that can never be written is refused before the input is read, so that no work is
// lost: on a cloud whose meshing takes seconds the refusal takes a fraction of one.
TEST(OutputCheck, AMissingFolderIsRefusedBeforeTheWork)
{
    const fs::path dir(qorvel_test::makeTempDir("qorvel_outputs_"));
    {
        std::ofstream out(dir / "cloud.xyz");
        out.precision(17);
        for (const Point3& p : qorvel_test::sphereCloud(300000, 10.0))
            out << p.x() << " " << p.y() << " " << p.z() << "\n";
    }
    // Starting a process costs next to nothing natively, but seconds under an emulator on a busy
    // machine: the bound is a second beyond what the help page takes, with room for the start's
    // own variation.
    const RunResult help(runQorvel(dir, "-h"));
    const RunResult r(runQorvel(dir, "-r cloud.xyz -o missing/mesh.ply"));
    fs::remove_all(dir);
    EXPECT_EQ(r.code, 73) << r.out;
    EXPECT_TRUE(has(r.out, "Output missing/mesh.ply: the folder missing does not exist; nothing written")) << r.out;
    EXPECT_FALSE(has(r.out, "Input points")) << "nothing was read:\n" << r.out;
    std::cout << "refused in " << r.seconds << " s; the help page took " << help.seconds << " s" << std::endl;
    EXPECT_LT(r.seconds, 2.0 * help.seconds + 1.0);
}

std::vector<Point3> somePoints()
{
    return qorvel_test::sphereCloud(200, 1.0);
}

// A view that an exception leaves is incomplete: it replaces nothing and leaves no file.
TEST(OutputReplace, AnInterruptedViewLeavesTheEarlierFile)
{
    const fs::path dir(qorvel_test::makeTestDir("output_files"));
    const fs::path path(dir / "view.list");
    qorvel_test::writeFile(path, earlierBytes());
    qorvel_test::captureStdout([&] {
        try {
            VELTH_QORVEL::Visualizer3 view(path.string(), nullptr, true);
            view.writePoints(somePoints(), 10, VELTH_QORVEL::Visualizer3::CRED);
            throw std::runtime_error("interrupted");
        } catch (const std::runtime_error&) {
        }
    });
    EXPECT_EQ(readFile(path), earlierBytes());
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"view.list"});
}

// A file of the output's name is replaced whole, by every writer: nothing of the earlier bytes
// shows, and no other file is left. (Windows needs its own call to replace a file.)
TEST(OutputReplace, EveryWriterReplacesAnEarlierFileWhole)
{
    using qorvel_test::Tri;
    qorvel_test::RMeshFixture fix({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)},
                                  {Tri{0, 2, 1}, Tri{0, 1, 3}, Tri{0, 3, 2}, Tri{1, 2, 3}});
    const VELTH_QORVEL::MeshPtr mesh(qorvel_test::makeMesh(fix));
    const std::vector<Point3> points(somePoints());
    struct Case
    {
        const char* extension;
        bool bMesh;
    };
    const Case cases[] = {{".ply", true},  {".stl", true},  {".list", true}, {".xyz", false},
                          {".bin", false}, {".ply", false}, {".list", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bMesh ? "mesh " : "points ") + c.extension);
        const fs::path dir(qorvel_test::makeTestDir("output_files"));
        const fs::path fresh(dir / (std::string("fresh") + c.extension));
        const fs::path earlier(dir / (std::string("earlier") + c.extension));
        qorvel_test::writeFile(earlier, earlierBytes());
        qorvel_test::captureStdout([&] {
            for (const fs::path& path : {fresh, earlier})
                EXPECT_TRUE(c.bMesh ? VELTH_QORVEL::writeMesh_auto(path.string(), mesh, false)
                                    : VELTH_QORVEL::writePoints_auto(path.string(), points, false));
        });
        EXPECT_EQ(readFile(earlier), readFile(fresh));
        EXPECT_EQ(namesIn(dir), (std::set<std::string>{fresh.filename().string(), earlier.filename().string()}));
    }
}

#if !defined(_WIN32)
// A link is followed: the file it names gets the new bytes and the link stays a link. The
// replaced file keeps its permissions.
TEST(OutputReplace, ALinkedFileIsReplacedWithItsPermissions)
{
    const fs::path dir(qorvel_test::makeTestDir("output_files"));
    fs::create_directory(dir / "real");
    const fs::path file(dir / "real" / "cloud.xyz");
    qorvel_test::writeFile(file, earlierBytes());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(fs::path("real") / "cloud.xyz", dir / "link.xyz");
    ASSERT_TRUE(VELTH_QORVEL::writePoints_auto((dir / "link.xyz").string(), somePoints(), false));
    EXPECT_TRUE(fs::is_symlink(dir / "link.xyz"));
    EXPECT_NE(readFile(file), earlierBytes());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(namesIn(dir / "real"), std::set<std::string>{"cloud.xyz"});
}

// A name that is no regular file (a pipe, a device) is written in place: there is no file to
// keep, and replacing a device by a file would break it for everyone.
TEST(OutputReplace, APipeIsWrittenInPlace)
{
    const fs::path dir(qorvel_test::makeTestDir("output_files"));
    const fs::path pipe(dir / "pipe.xyz");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opened before the writer, without waiting for it; drained while it writes.
    const int fd(open(pipe.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_GE(fd, 0);
    std::atomic<bool> bDone(false);
    std::string received;
    std::thread writer([&] {
        EXPECT_TRUE(VELTH_QORVEL::writePoints_ASCII(pipe.c_str(), somePoints()));
        bDone = true;
    });
    char chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 20);
        const ssize_t n(read(fd, chunk, sizeof(chunk)));
        if (n > 0) {
            received.append(chunk, static_cast<size_t>(n));
            continue;
        }
        // No writer and nothing left: done once the writer has returned.
        if (n == 0 && bDone) break;
    }
    writer.join();
    close(fd);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(std::count(received.begin(), received.end(), '\n'), 200);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"pipe.xyz"});
}

// The check before the work leaves a pipe alone: opening it would wait for a reader, or end the
// reader's stream before the result comes.
TEST(OutputCheck, APipeIsNotOpenedBeforeTheResult)
{
    const fs::path dir(qorvel_test::makeTestDir("output_files"));
    const fs::path pipe(dir / "pipe.ply");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto check(std::async(std::launch::async, [&] {
        std::string reason;
        return VELTH_QORVEL::canWriteFile(pipe.string(), reason);
    }));
    const bool bReturned(check.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    if (!bReturned) {
        // A reader lets the waiting open go, so that the test ends.
        const int fd(open(pipe.c_str(), O_RDONLY | O_NONBLOCK));
        check.wait();
        close(fd);
    }
    EXPECT_TRUE(bReturned) << "the check waited for a reader of the pipe";
    EXPECT_TRUE(check.get());
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"pipe.ply"});
}
#endif

} // namespace
