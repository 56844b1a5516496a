// The XYZ text and binary point formats on open streams; the exported functions of
// qorvel_api_io open the files around them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "Point3.h"

namespace VELTH_QORVEL
{

// XYZ text: appends "x y z" of every line that starts with three numbers, without colour. False
// (points unchanged, with a message naming the line) when the stream fails or a line is longer
// than the reader's buffer; path only names it in messages.
bool readXYZ(std::istream& is, const std::string& path, std::vector<Point3>& points);
// Coordinates with 18 significant digits, enough to read every double back exactly.
bool writeXYZ(std::ostream& os, const std::vector<Point3>& points);

// Binary point file: kind (int32: 30 = x y z, 20 = x y), count (uint64), then the coordinates as
// doubles, all little-endian. Appends; a file that announces more points than it holds, or a
// wrong kind, gives a message and false with points unchanged.
bool readBIN(std::istream& is, const std::string& path, std::vector<Point3>& points);
bool writeBIN(std::ostream& os, const std::vector<Point3>& points);

// True in a 32-bit build, whose binary files carry 8 more bytes after the count.
bool is32bitSystem();

} // namespace VELTH_QORVEL
