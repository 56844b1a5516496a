// The exported, out-of-line functions of the value types Vector3 and Point3: Point3 is otherwise
// all inline, so its stream output lives here with the vector's.
#include "Vector3.h"

#include <iostream>
#include <limits>

#include "Point3.h"

namespace VELTH_QORVEL
{

double Vector3::getCartesian(int i) const
{
    switch (i) {
    case 0:
        return valX;
    case 1:
        return valY;
    case 2:
        return valZ;
    default:
        std::cerr << "getCartesian for i=" << i << std::endl;
        return std::numeric_limits<double>::max();
    }
}

Vector3 normalize(const Vector3& v)
{
    const double len(v.length());
    if (len > 0.0) return v / len;
    return Vector3();
}

std::ostream& operator<<(std::ostream& os, const Vector3& v)
{
    os << "Vector3: " << v.x() << ", " << v.y() << ", " << v.z();
    return os;
}

std::ostream& operator<<(std::ostream& os, const Point3& p)
{
    os << "Point3 (" << static_cast<const void*>(&p) << "): " << p.x() << ", " << p.y() << ", " << p.z();
    if (p.hasColor()) {
        os << ", color(" << int(p.r()) << "," << int(p.g()) << "," << int(p.b()) << "," << int(p.a()) << ")";
    } else {
        os << ", no color";
    }
    return os;
}

} // namespace VELTH_QORVEL
