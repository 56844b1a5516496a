// Vector3: a direction or displacement in double precision (normals, edge vectors, offsets).
//
// Part of the exported interface, so its layout binds hosts as well as the library. The
// arithmetic is inline for the hot loops; the members that print live in the library.
#pragma once

#include <cmath>
#include <iosfwd>
#include <type_traits>

#include "qorvel_export.h"

namespace VELTH_QORVEL
{

class Vector3
{
public:
    Vector3() : valX(0.0), valY(0.0), valZ(0.0) {}
    Vector3(double x, double y, double z) : valX(x), valY(y), valZ(z) {}

    double x() const { return valX; }
    double y() const { return valY; }
    double z() const { return valZ; }
    void xyz(double& x, double& y, double& z) const
    {
        x = valX;
        y = valY;
        z = valZ;
    }

    // Component i (0, 1 or 2). Any other i is reported on standard error and gives the largest
    // finite double, so that a caller looking for a minimum never picks it.
    QORVEL_API double getCartesian(int i) const;

    void set(double x, double y, double z)
    {
        valX = x;
        valY = y;
        valZ = z;
    }
    void reset() { set(0.0, 0.0, 0.0); }

    void add(const Vector3& v)
    {
        valX += v.valX;
        valY += v.valY;
        valZ += v.valZ;
    }
    void sub(const Vector3& v)
    {
        valX -= v.valX;
        valY -= v.valY;
        valZ -= v.valZ;
    }
    void mul(double f)
    {
        valX *= f;
        valY *= f;
        valZ *= f;
    }
    // No check for 0: callers that can divide by 0 test first, the others get IEEE results.
    void div(double f)
    {
        valX /= f;
        valY /= f;
        valZ /= f;
    }

    Vector3& operator+=(const Vector3& v)
    {
        add(v);
        return *this;
    }
    Vector3& operator-=(const Vector3& v)
    {
        sub(v);
        return *this;
    }
    Vector3& operator*=(double f)
    {
        mul(f);
        return *this;
    }
    Vector3& operator/=(double f)
    {
        div(f);
        return *this;
    }

    Vector3 operator*(double f) const { return Vector3(valX * f, valY * f, valZ * f); }
    Vector3 operator/(double f) const { return Vector3(valX / f, valY / f, valZ / f); }
    Vector3 operator-() const { return Vector3(-valX, -valY, -valZ); }
    Vector3 operator+(const Vector3& v) const { return Vector3(valX + v.valX, valY + v.valY, valZ + v.valZ); }
    Vector3 operator-(const Vector3& v) const { return Vector3(valX - v.valX, valY - v.valY, valZ - v.valZ); }

    // Dot product. The summation order is fixed so that results repeat bit for bit.
    double operator*(const Vector3& v) const { return (valX * v.valX + valY * v.valY) + valZ * v.valZ; }

    double sqLength() const { return (valX * valX + valY * valY) + valZ * valZ; }
    double length() const { return std::sqrt(sqLength()); }

    // Close enough to unit length to serve as a normal; the squared length is compared to save
    // the root.
    bool isNV() const { return std::fabs(1.0 - sqLength()) < 0.03; }

    bool isDegenerate() const { return valX == 0.0 && valY == 0.0 && valZ == 0.0; }

    // Ties go to the lower index.
    int getMaxAbsIndex() const
    {
        const double ax(std::fabs(valX)), ay(std::fabs(valY)), az(std::fabs(valZ));
        if (ax >= ay && ax >= az) return 0;
        if (ay >= az) return 1;
        return 2;
    }
    double getMaxAbsComponent() const
    {
        const double ax(std::fabs(valX)), ay(std::fabs(valY)), az(std::fabs(valZ));
        if (ax >= ay && ax >= az) return ax;
        return ay >= az ? ay : az;
    }
    double getMaxComponent() const
    {
        if (valX >= valY && valX >= valZ) return valX;
        return valY >= valZ ? valY : valZ;
    }

private:
    double valX;
    double valY;
    double valZ;
};

static_assert(sizeof(Vector3) == 3 * sizeof(double), "Vector3 is three packed doubles");
static_assert(std::is_trivially_copyable<Vector3>::value, "Vector3 is copied as plain memory");

// v divided by its length; a zero-length v gives (0, 0, 0) instead of NaNs. v is not changed.
QORVEL_API Vector3 normalize(const Vector3& v);

// Writes "Vector3: x, y, z" in the stream's current format, without a line end.
QORVEL_API std::ostream& operator<<(std::ostream& os, const Vector3& v);

} // namespace VELTH_QORVEL
