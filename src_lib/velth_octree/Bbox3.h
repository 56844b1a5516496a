// Axis-aligned bounding box of points.
#pragma once

#include <algorithm>
#include <limits>

namespace VELTH_LOCATE3
{

class Bbox3
{
public:
    // Empty: inverted by the largest finite double, so that the first point added sets both
    // corners and an empty box meets no query.
    Bbox3() = default;

    Bbox3(double x0, double y0, double z0, double x1, double y1, double z1)
        : xmin_(x0), ymin_(y0), zmin_(z0), xmax_(x1), ymax_(y1), zmax_(z1)
    {
    }

    void add(double x, double y, double z)
    {
        xmin_ = std::min(xmin_, x);
        ymin_ = std::min(ymin_, y);
        zmin_ = std::min(zmin_, z);
        xmax_ = std::max(xmax_, x);
        ymax_ = std::max(ymax_, y);
        zmax_ = std::max(zmax_, z);
    }

    bool isEmpty() const
    {
        return xmin_ > xmax_;
    }

    // Whether the box meets the cube of half side r around (x, y, z); touching counts.
    bool meetsCube(double x, double y, double z, double r) const
    {
        return xmin_ <= x + r && x - r <= xmax_ && ymin_ <= y + r && y - r <= ymax_ && zmin_ <= z + r &&
               z - r <= zmax_;
    }

    double xmin() const { return xmin_; }
    double ymin() const { return ymin_; }
    double zmin() const { return zmin_; }
    double xmax() const { return xmax_; }
    double ymax() const { return ymax_; }
    double zmax() const { return zmax_; }

    bool operator==(const Bbox3& other) const
    {
        return xmin_ == other.xmin_ && ymin_ == other.ymin_ && zmin_ == other.zmin_ && xmax_ == other.xmax_ &&
               ymax_ == other.ymax_ && zmax_ == other.zmax_;
    }

private:
    static constexpr double D = std::numeric_limits<double>::max();
    double xmin_{D}, ymin_{D}, zmin_{D};
    double xmax_{-D}, ymax_{-D}, zmax_{-D};
};

} // namespace VELTH_LOCATE3
