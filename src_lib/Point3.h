// Point3: a position in double precision with an optional RGBA colour.
//
// Every point vector that crosses the interface is a vector of Point3, and pools hand them
// out as raw storage, so the class is entirely inline, trivially copyable and keeps a fixed
// layout: x, y, z, then the channels r, g, b, a, then the has-colour flag.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <string>
#include <type_traits>

#include "Vector3.h"
#include "qorvel_export.h"

namespace VELTH_QORVEL
{

class Point3
{
public:
    Point3() : valX(0.0), valY(0.0), valZ(0.0), chR(0), chG(0), chB(0), chA(0), bColor(false) {}
    Point3(double x, double y, double z)
        : valX(x), valY(y), valZ(z), chR(0), chG(0), chB(0), chA(0), bColor(false)
    {
    }
    Point3(double x, double y, double z, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
        : valX(x), valY(y), valZ(z), chR(r), chG(g), chB(b), chA(a), bColor(true)
    {
    }

    double x() const { return valX; }
    double y() const { return valY; }
    double z() const { return valZ; }
    void xyz(double& x, double& y, double& z) const
    {
        x = valX;
        y = valY;
        z = valZ;
    }

    // The channels as stored; they mean a colour only while hasColor() is true.
    uint8_t r() const { return chR; }
    uint8_t g() const { return chG; }
    uint8_t b() const { return chB; }
    uint8_t a() const { return chA; }

    // Moving a point keeps its colour.
    void set(double x, double y, double z)
    {
        valX = x;
        valY = y;
        valZ = z;
    }
    void set(const Point3& p) { set(p.valX, p.valY, p.valZ); }

    void setColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        chR = r;
        chG = g;
        chB = b;
        chA = a;
        bColor = true;
    }
    // Back to the state of a point built from coordinates alone.
    void clearColor()
    {
        chR = chG = chB = chA = 0;
        bColor = false;
    }
    bool hasColor() const { return bColor; }

    void getColor_255(uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) const
    {
        r = chR;
        g = chG;
        b = chB;
        a = chA;
    }
    void getColor_255(float& r, float& g, float& b, float& a) const
    {
        r = chR;
        g = chG;
        b = chB;
        a = chA;
    }
    void getColor_1(float& r, float& g, float& b, float& a) const
    {
        r = chR / 255.0f;
        g = chG / 255.0f;
        b = chB / 255.0f;
        a = chA / 255.0f;
    }
    // The 0..1 channels as "r g b a", the form colour-aware text formats expect.
    std::string getColorString() const
    {
        float r, g, b, a;
        getColor_1(r, g, b, a);
        std::ostringstream oss;
        oss << r << " " << g << " " << b << " " << a;
        return oss.str();
    }

    void addOwnCoords(double& sx, double& sy, double& sz) const
    {
        sx += valX;
        sy += valY;
        sz += valZ;
    }
    void addWeightedOwnCoords(double w, double& sx, double& sy, double& sz) const
    {
        sx += w * valX;
        sy += w * valY;
        sz += w * valZ;
    }
    void addOwnColor(float& sr, float& sg, float& sb, float& sa) const
    {
        sr += chR;
        sg += chG;
        sb += chB;
        sa += chA;
    }

    void copyColorFrom(const Point3& p)
    {
        chR = p.chR;
        chG = p.chG;
        chB = p.chB;
        chA = p.chA;
        bColor = p.bColor;
    }
    // The colour of a point between p and q: the rounded-half-up average when both are
    // coloured, the coloured one's when only one is. Without colour on either side only the flag
    // is cleared.
    void copyColorFrom(const Point3& p, const Point3& q)
    {
        if (p.bColor && q.bColor) {
            chR = average(p.chR, q.chR);
            chG = average(p.chG, q.chG);
            chB = average(p.chB, q.chB);
            chA = average(p.chA, q.chA);
            bColor = true;
        } else if (p.bColor) {
            copyColorFrom(p);
        } else if (q.bColor) {
            copyColorFrom(q);
        } else {
            bColor = false;
        }
    }

    // Coordinates only: a point keeps its identity when it is recoloured.
    bool operator==(const Point3& q) const { return valX == q.valX && valY == q.valY && valZ == q.valZ; }
    bool operator!=(const Point3& q) const { return !(*this == q); }
    bool operator<(const Point3& q) const
    {
        return valX < q.valX || (valX == q.valX && (valY < q.valY || (valY == q.valY && valZ < q.valZ)));
    }
    bool operator>(const Point3& q) const { return q < *this; }

    // The vector from q to this point.
    Vector3 operator-(const Point3& q) const { return Vector3(valX - q.valX, valY - q.valY, valZ - q.valZ); }
    // A displaced point is a new position: it carries no colour.
    Point3 operator+(const Vector3& v) const { return Point3(valX + v.x(), valY + v.y(), valZ + v.z()); }
    Point3 operator-(const Vector3& v) const { return Point3(valX - v.x(), valY - v.y(), valZ - v.z()); }

private:
    // The sum in float and the halving in double give the exact integer rule for 0..255.
    static uint8_t average(uint8_t c0, uint8_t c1)
    {
        return static_cast<uint8_t>(0.5 * static_cast<double>(static_cast<float>(c0) + static_cast<float>(c1)) + 0.5);
    }

    double valX;
    double valY;
    double valZ;
    uint8_t chR;
    uint8_t chG;
    uint8_t chB;
    uint8_t chA;
    bool bColor;
};

static_assert(sizeof(Point3) == 32, "Point3 layout: three doubles, four channel bytes, flag, padding");
static_assert(std::is_trivially_copyable<Point3>::value, "Point3 is copied as plain memory");
static_assert(std::is_trivially_destructible<Point3>::value, "pools hand out Point3 as raw storage");

// Writes "Point3 (<address>): x, y, z" and then ", color(r,g,b,a)" or ", no color", without a
// line end. The address tells apart equal points in debugging output.
QORVEL_API std::ostream& operator<<(std::ostream& os, const Point3& p);

} // namespace VELTH_QORVEL
