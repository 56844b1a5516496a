/*
 * Reads PLY files into points and writes meshes or point lists back out. Reading registers the
 * wanted properties against the parsed header, lets the PLY file fill their byte buffers, then
 * converts them to vertices whose colours are scaled to 0..255, and finally hands over either the
 * vertices themselves or three corner copies per face. Writing first stages everything in a
 * geometry of parallel arrays, from which writeGeometry picks the coordinate type and digit count
 * before it opens the output. Failures inside the staging and PLY layers travel as exceptions, and
 * the public functions turn those they catch into a message and false.
 */
#include "PLY.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <unordered_map>

#include "ByteReader.h"
#include "ByteWriter.h"
#include "CoordPrecision.h"
#include "OutputFile.h"
#include "PlyFile.h"
#include "RMesh.h"
#include "tools.h"

namespace VELTH_QORVEL
{
namespace PLY
{

// writeGeometry casts vectors of these structs to byte pointers, so a single padding byte would
// shift every record after the first.
static_assert(sizeof(float3) == 12 && sizeof(uchar4) == 4 && sizeof(uint3) == 12,
              "staged records are handed to the PLY file as packed arrays");

namespace
{

// The factors of adaptTo255 for the largest colour and alpha values: above 255 scales down to
// 255, (0, 1] scales up by 255 for floating-point values only (an 8-bit 1 is a dark colour, not
// full intensity), anything else stays. The product is formed before the division, so that the
// largest value lands on 255 exactly instead of a rounding below it.
class ColorScale
{
public:
    // Red, green and blue share one factor, taken from the largest of the three, so a colour keeps
    // its hue; alpha is scaled on its own.
    ColorScale(float maxRGB, bool bFloatRGB, float maxA, bool bFloatA)
        : rgb(factor(maxRGB, bFloatRGB)), alpha(factor(maxA, bFloatA))
    {
    }
    // Only the {1, 1} ratio has equal halves: the scaling branch for large values requires a
    // maximum strictly above 255, so 255 over 255 cannot arise.
    bool isIdentity() const { return rgb.first == rgb.second && alpha.first == alpha.second; }
    void apply(VtxColor& c) const
    {
        c.r = scaled(c.r, rgb);
        c.g = scaled(c.g, rgb);
        c.b = scaled(c.b, rgb);
        c.a = scaled(c.a, alpha);
    }

private:
    typedef std::pair<double, double> Ratio;
    static Ratio factor(float maxV, bool bFloat)
    {
        // With a maximum of 510 the ratio is 255/510: 510 becomes 255 and 100 becomes 50.
        if (maxV > 255.0f) return {255.0, static_cast<double>(maxV)};
        // The factor is a fixed 255, not 255 over the maximum, so a dim picture stays dim: a
        // maximum of 0.5 gives 127, not 255.
        if (bFloat && maxV > 0.0f && maxV <= 1.0f) return {255.0, 1.0};
        return {1.0, 1.0};
    }
    static float scaled(float v, const Ratio& f)
    {
        // Rounds down, also under the identity ratio, where 12.7 becomes 12.
        return static_cast<float>(std::floor(static_cast<double>(v) * f.first / f.second));
    }
    Ratio rgb;
    Ratio alpha;
};

// Calls f with a value of the C++ type that stores PLY type t.
template <typename F> void withType(Type t, F&& f)
{
    // The value passed to f serves only as a type tag. INVALID never calls f, so whatever the
    // caller set beforehand stays as the result.
    switch (t) {
        case Type::INT8: f(int8_t()); break;
        case Type::UINT8: f(uint8_t()); break;
        case Type::INT16: f(int16_t()); break;
        case Type::UINT16: f(uint16_t()); break;
        case Type::INT32: f(int32_t()); break;
        case Type::UINT32: f(uint32_t()); break;
        case Type::FLOAT32: f(float()); break;
        case Type::FLOAT64: f(double()); break;
        case Type::INVALID: break;
    }
}

// The index i counts single values of type T, not records: the y of vertex 2 is value 3 * 2 + 1 =
// 7. The caller must keep i inside the buffer, as nothing is checked here.
template <typename T> T valueAt(const PlyData& d, size_t i)
{
    T v;
    // Copying the bytes works at any alignment, where a cast pointer into the byte buffer would
    // need an aligned address.
    std::memcpy(&v, d.buffer.data() + i * sizeof(T), sizeof(T));
    return v;
}

// The largest of 0 and the values of a request, in float: colours reach the scaling with their
// full values, so that 0.5 is not narrowed to 0 before it is scaled to 127.
float maxValue(const PlyData& d)
{
    float maxV(0.0f);
    withType(d.t, [&](auto tag) {
        using T = decltype(tag);
        const size_t n(d.buffer.size() / sizeof(T));
        // The running maximum has to be the first argument: std::max returns its first argument
        // when the comparison is false, so a NaN in the data is passed over instead of becoming
        // the maximum.
        for (size_t i = 0; i < n; ++i) maxV = std::max(maxV, static_cast<float>(valueAt<T>(d, i)));
    });
    return maxV;
}

// Colour i of the vertex colours: red, green, blue from pRGB, alpha from pAlpha, or opaque when
// the file has no alpha (a plain RGB scan is not transparent).
VtxColor colorAt(const PlyData& rgb, const PlyData* pAlpha, size_t i)
{
    VtxColor c{0.0f, 0.0f, 0.0f, 255.0f};
    withType(rgb.t, [&](auto tag) {
        using T = decltype(tag);
        c.r = static_cast<float>(valueAt<T>(rgb, 3 * i));
        c.g = static_cast<float>(valueAt<T>(rgb, 3 * i + 1));
        c.b = static_cast<float>(valueAt<T>(rgb, 3 * i + 2));
    });
    if (pAlpha) withType(pAlpha->t, [&](auto tag) { c.a = static_cast<float>(valueAt<decltype(tag)>(*pAlpha, i)); });
    return c;
}

// Spares the index check a comparison that could never hold for unsigned types.
template <typename T> bool isNegative(T v)
{
    if constexpr (std::is_signed<T>::value)
        return v < 0;
    else
        return false;
}

uint8_t toChannel(float v)
{
    // NaN and negative values (signed colour types) become 0 instead of undefined conversions.
    if (!(v > 0.0f)) return 0;
    // Catches infinity too, so the cast below only sees values between 0 and 255, where it is
    // defined.
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

// For properties a file may lack: an exception from the request becomes a null pointer, which the
// caller tests before use.
std::shared_ptr<PlyData> tryRequest(PlyFile& file, const std::string& element, const std::vector<std::string>& names)
{
    try {
        return file.request_properties_from_element(element, names);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

bool readPly(const std::string& path, bool pointsOnly, std::vector<Point3>& points)
{
    std::ifstream is;
    if (!openInput(path, is)) {
        errorMsg("readPly", path + " not read: the file cannot be opened");
        return false;
    }
    return readPly(is, path, pointsOnly, points);
}

// With pointsOnly the vertices replace the content of points; otherwise each kept face appends
// three corners behind what is already there. On failure points holds what it held before the
// call.
bool readPly(std::istream& is, const std::string& path, bool pointsOnly, std::vector<Point3>& points)
{
    const std::string notRead(path + " not read: ");
    // Faces append their corners straight to points; every way out on failure cuts them off again.
    const size_t oldSize(points.size());
    try {
        PlyFile file;
        // The order is fixed: the header tells which properties exist, the requests register what
        // is wanted, and only read() fills the buffers. Before read() the type of a request may be
        // used, but not its values.
        file.parse_header(is);
        std::shared_ptr<PlyData> pXYZ, pRGB, pAlpha, pFaces;
        try {
            pXYZ = file.request_properties_from_element("vertex", {"x", "y", "z"});
        } catch (const std::exception& e) {
            errorMsg("readPly", notRead + e.what());
            return false;
        }
        pRGB = tryRequest(file, "vertex", {"red", "green", "blue"});
        pAlpha = tryRequest(file, "vertex", {"alpha"});
        // The intensity stands in for alpha only when there is no alpha property, and either one
        // is used only if the file also has all three colours.
        if (!pAlpha) pAlpha = tryRequest(file, "vertex", {"scalar_Intensity"});
        if (!pointsOnly) {
            try {
                // The 3 announces triangles; the face loop below relies on finding 3 * numF
                // indices in the buffer.
                pFaces = file.request_properties_from_element("face", {"vertex_indices"}, 3);
            } catch (const std::exception& e) {
                // Some writers call the list vertex_index.
                try {
                    pFaces = file.request_properties_from_element("face", {"vertex_index"}, 3);
                } catch (const std::exception&) {
                    // Reports the first exception, the one about vertex_indices, not the one from
                    // the second attempt.
                    std::cerr << "tinyply exception: " << e.what() << " in " << path << std::endl;
                    return false;
                }
            }
            // Refused before the data is read, since the indices below are compared and cast as
            // integers.
            if (!isIntegerType(pFaces->t)) {
                errorMsg("readPly", "unsupported type in " + path);
                return false;
            }
        }
        file.read(is);

        const size_t numV(pXYZ->count);
        std::vector<Point3> vVtx(numV);
        withType(pXYZ->t, [&](auto tag) {
            using T = decltype(tag);
            for (size_t i = 0; i < numV; ++i)
                vVtx[i] = Point3(static_cast<double>(valueAt<T>(*pXYZ, 3 * i)),
                                 static_cast<double>(valueAt<T>(*pXYZ, 3 * i + 1)),
                                 static_cast<double>(valueAt<T>(*pXYZ, 3 * i + 2)));
        });

        if (pRGB && numV > 0) {
            // adaptTo255 without the list of colours: the maxima come from the PLY buffers and
            // each colour is scaled on its way into its point.
            const ColorScale scale(maxValue(*pRGB), !isIntegerType(pRGB->t), pAlpha ? maxValue(*pAlpha) : 0.0f,
                                   pAlpha && !isIntegerType(pAlpha->t));
            // Without an alpha property the alpha maximum was given as 0, which yields the
            // identity ratio, so the opaque 255 from colorAt passes through unchanged.
            for (size_t i = 0; i < numV; ++i) {
                VtxColor c(colorAt(*pRGB, pAlpha.get(), i));
                scale.apply(c);
                vVtx[i].setColor(toChannel(c.r), toChannel(c.g), toChannel(c.b), toChannel(c.a));
            }
        }

        auto isFinite = [](const Point3& p) {
            return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
        };
        if (pointsOnly) {
            // Points are dropped only after colouring, because colour i belongs to vertex i of the
            // file. The number dropped has to be taken before the erase, which invalidates the
            // iterators.
            const auto itKept(std::remove_if(vVtx.begin(), vVtx.end(), [&](const Point3& p) { return !isFinite(p); }));
            reportNonFinite("readPly", static_cast<uint64_t>(vVtx.end() - itKept), "points", path);
            vVtx.erase(itKept, vVtx.end());
            points.swap(vVtx);
            return true;
        }

        // Here vVtx keeps its non-finite vertices: removing them would shift the positions that
        // the face indices refer to.
        const size_t numF(pFaces->count);
        points.reserve(oldSize + 3 * numF);
        uint64_t numDropped(0);
        std::string badIndex;
        withType(pFaces->t, [&](auto tag) {
            using T = decltype(tag);
            for (size_t f = 0; f < numF && badIndex.empty(); ++f) {
                bool bFinite(true);
                for (size_t k = 0; k < 3; ++k) {
                    const T idx(valueAt<T>(*pFaces, 3 * f + k));
                    // With 8 vertices, index 7 is the last one accepted. The comparison is made in
                    // 64 bits, so no index type is narrowed on the way.
                    if (isNegative(idx) || static_cast<uint64_t>(idx) >= numV) {
                        // The unary plus promotes 8-bit indices to int, so that they are treated
                        // as numbers and not as characters.
                        badIndex = "face " + std::to_string(f) + " uses vertex " + toString(+idx) + ", but there are " +
                                   std::to_string(numV) + " vertices";
                        return;
                    }
                    // The loop goes on after a non-finite corner, so a bad index later in the same
                    // face still fails the file.
                    bFinite = bFinite && isFinite(vVtx[static_cast<size_t>(idx)]);
                }
                if (!bFinite) {
                    ++numDropped;
                    continue;
                }
                // A second pass, run once all three corners have passed, so points only ever grows
                // by whole triangles. Corners shared between faces are copied for each face.
                for (size_t k = 0; k < 3; ++k)
                    points.push_back(vVtx[static_cast<size_t>(valueAt<T>(*pFaces, 3 * f + k))]);
            }
        });
        if (!badIndex.empty()) {
            points.resize(oldSize);
            errorMsg("readPly", notRead + badIndex);
            return false;
        }
        reportNonFinite("readPly", numDropped, "triangles", path);
        return true;
    } catch (const std::exception& e) {
        // Also covers an exception thrown halfway through the face loop, after some corners were
        // appended.
        points.resize(oldSize);
        errorMsg("readPly", notRead + e.what());
        return false;
    }
}

// Scales the list in place; it must not be empty. A largest channel of 1 turns 0.2, 0.4 and 1 into
// 51, 102 and 255.
void adaptTo255(std::vector<VtxColor>& vColors)
{
    QASSERT(!vColors.empty());
    float maxRGB(0.0f), maxA(0.0f);
    for (const VtxColor& c : vColors) {
        maxRGB = std::max({maxRGB, c.r, c.g, c.b});
        maxA = std::max(maxA, c.a);
    }
    // The list carries no type: its values are taken as floating-point colours.
    const ColorScale scale(maxRGB, true, maxA, true);
    // Returning here also spares the values the rounding down in apply(), so colours that need no
    // scaling keep their fractions.
    if (scale.isIdentity()) return;
    for (VtxColor& c : vColors) scale.apply(c);
}

// Corners are merged by address, not by position: two points at the same place stay two vertices.
// For corners a b c and c b d, four vertices are staged with the triangles 0 1 2 and 2 1 3.
// Returns how many of the newly staged vertices have a colour.
size_t stageTriangles(const std::vector<Point3*>& vCorners, geometry& geo)
{
    std::unordered_map<const Point3*, uint32_t> mIndex;
    mIndex.reserve(vCorners.size());
    geo.triangles.reserve(geo.triangles.size() + vCorners.size() / 3);
    geo.resolvedLength = meanEdgeLength(vCorners);
    size_t numColored(0);
    auto indexOf = [&](const Point3* p) {
        // try_emplace makes no node for a corner already met, five of six on a closed mesh.
        const auto res(mIndex.try_emplace(p, static_cast<uint32_t>(geo.vertices.size())));
        if (res.second) {
            geo.vertices.push_back(double3{p->x(), p->y(), p->z()});
            // Pushed for uncoloured points as well, so that colors stays parallel to vertices, as
            // writeGeometry demands when it writes colours.
            geo.colors.push_back(uchar4{p->r(), p->g(), p->b(), p->a()});
            numColored += p->hasColor() ? 1 : 0;
        }
        return res.first->second;
    };
    // One or two corners left over at the end are ignored.
    for (size_t i = 0; i + 2 < vCorners.size(); i += 3) {
        // The three declarations are evaluated from left to right, so vertices are numbered in the
        // order their corners appear.
        const uint32_t i0(indexOf(vCorners[i])), i1(indexOf(vCorners[i + 1])), i2(indexOf(vCorners[i + 2]));
        geo.triangles.push_back(uint3{i0, i1, i2});
    }
    return numColored;
}

// Throws on any failure, for the callers to report. The coordinates are stored as floats only if
// every one of them stays within the tolerance. With a resolved length of 1 the tolerance is
// 0.001; 5000000.3 would become 5000000.5 as a float, so the whole file gets doubles.
void writeGeometry(const geometry& geo, const std::string& path, bool ascii, bool bColors, bool bFaces)
{
    const size_t numV(geo.vertices.size());
    CoordCheck check(geo.resolvedLength);
    for (const double3& v : geo.vertices) check.add(Point3(v.x, v.y, v.z));
    const bool bFloat(check.floatHolds());
    // Declared outside the branch because the PLY file is given a pointer into it, and the memory
    // has to last until write() is done.
    std::vector<float3> vFloats;
    if (bFloat) {
        vFloats.reserve(numV);
        for (const double3& v : geo.vertices)
            vFloats.push_back(float3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
    }
    OutputFile out;
    if (!out.open(path, !ascii)) throw std::runtime_error("cannot open the file" + out.reason());
    PlyFile file;
    if (bFloat)
        file.add_properties_to_element("vertex", {"x", "y", "z"}, Type::FLOAT32, numV,
                                       reinterpret_cast<const uint8_t*>(vFloats.data()));
    else
        file.add_properties_to_element("vertex", {"x", "y", "z"}, Type::FLOAT64, numV,
                                       reinterpret_cast<const uint8_t*>(geo.vertices.data()));
    if (bColors) {
        QASSERT(geo.colors.size() == numV);
        file.add_properties_to_element("vertex", {"red", "green", "blue", "alpha"}, Type::UINT8, numV,
                                       reinterpret_cast<const uint8_t*>(geo.colors.data()));
    }
    // In a binary file each face takes 13 bytes: a one-byte count of 3 and three four-byte
    // indices.
    if (bFaces)
        file.add_properties_to_element("face", {"vertex_indices"}, Type::UINT32, geo.triangles.size(),
                                       reinterpret_cast<const uint8_t*>(geo.triangles.data()), Type::UINT8, 3);
    // Nine digits give back every float, seventeen every double.
    try {
        // For a largest coordinate of 1234.5 and a tolerance of 0.001, six digits could be off by
        // 0.005 and seven by 0.0005, so seven are used.
        file.write(out.stream(), !ascii, check.textDigits(6, bFloat ? 9 : 17));
    } catch (...) {
        // The PLY file only sees its stream fail; the file knows the system's reason.
        out.abandon();
        // abandon() has just moved the recorded write error into reason(). If that is empty, the
        // stream gave no cause and the original exception goes on unchanged.
        if (!out.reason().empty()) throw std::runtime_error("writing failed" + out.reason());
        throw;
    }
    // Until this succeeds, a regular file already at path still has its old content.
    if (!out.commit()) throw std::runtime_error("writing failed" + out.reason());
}

namespace
{

// Colours are written only when every vertex has one: PLY has no "no colour", and a vertex
// without colour written as 0 0 0 0 comes back black and transparent.
bool colorsToWrite(size_t numColored, size_t numV, const std::string& path)
{
    // Silent when no vertex has a colour; with 5 of 8 coloured it warns about the other 3.
    if (numColored > 0 && numColored < numV)
        warning("PLY::writePly", toString(numV - numColored) + " of " + toString(numV) +
                                     " vertices have no colour: no colours written to " + path);
    // The first test keeps an empty set, where 0 equals 0, from counting as coloured.
    return numV > 0 && numColored == numV;
}

} // namespace

// The vertices come from the triangle corners, so a mesh vertex that no triangle uses is not
// written.
bool writePly(const RMesh* pRMesh, const std::string& path, bool ascii)
{
    QASSERT(pRMesh != nullptr);
    std::vector<Point3*> vCorners;
    pRMesh->getTriangleCorners(vCorners);
    geometry geo;
    const size_t numColored(stageTriangles(vCorners, geo));
    const bool bColors(colorsToWrite(numColored, geo.vertices.size(), path));
    try {
        writeGeometry(geo, path, ascii, bColors, true);
    } catch (const std::exception& e) {
        errorMsg(QLOCATION, "Failed, filename=" + path + ": " + e.what());
        return false;
    }
    return true;
}

namespace
{

// Each element becomes one vertex, in order and without merging duplicates. get() should return a
// reference, or every access copies a point.
template <typename Vec, typename Get> bool writePointVector(const Vec& points, Get get, const std::string& path, bool ascii)
{
    std::cout << "writePointsPly, received " << points.size() << " points" << std::endl;
    geometry geo;
    // Counted ahead of the copying loop, so that colours are staged only if they will be written.
    const size_t numColored(
        static_cast<size_t>(std::count_if(points.begin(), points.end(), [&](const auto& e) { return get(e).hasColor(); })));
    const bool bColors(colorsToWrite(numColored, points.size(), path));
    geo.resolvedLength = spacingGuess(points, get);
    geo.vertices.reserve(points.size());
    if (bColors) geo.colors.reserve(points.size());
    for (const auto& e : points) {
        const Point3& p(get(e));
        geo.vertices.push_back(double3{p.x(), p.y(), p.z()});
        if (bColors) geo.colors.push_back(uchar4{p.r(), p.g(), p.b(), p.a()});
    }
    try {
        writeGeometry(geo, path, ascii, bColors, false);
    } catch (const std::exception& e) {
        std::cerr << "Can't write " << path << ": " << e.what() << std::endl;
        return false;
    }
    return true;
}

} // namespace

// No pointer in the list may be null, as each one is dereferenced. The explicit return type keeps
// the lambda from returning a copy.
bool writePly(const std::vector<Point3*>& points, const std::string& path, bool ascii)
{
    return writePointVector(points, [](const Point3* p) -> const Point3& { return *p; }, path, ascii);
}

bool writePly(const std::vector<Point3>& points, const std::string& path, bool ascii)
{
    return writePointVector(points, [](const Point3& p) -> const Point3& { return p; }, path, ascii);
}

} // namespace PLY
} // namespace VELTH_QORVEL
