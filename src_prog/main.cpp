// qorvel: reconstructs, melts, samples and measures point clouds and triangle soups from files
// through libqorvel. Each command is one driver that reads, meshes, post-processes and writes;
// main runs the commands that were asked for and turns every failure into an exit code.
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "Params.h"
#include "qorvel_api.h"

namespace qv = VELTH_QORVEL;
using qv::MeshPtr;
using qv::Point3;

// Exit codes besides the usage (64) and input (65) errors that the command line defines.
constexpr int kExitNothingMade(65);
constexpr int kExitWriteFailed(73);
constexpr int kExitInternal(70);

// Draws the library's progress reports on one console line that each report overwrites.
class MyProgressBar : public qv::ProgressBase
{
public:
    ~MyProgressBar() override {}
    void update(const std::string& text, double fraction) override;

private:
    std::string lastText;
};

void MyProgressBar::update(const std::string& text, double fraction)
{
    if (text != lastText) {
        std::cout << "\n";
        lastText = text;
    }
    std::cout << "Progress(\"" << text << "\"): " << fraction * 100 << " %" << std::string(32, ' ') << "\r"
              << std::flush;
    if (fraction >= 1.0) std::cout << "\n" << std::flush;
}

// One bar for the whole run: the library keeps the subscribed pointer for the thread and has no
// way to drop it, so a bar on a driver's stack would dangle once a later command reports.
static MyProgressBar progressBar;

using Clock = std::chrono::system_clock;

static double seconds(Clock::time_point start, Clock::time_point stop)
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count()) / 1e9;
}

// The closing time table of a command: each row is a label and its seconds.
static void printTimes(std::initializer_list<std::pair<const char*, double>> rows)
{
    std::cout << "\nTime:" << std::endl;
    for (const auto& row : rows) std::cout << row.first << row.second << " s" << std::endl;
}

// Reads the three mutually exclusive ways to give the grid spacing; -1 marks an absent one.
int getSpacing(Params& params, double& resolution, double& spacingAbs, double& spacingFactor)
{
    struct SpacingOption
    {
        const char* name;
        const char* flags;
        double* pValue;
    };
    const SpacingOption options[] = {{"spacing-resolution", "-b/--spacing-resolution", &resolution},
                                     {"spacing-abs", "-a/--spacing-abs", &spacingAbs},
                                     {"spacing-factor", "-f/--spacing-factor", &spacingFactor}};
    resolution = spacingAbs = spacingFactor = -1.0;
    // Counts occurrences, not options: one option given twice is also more than one value.
    size_t numGiven(0);
    for (const SpacingOption& option : options) {
        const size_t count(params.result.count(option.name));
        if (count == 0) continue;
        numGiven += count;
        *option.pValue = params.getVal<double>(option.name);
        if (!(*option.pValue > 0.0)) {
            std::cout << "Error: Use a value greater than zero for " << option.flags << std::endl;
            return 64;
        }
    }
    if (numGiven > 1) {
        std::cout << "Error: Specify only ONE of -f/--spacing-factor, -a/--spacing-abs, -b/--spacing-resolution"
                  << std::endl;
        return 64;
    }
    return 0;
}

// A missing -o ends the process in getVal: every command that writes needs it.
void getOutfile(Params& params, bool& ascii, std::string& outName)
{
    ascii = params.result.count("ascii") > 0;
    outName = params.getVal<std::string>("output");
}

// An output that can never be written fails before the work instead of after it: a name the
// writers refuse (they write no file under a name the user did not give), a folder that is
// missing or takes no new file, or a folder given as the name.
static bool isWritableOutput(const std::string& outName, bool bMesh)
{
    const qv::FileType type(qv::getFileType(outName));
    const bool bTypeOk(type == qv::FT_PLY || type == qv::FT_LIST ||
                       (bMesh ? type == qv::FT_STL : (type == qv::FT_XYZ || type == qv::FT_BIN)));
    if (!bTypeOk) {
        std::cout << "Output " << outName << ": the name must end in "
                  << (bMesh ? ".ply, .stl or .list" : ".ply, .xyz, .bin or .list") << "; nothing written" << std::endl;
        return false;
    }
    std::string reason;
    if (!qv::canWriteFile(outName, reason)) {
        std::cout << "Output " << outName << ": " << reason << "; nothing written" << std::endl;
        return false;
    }
    return true;
}

// The spacing that cuts the longest side of the bounding box into `resolution` cells.
double computeSpacingFromRange(const std::vector<Point3>& points, double resolution)
{
    if (points.empty()) return 0.0;
    double minX(points[0].x()), minY(points[0].y()), minZ(points[0].z());
    double maxX(minX), maxY(minY), maxZ(minZ);
    for (const Point3& p : points) {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        minZ = std::min(minZ, p.z());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
        maxZ = std::max(maxZ, p.z());
    }
    const double range(std::max(maxX - minX, std::max(maxY - minY, maxZ - minZ)));
    const double spacing(range / resolution);
    std::cout << "Resolution=" << resolution << ", spacing=" << spacing << std::endl;
    return spacing;
}

// Smooths and simplifies a fresh reconstruction; the flips around the smoothing keep the
// triangles well shaped before the reductions decide what may collapse.
void postprocessReconstructedMesh(MeshPtr mesh, double maxEdgeLen)
{
    std::cout << "Postprocessing the reconstructed mesh" << std::endl;
    std::cout << std::string(37, '-') << std::endl;
    mesh->colorizeFilledHoles();
    mesh->contrastSpread(0.01, 0.01);
    qv::edgeFlips(mesh);
    qv::laplacianSmoothing(mesh, 2);
    if (maxEdgeLen > 0.0) qv::reduce(mesh, maxEdgeLen, 5.0);
    qv::edgeFlipsSimA(mesh);
    // The final reduction stays below a quarter of the mean edge so that it only removes slivers.
    const double x(std::min(maxEdgeLen, 0.25 * mesh->getAverageEdgeLength()));
    if (x > 0.0) qv::reduce(mesh, x, 7.5);
}

// A melted soup has no length bound of its own; only the small angle limits the reduction.
void finalizeForMelted(MeshPtr mesh, double maxEdgeLen)
{
    qv::edgeFlips(mesh);
    qv::reduce(mesh, maxEdgeLen, 0.5);
    qv::edgeFlipsSimA(mesh);
}

// Runs writer, which writes outName; a failure prints "<what> <outName> not written!". The
// seconds cover the message too.
template <typename Writer>
static bool writeTimed(const char* what, const std::string& outName, Writer writer, double& writeSeconds)
{
    const Clock::time_point start(Clock::now());
    const bool bWritten(writer());
    if (!bWritten) std::cout << what << " " << outName << " not written!" << std::endl;
    writeSeconds = seconds(start, Clock::now());
    return bWritten;
}

// Reads the triangle soup of melt and toCloud; 65 for a file type without triangles or a file
// the reader refused (it has said why).
static int readCorners(const std::string& inName, std::vector<Point3>& corners)
{
    bool bRead(false);
    switch (qv::getFileType(inName)) {
    case qv::FT_STL: bRead = qv::readSTL_ASCII(inName.c_str(), corners); break;
    case qv::FT_PLY: bRead = qv::readPly(inName.c_str(), false, corners); break;
    default: std::cerr << "Unsupported input file format" << std::endl; return 65;
    }
    if (!bRead) {
        std::cout << "Reading " << inName << " failed" << std::endl;
        return 65;
    }
    return 0;
}

// Nothing to mesh gives no mesh at all; cells too few for a surface give one without triangles.
// Neither is worth post-processing or writing.
static bool isEmpty(const MeshPtr& mesh)
{
    return !mesh || mesh->getNumT() == 0;
}

static void reportNothingMade(const char* what, const std::string& inName, const std::string& outName)
{
    std::cout << "\nNo " << what << " could be made from " << inName << ", " << outName << " not written"
              << std::endl;
}

int reconstruct(Params& params)
{
    qv::subscribe(&progressBar);
    const std::string inName(params.getVal<std::string>("reconstruct"));
    double resolution, spacingAbs, spacingFactor;
    const int spacingCode(getSpacing(params, resolution, spacingAbs, spacingFactor));
    if (spacingCode != 0) return spacingCode;
    const int numGrowSteps(params.result.count("numGrowSteps") ? params.getVal<int>("numGrowSteps") : 1);
    bool ascii;
    std::string outName;
    getOutfile(params, ascii, outName);
    if (!isWritableOutput(outName, true)) return kExitWriteFailed;

    const Clock::time_point readStart(Clock::now());
    std::vector<Point3> points;
    const bool bRead(qv::readPoints_auto(inName, points));
    if (params.result.count("auto-offset")) {
        double x, y, z;
        qv::autoOffset(points, x, y, z);
        std::cout << "ATTENTION: Auto-Offset by " << x << "," << y << "," << z << std::endl;
    }
    const Clock::time_point readStop(Clock::now());
    if (!bRead) {
        std::cout << "Reading " << inName << " failed" << std::endl;
        return 65;
    }
    if (points.empty()) {
        std::cout << "No input points: no point could be read from " << inName << std::endl;
        return 65;
    }

    if (resolution > 0.0) spacingAbs = computeSpacingFromRange(points, resolution);
    // A cloud without extent gives spacing 0 under -b; the estimate still finds a grid for it.
    if (!(spacingAbs > 0.0) && !params.result.count("spacing-factor")) {
        std::cout << "Using the default spacingFactor=2.0" << std::endl;
        spacingFactor = 2.0;
    }
    std::cout << "Input points: " << points.size() << std::endl << std::endl;

    const Clock::time_point meshStart(Clock::now());
    MeshPtr mesh(spacingFactor > 0.0 ? qv::reconstruct_auto(points, spacingFactor, numGrowSteps)
                                     : qv::reconstruct_abs(points, spacingAbs, numGrowSteps));
    const Clock::time_point meshStop(Clock::now());
    if (isEmpty(mesh)) {
        reportNothingMade("mesh", inName, outName);
        return kExitNothingMade;
    }
    mesh->printStatistics("Raw mesh");

    const double maxEdgeLen(params.result.count("maxEdgeLen") ? params.getVal<double>("maxEdgeLen") : DBL_MAX);
    double postSeconds(0.0);
    if (!params.result.count("skip-all-postprocessing")) {
        const Clock::time_point postStart(Clock::now());
        postprocessReconstructedMesh(mesh, maxEdgeLen);
        postSeconds = seconds(postStart, Clock::now());
    }
    mesh->printStatistics("Final mesh");

    double writeSeconds(0.0);
    const bool bWritten(
        writeTimed("Mesh", outName, [&] { return qv::writeMesh_auto(outName, mesh, ascii); }, writeSeconds));

    printTimes({{"  I/O Read:      ", seconds(readStart, readStop)},
                {"  Meshing:       ", seconds(meshStart, meshStop)},
                {"  Reduce/Smooth: ", postSeconds},
                {"  I/O Write:     ", writeSeconds}});
    std::cout << std::endl;
    return bWritten ? 0 : kExitWriteFailed;
}

// The triangle soup that melt and toCloud start from, with what both need besides it.
struct SoupInput
{
    std::string inName;
    std::string outName;
    bool ascii;
    std::vector<Point3> corners;
    double spacing;
    double readSeconds;
};

// Reads the soup named by the option `command` and settles the spacing. Returns 0, or the exit
// code that ends the command; `label` starts the input line, `spacingHint` is the message for a
// missing spacing.
static int readSoupInput(Params& params, const char* command, const char* label, const char* spacingHint,
                         SoupInput& in)
{
    qv::subscribe(&progressBar);
    in.inName = params.getVal<std::string>(command);
    double resolution, spacingAbs, spacingFactor;
    const int spacingCode(getSpacing(params, resolution, spacingAbs, spacingFactor));
    if (spacingCode != 0) return spacingCode;
    getOutfile(params, in.ascii, in.outName);
    if (!isWritableOutput(in.outName, std::string(command) == "melt")) return kExitWriteFailed;

    const Clock::time_point readStart(Clock::now());
    const int readCode(readCorners(in.inName, in.corners));
    if (readCode != 0) return readCode;
    std::cout << "\n" << label << " input: " << in.corners.size() << " corners, " << in.corners.size() / 3
              << " triangles" << std::endl;
    in.readSeconds = seconds(readStart, Clock::now());
    if (in.corners.empty()) {
        std::cout << "No input points" << std::endl;
        return 65;
    }

    in.spacing = resolution > 0.0 ? computeSpacingFromRange(in.corners, resolution) : spacingAbs;
    if (!(in.spacing > 0.0)) {
        std::cout << "\n" << spacingHint << std::endl;
        return 64;
    }
    return 0;
}

int melt(Params& params)
{
    SoupInput in;
    const int inputCode(
        readSoupInput(params, "melt", "Melt",
                      "-m/--melt must be used together with -a/--spacing-abs or -b/--spacing-resolution", in));
    if (inputCode != 0) return inputCode;

    const Clock::time_point meshStart(Clock::now());
    MeshPtr mesh(qv::melt(in.corners, in.spacing, 10.0));
    const Clock::time_point meshStop(Clock::now());
    if (isEmpty(mesh)) {
        reportNothingMade("mesh", in.inName, in.outName);
        return kExitNothingMade;
    }
    mesh->printStatistics("Raw mesh: [" + in.outName + "]");

    const Clock::time_point postStart(Clock::now());
    if (!params.result.count("skip-all-postprocessing")) finalizeForMelted(mesh, DBL_MAX);
    const Clock::time_point postStop(Clock::now());

    double writeSeconds(0.0);
    const bool bWritten(
        writeTimed("Mesh", in.outName, [&] { return qv::writeMesh_auto(in.outName, mesh, in.ascii); }, writeSeconds));

    printTimes({{"  I/O Read:      ", in.readSeconds},
                {"  Remeshing:     ", seconds(meshStart, meshStop)},
                {"  Reduce/Smooth: ", seconds(postStart, postStop)},
                {"  I/O Write:     ", writeSeconds}});
    std::cout << std::endl << std::endl;
    return bWritten ? 0 : kExitWriteFailed;
}

int toCloud(Params& params)
{
    SoupInput in;
    const int inputCode(
        readSoupInput(params, "toCloud", "Mesh-to-Cloud", "--toCloud must be used together with --spacing-abs", in));
    if (inputCode != 0) return inputCode;

    const Clock::time_point sampleStart(Clock::now());
    std::vector<Point3> points;
    qv::toCloud(in.corners, in.spacing, 15.0, points);
    const Clock::time_point sampleStop(Clock::now());
    std::cout << "  " << in.outName << ": " << points.size() << " points" << std::endl;
    if (points.empty()) {
        reportNothingMade("points", in.inName, in.outName);
        return kExitNothingMade;
    }

    double writeSeconds(0.0);
    const bool bWritten(writeTimed(
        "File", in.outName, [&] { return qv::writePoints_auto(in.outName, points, in.ascii); }, writeSeconds));

    printTimes({{"  I/O Read: ", in.readSeconds},
                {"  toCloud:  ", seconds(sampleStart, sampleStop)},
                {"  I/O Write:", writeSeconds}});
    std::cout << std::endl << std::endl;
    return bWritten ? 0 : kExitWriteFailed;
}

// Runs without a progress bar of its own: the estimate is short and never reports completion.
int estimateSpacing(Params& params)
{
    const std::string inName(params.getVal<std::string>("estimateSpacing"));

    const Clock::time_point readStart(Clock::now());
    std::vector<Point3> points;
    const bool bRead(qv::readPoints_auto(inName, points));
    const Clock::time_point readStop(Clock::now());
    if (!bRead) {
        std::cout << "Reading " << inName << " failed" << std::endl;
        return 65;
    }
    std::cout << "Input points: " << points.size() << std::endl;
    if (points.empty()) {
        std::cout << "No input points" << std::endl;
        return 65;
    }

    const Clock::time_point estimateStart(Clock::now());
    const double spacing(qv::estimateAvgSpacing(points));
    const Clock::time_point estimateStop(Clock::now());
    // One point, coincident points or a cloud beyond the double range have no spacing.
    if (!(spacing > 0.0) || !std::isfinite(spacing)) {
        std::cout << "No average spacing can be estimated from the points of " << inName << std::endl;
        return 65;
    }
    std::cout << "Average spacing: " << spacing << std::endl;

    printTimes({{"  I/O Read:           ", seconds(readStart, readStop)},
                {"  Density estimation: ", seconds(estimateStart, estimateStop)}});
    std::cout << std::endl;
    return 0;
}

// Runs the commands in a fixed order; the first command that fails decides the exit code, so a
// script sees a failure even when a later command succeeds.
static int runCommands(Params& params)
{
    typedef int (*Driver)(Params&);
    static const std::pair<const char*, Driver> commands[] = {
        {"melt", melt}, {"toCloud", toCloud}, {"reconstruct", reconstruct}, {"estimateSpacing", estimateSpacing}};
    bool bAnyRan(false);
    int code(64); // no command given
    for (const auto& command : commands) {
        if (!params.result.count(command.first)) continue;
        const int commandCode(command.second(params));
        if (!bAnyRan || code == 0) code = commandCode;
        bAnyRan = true;
    }
    if (code == 64) {
        std::cout << "\n* Missing command, see the command line help below...\n" << std::endl;
        params.printHelp();
    }
    return code;
}

int main(int argc, char** argv)
{
    std::cout << "Command line: ";
    for (int i = 0; i < argc; ++i) std::cout << argv[i] << " ";
    std::cout << std::endl;

    Params params(argc, argv);
    if (params.result.count("help")) {
        params.printHelp();
        return 0;
    }

    int code(kExitInternal);
    try {
        code = runCommands(params);
    } catch (const std::exception& e) {
        // A QorvelBugException has printed its report already; what() names the kind.
        std::cout << "\n* Internal failure: " << e.what() << ", giving up" << std::endl;
        code = kExitInternal;
    } catch (...) {
        std::cout << "\n* Internal failure of unknown kind, giving up" << std::endl;
        code = kExitInternal;
    }
    // The worker pools are joined on every road out, or they would outlive main.
    qv::destroySingletons();
    return code;
}
