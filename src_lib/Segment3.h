// Segment3: a segment between two points, each kept with its colour, for the wire-frame
// output of edges.
#pragma once

#include "Point3.h"

namespace VELTH_QORVEL
{

class Segment3
{
public:
    Segment3(const Point3& source, const Point3& target) : src(source), trg(target) {}

    Point3 getSrc() const { return src; }
    Point3 getTrg() const { return trg; }

private:
    Point3 src;
    Point3 trg;
};

} // namespace VELTH_QORVEL
