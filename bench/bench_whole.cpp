// The whole reconstruct road on a scan-like cloud, stage by stage.
//
//   bench_whole cloud N OUT.ply
//       writes N points of a noisy, coloured, lobed closed shape with a hole (fixed seed)
//   bench_whole run IN OUT [--threads T] [-S]
//       reads IN, reconstructs it (spacing factor 2, one grow step), post-processes it as the
//       program does unless -S, writes OUT and prints where the time went: wall and processor
//       seconds per progress stage and the threads busy on average. --threads pins the
//       worker count; with 1 worker the result is repeatable (rand keeps its default seed).
//
// The time between two progress reports belongs to the stage that sent the later one.
#include <sys/resource.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Progress.h"
#include "qorvel_api.h"
#include "tools.h"

using namespace VELTH_QORVEL;

namespace
{

double wallNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuNow()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Row
{
    double wall = 0.0;
    double cpu = 0.0;
    int order = 0;
};

class StageTable : public ProgressBase
{
public:
    StageTable() : lastWall(wallNow()), lastCpu(cpuNow()) {}

    void update(const std::string& op, double) override
    {
        std::string path(ThreadSingleton<Progress>::getInstance()->getReporterPath());
        if (path.empty()) path = op;
        add(path);
    }

    // Closes the time since the last report under `label` (work outside any operation).
    void add(const std::string& label)
    {
        const double wall(wallNow()), cpu(cpuNow());
        Row& row(rows[label]);
        if (row.order == 0) row.order = ++numRows;
        row.wall += wall - lastWall;
        row.cpu += cpu - lastCpu;
        lastWall = wall;
        lastCpu = cpu;
    }

    void print() const
    {
        std::vector<std::pair<std::string, Row>> v(rows.begin(), rows.end());
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
        double wall(0.0), cpu(0.0);
        std::printf("%-48s %9s %9s %7s\n", "stage", "wall s", "cpu s", "busy");
        for (const auto& [name, row] : v) {
            wall += row.wall;
            cpu += row.cpu;
            if (row.wall < 0.005) continue;
            std::printf("%-48s %9.3f %9.3f %7.2f\n", name.c_str(), row.wall, row.cpu, row.cpu / row.wall);
        }
        std::printf("%-48s %9.3f %9.3f %7.2f\n", "total", wall, cpu, cpu / wall);
    }

private:
    std::map<std::string, Row> rows;
    int numRows = 0;
    double lastWall, lastCpu;
};

int writeCloud(size_t n, const char* outName, double noiseShare)
{
    // A sphere of radius 50 with three lobes, Gaussian radial noise (by default 0.2% of the
    // radius), colour by height with some speckle, and no points in a cap around the +z pole.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, noiseShare);
    std::vector<Point3> points;
    points.reserve(n);
    while (points.size() < n) {
        const double z(2.0 * uni(rng) - 1.0), phi(2.0 * M_PI * uni(rng));
        if (z > 0.97) continue;
        const double theta(std::acos(z));
        const double radius(50.0 * (1.0 + 0.15 * std::sin(3.0 * theta) * std::cos(3.0 * phi)) *
                            (1.0 + noise(rng)));
        const double s(std::sqrt(1.0 - z * z));
        const auto channel = [&](double v) {
            return static_cast<uint8_t>(std::clamp(v + 20.0 * (uni(rng) - 0.5), 0.0, 255.0));
        };
        points.emplace_back(radius * s * std::cos(phi), radius * s * std::sin(phi), radius * z,
                            channel(127.0 + 120.0 * z), channel(90.0), channel(127.0 - 120.0 * z), 255);
    }
    return writePointsPly(outName, points, false) ? 0 : 73;
}

int run(const char* inName, const char* outName, bool bSkipPost)
{
    StageTable table;
    subscribe(&table);
    const double wallStart(wallNow());
    std::vector<Point3> points;
    if (!readPoints_auto(inName, points) || points.empty()) {
        std::printf("Reading %s failed\n", inName);
        return 65;
    }
    table.add("read");
    MeshPtr mesh(reconstruct_auto(points, 2.0, 1));
    if (!mesh || mesh->getNumT() == 0) {
        std::printf("No mesh\n");
        return 65;
    }
    table.add("Reconstruct (after its last report)");
    if (!bSkipPost) {
        // The program's post-processing of a fresh reconstruction, without a length bound.
        mesh->colorizeFilledHoles();
        mesh->contrastSpread(0.01, 0.01);
        edgeFlips(mesh);
        laplacianSmoothing(mesh, 2);
        reduce(mesh, DBL_MAX, 5.0);
        edgeFlipsSimA(mesh);
        const double x(0.25 * mesh->getAverageEdgeLength());
        if (x > 0.0) reduce(mesh, x, 7.5);
        table.add("post-processing (outside reports)");
    }
    const bool bWritten(writeMesh_auto(outName, mesh, false));
    table.add("write");
    const double wall(wallNow() - wallStart);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\n%zu points, %zu triangles, %u threads\n", points.size(), static_cast<size_t>(mesh->getNumT()),
                hardwareThreads());
    table.print();
    std::printf("whole run %.3f s, peak memory %.0f MB\n", wall, static_cast<double>(usage.ru_maxrss) / 1024.0);
    return bWritten ? 0 : 73;
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "cloud") == 0) {
        return writeCloud(std::stoul(argv[2]), argv[3], argc == 5 ? std::stod(argv[4]) : 0.002);
    }
    if (argc >= 4 && std::strcmp(argv[1], "run") == 0) {
        bool bSkipPost(false);
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "-S") == 0) bSkipPost = true;
            else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
                setHardwareThreadsForTesting(static_cast<unsigned>(std::stoul(argv[++i])));
        }
        return run(argv[2], argv[3], bSkipPost);
    }
    std::fprintf(stderr, "usage: bench_whole cloud N OUT.ply [NOISE] | bench_whole run IN OUT [--threads T] [-S]\n");
    return 64;
}
