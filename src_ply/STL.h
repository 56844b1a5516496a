// ASCII STL: reading triangle soups and writing meshes.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "Point3.h"

namespace VELTH_QORVEL
{

class RMesh;

// Appends three corners per facet ("outer loop" ... "endloop"), in file order, without colour.
// Lines outside facets are ignored. A facet with other than three vertices, a vertex line whose
// numbers do not parse or a facet left open at the end give an error naming path and line, and
// false with points unchanged. Facets with a non-finite corner are dropped with one warning.
bool readStlAscii(std::istream& is, const std::string& path, std::vector<Point3>& points);

// Writes the alive triangles of pRMesh (in its triangle order) as ASCII STL with 10 significant
// digits; each facet's normal is computed from its corners (0 0 0 for a degenerate triangle).
// False after an error naming the file when it cannot be opened or written.
bool writeSTL(const RMesh* pRMesh, const std::string& path);

} // namespace VELTH_QORVEL
