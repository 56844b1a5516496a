// ByteReader: the buffered input beneath the file readers, and the number parsing they share.
//
// Readers pull large blocks from the stream into one buffer and parse straight from memory:
// stream extraction per value is an order of magnitude slower than the disks we read from.
// The buffer never grows, so no line or count in a file can make a reader allocate more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace VELTH_QORVEL
{

class ByteReader
{
public:
    // capacity bounds the memory used and the longest line that nextLine() returns whole.
    explicit ByteReader(std::istream& is, size_t capacity = size_t(1) << 22);

    // Makes at least n bytes (n <= capacity) available at cur() unless the input ends first;
    // returns the number of bytes available.
    size_t ensure(size_t n) { return avail() >= n ? avail() : refill(n); }
    const char* cur() const { return pCur; }
    size_t avail() const { return static_cast<size_t>(pEnd - pCur); }
    void advance(size_t n) { pCur += n; }
    size_t capacity() const { return bufSize; }

    // Discards n bytes; false when the input ends first.
    bool skip(uint64_t n);

    // The next line without its end ('\n', '\r\n' or a lone '\r', as old Mac files have it);
    // false at the end of the input. A line longer than the
    // capacity comes back cut to the capacity with bCut set, and the rest of it is skipped.
    bool nextLine(const char*& b, const char*& e, bool& bCut);
    // Number of the line nextLine() returned last, counting from 1.
    uint64_t lineNumber() const { return numLines; }

    // True when the stream failed for another reason than reaching its end.
    bool readFailed() const { return is.bad(); }

private:
    size_t refill(size_t n);

    std::istream& is;
    size_t bufSize;
    // Uninitialised: a reader of a small file should not pay for clearing the whole buffer.
    std::unique_ptr<char[]> pBuf;
    char* pCur;
    char* pEnd;
    uint64_t numLines;
    bool bEof;
    bool bSkipRest;
    bool bSkipLF;
};

// Opens a file for binary reading; false when it cannot be opened or is a directory (which
// would otherwise open and read as an empty file).
bool openInput(const std::string& path, std::ifstream& is);

// Bytes from the stream's position to its end, or -1 when the stream cannot tell.
int64_t remainingBytes(std::istream& is);

// The binary formats fix their byte order; a host of the other order swaps every value.
inline bool hostIsBigEndian()
{
    const uint16_t one(1);
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

// White space as stream extraction skips it within a line.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
inline const char* skipBlanks(const char* p, const char* e)
{
    while (p != e && isBlank(*p)) ++p;
    return p;
}
inline const char* skipToken(const char* p, const char* e)
{
    while (p != e && !isBlank(*p) && *p != '\n') ++p;
    return p;
}

// A number at p, as stream extraction reads it (an optional sign, '+' included). On success p
// moves past it. A value beyond the double range becomes an infinity, one below it zero, so
// that the caller's check for finite values decides.
bool parseDouble(const char*& p, const char* e, double& v);
bool parseInteger(const char*& p, const char* e, int64_t& v);

// The one warning a reader gives for the points it dropped because a coordinate was NaN or
// infinite; nothing when there were none.
void reportNonFinite(const std::string& where, uint64_t numDropped, const std::string& what,
                     const std::string& path);

} // namespace VELTH_QORVEL
