// Reading and writing point clouds and triangle soups, and writing meshes.
//
// Every reader returns false after printing why (naming the file, and the line where there is
// one) and then leaves the caller's vector as it was; it trusts nothing in the file: counts are
// checked against the file's size and indices against the vertex count. Points with a NaN or
// infinite coordinate are dropped with one warning. A null const char* path is a usage error:
// it is reported and throws QorvelBugException.
//
// Every writer writes beside its target and replaces a file of that name only once the new one
// is complete: a write that fails (a full disk, say) leaves the earlier file as it was and no
// partial file. A link is followed, and a name that is no regular file (a device) is written in
// place.
#pragma once

#include <string>
#include <vector>

#include "Mesh.h"
#include "Point3.h"
#include "qorvel_export.h"

namespace VELTH_QORVEL
{

// The kind of a file by its extension, compared in lower case, upper case or capitalised form
// only (".ply", ".PLY", ".Ply"; other mixtures are FT_UNKNOWN).
enum FileType { FT_STL = 0, FT_PLY = 1, FT_XYZ = 2, FT_BIN = 3, FT_LIST = 4, FT_UNKNOWN = 5 };

// .stl, .ply, .xyz/.txt/.asc, .bin, .list; anything else (also a path under 4 characters) is
// FT_UNKNOWN.
QORVEL_API FileType getFileType(const std::string& path);

// XYZ text: appends one uncoloured point per line that starts with three numbers; other lines
// are skipped. Lines end at LF, CR LF or a lone CR. False when the file cannot be opened or read.
QORVEL_API bool readPoints_ASCII(const char* path, std::vector<Point3>& points);

// XYZ text with 18 significant digits, so that reading it back gives the same doubles; colours
// are not written. False, with the system's reason, when the file cannot be written.
QORVEL_API bool writePoints_ASCII(const char* path, const std::vector<Point3>& points);

// Binary point file (little-endian int32 kind 30 or 20, uint64 count, then x y z or x y as
// doubles; kind 20 reads with z = 0): appends uncoloured points. False for a wrong kind or a file
// shorter than its count says.
QORVEL_API bool readPoints_BIN(const char* path, std::vector<Point3>& points);

// Binary point file of kind 30: 12 + 24 * n bytes; colours are not written.
QORVEL_API bool writePoints_BIN(const char* path, const std::vector<Point3>& points);

// PLY vertices: x, y, z as float, or as double where float would move a point by more than a
// small fraction of the cloud's spacing (ASCII gets the digits that takes), and uchar red, green,
// blue, alpha when every point has colour; with some points uncoloured no colour is written (a
// warning says so), since a point without colour must not come back black. ASCII or binary
// little-endian. Announces the count on standard output.
QORVEL_API bool writePointsPly(const std::string& path, const std::vector<Point3>& points, bool ascii);

// PLY: with pointsOnly the file's vertices, with colours where the file has red, green and blue
// (alpha from alpha or scalar_Intensity), replace the contents of points. Otherwise the faces
// (triangles only) are appended as three corners each, every corner with its vertex's colour.
// Floating-point colours in 0..1 are scaled up to 0..255, colours above 255 down to it; a file
// without alpha gives opaque colours (255).
QORVEL_API bool readPly(const char* path, bool pointsOnly, std::vector<Point3>& points);

// ASCII STL: appends three uncoloured corners per facet, in file order. Lines outside facets are
// ignored; a facet with other than three vertices, a vertex whose numbers do not parse, or a
// binary STL file (which this reader does not read) is an error.
QORVEL_API bool readSTL_ASCII(const char* path, std::vector<Point3>& points);

// By extension: XYZ and binary files append, PLY files replace the contents (vertices only).
// Any other extension prints a message on standard error and gives false.
QORVEL_API bool readPoints_auto(const std::string& path, std::vector<Point3>& points);

// By extension: PLY (ascii chooses ASCII or binary), XYZ, binary, or Geomview LIST (one red
// point object). An STL or unknown extension prints a message on standard error and gives
// false; no file is written.
QORVEL_API bool writePoints_auto(const std::string& path, const std::vector<Point3>& points, bool ascii);

// Whether a file can be written at path, asked before a long computation whose result it is to
// hold: true when path's folder exists and takes a new file and path is not a folder (the test
// creates and removes a file beside path; path itself, also a pipe or device, is not touched).
// Otherwise false, with the reason in reason.
QORVEL_API bool canWriteFile(const std::string& path, std::string& reason);

// Writes the mesh by extension: PLY (ascii chooses ASCII or binary little-endian), STL (ASCII)
// or Geomview LIST, each with the coordinate precision the mesh's edge lengths need. Any other
// extension prints a message on standard error and gives false; no file is written. Returns the
// writer's result: false after a message naming the file and the system's reason when it cannot
// be written, or when a writer throws. An empty mesh pointer gives a warning and false; the mesh
// is never changed.
QORVEL_API bool writeMesh_auto(const std::string& path, MeshPtr mesh, bool ascii);

} // namespace VELTH_QORVEL
