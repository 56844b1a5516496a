/*
 * Maps a path's ending to a file kind and sends points or meshes to the code for that format. The
 * readers for XYZ, binary and ASCII STL open the stream here and pass it to a parser, while PLY
 * goes to its own class by path. XYZ and binary point output share one helper that opens, fills
 * and commits the file; Geomview points go through a viewer object, and meshes write themselves.
 * The functions keep no state between calls, and the automatic variants only choose among the
 * others by file kind.
 */
#include "qorvel_api_io.h"

#include <fstream>
#include <iostream>

#include "ByteReader.h"
#include "ByteWriter.h"
#include "CoordPrecision.h"
#include "OutputFile.h"
#include "PLY.h"
#include "PointFiles.h"
#include "STL.h"
#include "Visualizer3.h"
#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{

// Compares only the end of the path, case-sensitively, so "scan.ply.txt" matches ".txt" and not
// ".ply".
bool endsWithOneOf(const std::string& path, std::initializer_list<const char*> forms)
{
    for (const char* form : forms) {
        const std::string f(form);
        // The length test must come first: the sizes are unsigned, so subtracting a longer ending
        // would wrap to a huge position and compare would throw.
        if (path.size() >= f.size() && path.compare(path.size() - f.size(), f.size(), f) == 0) return true;
    }
    return false;
}

// A writer's result counts only once the file is complete and in place: a full disk shows at
// the last flush. On failure reason holds the system's, when it gave one.
template <typename Writer> bool writeFileWith(const char* path, bool bBinary, Writer writer, std::string& reason)
{
    OutputFile file;
    // The order matters and && stops at the first failure: the writer runs only on an opened file,
    // and commit only after the writer reports success. On success reason stays untouched.
    if (file.open(path, bBinary) && writer(file.stream()) && file.commit()) return true;
    file.abandon();
    reason = file.reason();
    return false;
}

// No file is written under a name the user did not give: an unknown extension is refused.
void refuseExtension(const std::string& path, const char* expected)
{
    std::cerr << "Filename [" << path << "] is not valid, expected " << expected << "; nothing written"
              << std::endl;
}

} // namespace

FileType getFileType(const std::string& path)
{
    // Four characters is the shortest ending listed below, so nothing shorter can match. A bare
    // ".ply" passes this test and counts as PLY.
    if (path.size() < 4) return FT_UNKNOWN;
    if (endsWithOneOf(path, {".stl", ".STL", ".Stl"})) return FT_STL;
    if (endsWithOneOf(path, {".ply", ".PLY", ".Ply"})) return FT_PLY;
    if (endsWithOneOf(path, {".xyz", ".XYZ", ".Xyz", ".txt", ".TXT", ".Txt", ".asc", ".ASC", ".Asc"})) return FT_XYZ;
    if (endsWithOneOf(path, {".bin", ".BIN", ".Bin"})) return FT_BIN;
    if (endsWithOneOf(path, {".list", ".LIST", ".List"})) return FT_LIST;
    return FT_UNKNOWN;
}

bool readPoints_ASCII(const char* path, std::vector<Point3>& points)
{
    QASSERT(path != nullptr);
    std::ifstream is;
    if (!openInput(path, is)) {
        std::cout << path << " is unreadable" << std::endl;
        return false;
    }
    return readXYZ(is, path, points);
}

bool writePoints_ASCII(const char* path, const std::vector<Point3>& points)
{
    QASSERT(path != nullptr);
    std::string reason;
    // The lambda may hold points by reference because it is called only inside writeFileWith,
    // before this function returns.
    if (!writeFileWith(path, false, [&](std::ostream& os) { return writeXYZ(os, points); }, reason)) {
        std::cout << path << " can't be written" << reason << std::endl;
        return false;
    }
    return true;
}

bool readPoints_BIN(const char* path, std::vector<Point3>& points)
{
    QASSERT(path != nullptr);
    std::ifstream is;
    if (!openInput(path, is)) {
        std::cout << path << " can't be read" << std::endl;
        return false;
    }
    return readBIN(is, path, points);
}

bool writePoints_BIN(const char* path, const std::vector<Point3>& points)
{
    QASSERT(path != nullptr);
    std::string reason;
    if (!writeFileWith(path, true, [&](std::ostream& os) { return writeBIN(os, points); }, reason)) {
        std::cout << path << " can't be written" << reason << std::endl;
        return false;
    }
    return true;
}

bool writePointsPly(const std::string& path, const std::vector<Point3>& points, bool ascii)
{
    return PLY::writePly(points, path, ascii);
}

bool readPly(const char* path, bool pointsOnly, std::vector<Point3>& points)
{
    // This check has to precede the conversion below, since building a std::string from a null
    // pointer is undefined.
    QASSERT(path != nullptr);
    return PLY::readPly(std::string(path), pointsOnly, points);
}

bool readSTL_ASCII(const char* path, std::vector<Point3>& points)
{
    QASSERT(path != nullptr);
    std::ifstream is;
    if (!openInput(path, is)) {
        std::cout << "readSTL(): " << path << " is unreadable" << std::endl;
        return false;
    }
    return readStlAscii(is, path, points);
}

bool readPoints_auto(const std::string& path, std::vector<Point3>& points)
{
    switch (getFileType(path)) {
        case FT_XYZ: return readPoints_ASCII(path.c_str(), points);
        case FT_BIN: return readPoints_BIN(path.c_str(), points);
        // Passing true asks for vertices only, so a PLY mesh is read here as a cloud and its faces
        // are not expanded into corners.
        case FT_PLY: return readPly(path.c_str(), true, points);
        // STL and LIST are known kinds but have no point reader here, so they end in the same
        // message as an unknown ending.
        default: break;
    }
    std::cerr << "Filename extension of [" << path << "] is not valid, expected *.ply, *.xyz or *.bin" << std::endl;
    return false;
}

bool writePoints_auto(const std::string& path, const std::vector<Point3>& points, bool ascii)
{
    switch (getFileType(path)) {
        case FT_PLY: return writePointsPly(path, points, ascii);
        case FT_XYZ: return writePoints_ASCII(path.c_str(), points);
        case FT_BIN: return writePoints_BIN(path.c_str(), points);
        // The braces give view its own scope; without them the jump to default would cross its
        // initialisation, which C++ rejects. The ascii flag has no effect in this case.
        case FT_LIST: {
            Visualizer3 view(path, nullptr, true);
            if (!view.isValid()) return false;
            // The explicit return type hands back a reference; without it the lambda would copy
            // each point it is given.
            auto self = [](const Point3& p) -> const Point3& { return p; };
            // The digits follow from a spacing guessed from the points themselves, and are set
            // before the first point is written.
            view.setCoordinateDigits(coordinateDigits(points, self, spacingGuess(points, self), 15));
            view.writePoints(points, 10, Visualizer3::CRED);
            // The result comes from closing the file, so success is reported only after that step.
            return view.closeFile();
        }
        default: break;
    }
    refuseExtension(path, "*.ply, *.xyz, *.bin or *.list");
    return false;
}

bool canWriteFile(const std::string& path, std::string& reason)
{
    return checkWritable(path, reason);
}

bool writeMesh_auto(const std::string& path, MeshPtr mesh, bool ascii)
{
    // Tested before the extension, so an empty pointer with an unknown ending gives only this
    // warning. The cases below dereference mesh without a further test.
    if (!mesh) {
        warning(QLOCATION, "no mesh given, " + path + " not written");
        return false;
    }
    try {
        switch (getFileType(path)) {
            case FT_PLY: return ascii ? mesh->writePly_ASCII(path) : mesh->writePly_BIN(path);
            case FT_LIST: return mesh->writeGeomview_ASCII(path);
            case FT_STL: return mesh->writeStl_ASCII(path);
            default: break;
        }
        refuseExtension(path, "*.ply, *.stl or *.list");
        return false;
    } catch (...) {
        // No exception leaves an exported writer: the caller sees false, as for any failed write.
        errorMsg(QLOCATION, "writing " + path + " failed");
        return false;
    }
}

} // namespace VELTH_QORVEL
