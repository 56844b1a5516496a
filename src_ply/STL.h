// ASCII STL: reading triangle soups.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "Point3.h"

namespace VELTH_QORVEL
{

// Appends three corners per facet ("outer loop" ... "endloop"), in file order, without colour.
// Lines outside facets are ignored. A facet with other than three vertices, a vertex line whose
// numbers do not parse or a facet left open at the end give an error naming path and line, and
// false with points unchanged. Facets with a non-finite corner are dropped with one warning.
bool readStlAscii(std::istream& is, const std::string& path, std::vector<Point3>& points);

} // namespace VELTH_QORVEL
