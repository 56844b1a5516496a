/*
 * Converts point lists to and from two stream formats, one text line per point or fixed-size
 * little-endian records. Both readers pull bytes through a ByteReader and append to the caller's
 * vector, remembering its size on entry so that a failure partway can cut it back to what the
 * caller had. Points with a non-finite coordinate are counted and left out, and the count goes to
 * reportNonFinite() without making the read fail. Both writers collect output in a ByteWriter and
 * judge success by the stream's state after flushing.
 */
#include "PointFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "ByteReader.h"
#include "ByteWriter.h"
#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{

// Copies through a byte array rather than casting the pointer, because p may be unaligned: the
// count in a binary header starts at offset 4.
template <typename T> T loadLE(const char* p)
{
    char tmp[sizeof(T)];
    if (hostIsBigEndian())
        std::reverse_copy(p, p + sizeof(T), tmp);
    else
        std::memcpy(tmp, p, sizeof(T));
    T v;
    std::memcpy(&v, tmp, sizeof(T));
    return v;
}

// Counterpart of loadLE(): the bytes are reversed on a big-endian host, so the output is the same
// on either.
template <typename T> void putLE(ByteWriter& out, T v)
{
    char tmp[sizeof(T)];
    std::memcpy(tmp, &v, sizeof(T));
    if (hostIsBigEndian()) std::reverse(tmp, tmp + sizeof(T));
    out.put(tmp, sizeof(T));
}

} // namespace

bool is32bitSystem()
{
    return sizeof(void*) == 4;
}

bool readXYZ(std::istream& is, const std::string& path, std::vector<Point3>& points)
{
    const size_t oldSize(points.size());
    ByteReader br(is);
    const char* b(nullptr);
    const char* e(nullptr);
    bool bCut(false);
    uint64_t numDropped(0);
    double x(0.0), y(0.0), z(0.0);
    // Growing the vector by doubling costs more than the parsing: once the first megabyte has
    // shown how many points a byte holds, room for the whole file is reserved in one step. The
    // estimate is bounded by the shortest possible point line, "0 0 0\n".
    const int64_t remaining(remainingBytes(is));
    // A stream that cannot tell its length counts as already reserved, so the vector simply grows
    // as needed.
    bool bReserved(remaining < 0);
    uint64_t bytesSeen(0);
    while (br.nextLine(b, e, bCut)) {
        // No point line comes near the buffer: a cut one is not point data, and an endless
        // stream (a device under a file's name) would otherwise be read until it is killed.
        if (bCut) {
            points.resize(oldSize);
            errorMsg("readPoints_ASCII", path + ", line " + toString(br.lineNumber()) + ": the line is longer than " +
                                             toString(static_cast<uint64_t>(br.capacity())) +
                                             " bytes, too long for a point; nothing is read");
            return false;
        }
        // The added 1 stands for the line end, which lies outside b to e.
        bytesSeen += static_cast<uint64_t>(e - b) + 1;
        if (!bReserved && bytesSeen >= (uint64_t(1) << 20)) {
            bReserved = true;
            // For example, 40,000 points in the first 1 MiB of a 100 MiB input give about 40,000 *
            // 100 * 1.02 + 16 = 4,080,016 expected points, below the bound of about 17.5 million.
            const double perByte(static_cast<double>(points.size() - oldSize) / static_cast<double>(bytesSeen));
            const double expected(perByte * static_cast<double>(remaining) * 1.02 + 16.0);
            const double bound(static_cast<double>(remaining) / 6.0);
            points.reserve(points.size() + static_cast<size_t>(std::min(expected, bound)));
        }
        const char* p(skipBlanks(b, e));
        // A line failing any of the three parses is skipped silently and not counted as dropped,
        // so headings and blank lines do no harm.
        if (!parseDouble(p, e, x)) continue;
        p = skipBlanks(p, e);
        if (!parseDouble(p, e, y)) continue;
        p = skipBlanks(p, e);
        if (!parseDouble(p, e, z)) continue;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
            ++numDropped;
            continue;
        }
        points.emplace_back(x, y, z);
    }
    // The loop also ends when the stream fails, so this check tells a complete read from a broken
    // one.
    if (br.readFailed()) {
        points.resize(oldSize);
        std::cout << path << " is unreadable" << std::endl;
        return false;
    }
    reportNonFinite("readPoints_ASCII", numDropped, "points", path);
    return true;
}

bool writeXYZ(std::ostream& os, const std::vector<Point3>& points)
{
    ByteWriter out(os);
    for (const Point3& p : points) {
        out.putNumber(p.x(), 18);
        out.put(' ');
        out.putNumber(p.y(), 18);
        out.put(' ');
        out.putNumber(p.z(), 18);
        out.put('\n');
    }
    out.flush();
    os.flush();
    return static_cast<bool>(os);
}

bool readBIN(std::istream& is, const std::string& path, std::vector<Point3>& points)
{
    const int64_t fileBytes(remainingBytes(is));
    ByteReader br(is);
    const size_t headerBytes(is32bitSystem() ? 20 : 12);
    if (br.ensure(4) < 4) {
        std::cout << path << " can't be read: it ends before its header" << std::endl;
        return false;
    }
    // The kind is checked before the rest of the header is requested, so a short file of another
    // type is reported as a wrong type.
    const int32_t kind(loadLE<int32_t>(br.cur()));
    if (kind != 30 && kind != 20) {
        std::cout << path << " has wrong filetype " << kind << ", expected: 30 or 20" << std::endl;
        return false;
    }
    if (br.ensure(headerBytes) < headerBytes) {
        std::cout << path << " can't be read: it ends before its header" << std::endl;
        return false;
    }
    const uint64_t count(loadLE<uint64_t>(br.cur() + 4));
    br.advance(headerBytes);
    const size_t numCoords(kind == 30 ? 3 : 2);
    const size_t stride(8 * numCoords);
    auto reportShort = [&](uint64_t numHeld) {
        std::cout << path << " can't be read: it announces " << count << " points, but holds only " << numHeld
                  << std::endl;
    };
    if (fileBytes >= 0) {
        // The header was read in full, so the subtraction cannot wrap. Dividing the size avoids
        // count * stride, which a huge count could overflow. With a 12-byte header, a 60-byte file
        // of kind 30 holds (60 - 12) / 24 = 2 points, so a count of 3 is refused before anything
        // is reserved.
        const uint64_t numHeld((static_cast<uint64_t>(fileBytes) - headerBytes) / stride);
        if (count > numHeld) {
            reportShort(numHeld);
            return false;
        }
        points.reserve(points.size() + static_cast<size_t>(count));
    }
    const size_t oldSize(points.size());
    uint64_t numDropped(0);
    // Blocks are whole numbers of points, so no record is split between two refills.
    const uint64_t perBlock(br.capacity() / stride);
    for (uint64_t done = 0; done < count;) {
        const size_t n(static_cast<size_t>(std::min<uint64_t>(perBlock, count - done)));
        if (br.ensure(n * stride) < n * stride) {
            // Points of earlier blocks plus the complete ones in the buffer, taken before the
            // message is chosen.
            const uint64_t numHeld(done + br.avail() / stride);
            points.resize(oldSize);
            if (br.readFailed())
                std::cout << path << " can't be read" << std::endl;
            else
                reportShort(numHeld);
            return false;
        }
        const char* p(br.cur());
        for (size_t i = 0; i < n; ++i, p += stride) {
            const double x(loadLE<double>(p)), y(loadLE<double>(p + 8));
            // Points of kind 20 have no third coordinate and get z = 0.
            const double z(numCoords == 3 ? loadLE<double>(p + 16) : 0.0);
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
                ++numDropped;
                continue;
            }
            points.emplace_back(x, y, z);
        }
        br.advance(n * stride);
        done += n;
    }
    reportNonFinite("readPoints_BIN", numDropped, "points", path);
    return true;
}

bool writeBIN(std::ostream& os, const std::vector<Point3>& points)
{
    ByteWriter out(os);
    putLE<int32_t>(out, 30);
    putLE<uint64_t>(out, points.size());
    // Pads the header to the 20 bytes that readBIN() skips in such a build.
    if (is32bitSystem()) putLE<uint64_t>(out, 0);
    for (const Point3& p : points) {
        putLE<double>(out, p.x());
        putLE<double>(out, p.y());
        putLE<double>(out, p.z());
    }
    out.flush();
    os.flush();
    return static_cast<bool>(os);
}

} // namespace VELTH_QORVEL
