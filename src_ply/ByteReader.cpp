#include "ByteReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>

#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{

// A stream that tells its length needs no more buffer than that (plus room to see its end).
// Devices tell the length 0 whatever they hold, so 0 is taken for "unknown": an empty file
// then gets a buffer it never touches, and a device's lines get the whole capacity.
size_t bufferSize(std::istream& is, size_t capacity)
{
    const int64_t remaining(remainingBytes(is));
    const uint64_t wanted(remaining > 0 ? static_cast<uint64_t>(remaining) + 1 : capacity);
    return static_cast<size_t>(std::max<uint64_t>(64, std::min<uint64_t>(wanted, capacity)));
}

} // namespace

ByteReader::ByteReader(std::istream& is_, size_t capacity)
    : is(is_), bufSize(bufferSize(is_, capacity)), numLines(0), bEof(false), bSkipRest(false), bSkipLF(false)
{
    pBuf.reset(new char[bufSize]);
    pCur = pEnd = pBuf.get();
}

size_t ByteReader::refill(size_t n)
{
    const size_t have(avail());
    if (pCur != pBuf.get() && have > 0) std::memmove(pBuf.get(), pCur, have);
    pCur = pBuf.get();
    pEnd = pCur + have;
    while (!bEof && avail() < n) {
        const size_t room(bufSize - avail());
        if (room == 0) break;
        is.read(pEnd, static_cast<std::streamsize>(room));
        const std::streamsize got(is.gcount());
        pEnd += got;
        if (got < static_cast<std::streamsize>(room)) bEof = true;
    }
    return avail();
}

bool ByteReader::skip(uint64_t n)
{
    while (n > 0) {
        if (avail() == 0 && refill(1) == 0) return false;
        const size_t step(static_cast<size_t>(std::min<uint64_t>(n, avail())));
        pCur += step;
        n -= step;
    }
    return true;
}

namespace
{

// The first line end in [p, p + n): '\n', or a '\r' (alone or before '\n'); null for none.
const char* findLineEnd(const char* p, size_t n)
{
    const char* pNl(static_cast<const char*>(std::memchr(p, '\n', n)));
    const char* pCr(static_cast<const char*>(std::memchr(p, '\r', pNl ? static_cast<size_t>(pNl - p) : n)));
    return pCr ? pCr : pNl;
}

} // namespace

bool ByteReader::nextLine(const char*& b, const char*& e, bool& bCut)
{
    bCut = false;
    for (;;) {
        // The rest of a cut line is dropped only now, so that the bytes handed out last time
        // stayed in place while the caller used them.
        while (bSkipRest) {
            if (avail() == 0 && refill(1) == 0) return false;
            const char* pStop(findLineEnd(pCur, avail()));
            pCur = pStop ? const_cast<char*>(pStop) + 1 : pEnd;
            bSkipRest = (pStop == nullptr);
            bSkipLF = pStop && *pStop == '\r';
        }
        // A line that ended at '\r' may continue with the '\n' of a CR LF pair.
        if (!bSkipLF) break;
        if (avail() == 0 && refill(1) == 0) return false;
        if (*pCur == '\n') ++pCur;
        bSkipLF = false;
    }
    size_t searched(0);
    for (;;) {
        const char* pEol(findLineEnd(pCur + searched, avail() - searched));
        if (pEol) {
            b = pCur;
            e = pEol;
            pCur = const_cast<char*>(pEol) + 1;
            bSkipLF = (*pEol == '\r');
            ++numLines;
            return true;
        }
        searched = avail();
        if (bEof || searched == bufSize) break;
        refill(searched + 1);
    }
    if (avail() == 0) return false;
    ++numLines;
    b = pCur;
    e = pEnd;
    pCur = pEnd;
    bCut = !bEof;
    bSkipRest = bCut;
    return true;
}

bool openInput(const std::string& path, std::ifstream& is)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    is.open(path, std::ios::in | std::ios::binary);
    return static_cast<bool>(is);
}

int64_t remainingBytes(std::istream& is)
{
    const std::streampos here(is.tellg());
    if (here == std::streampos(-1)) {
        is.clear();
        return -1;
    }
    is.seekg(0, std::ios::end);
    const std::streampos end(is.tellg());
    is.clear();
    is.seekg(here);
    if (end == std::streampos(-1) || end < here) return -1;
    return static_cast<int64_t>(end - here);
}

namespace
{

// from_chars found the value out of range: the decimal exponent of its leading digit says
// whether it overflowed (an infinity) or underflowed (zero).
double outOfRangeValue(const char* p, const char* e)
{
    bool bNeg(false);
    if (p != e && (*p == '-' || *p == '+')) bNeg = (*p++ == '-');
    int64_t numInt(0), numFrac(0), leadInt(-1), leadFrac(-1);
    bool bDot(false);
    for (; p != e && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) {
        if (*p == '.') {
            bDot = true;
            continue;
        }
        if (bDot) {
            if (leadInt < 0 && leadFrac < 0 && *p != '0') leadFrac = numFrac;
            ++numFrac;
        } else {
            if (leadInt < 0 && *p != '0') leadInt = numInt;
            ++numInt;
        }
    }
    int64_t exp10(0);
    if (p != e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool bExpNeg(false);
        if (p != e && (*p == '-' || *p == '+')) bExpNeg = (*p++ == '-');
        for (; p != e && *p >= '0' && *p <= '9'; ++p)
            if (exp10 < 1000000) exp10 = exp10 * 10 + (*p - '0');
        if (bExpNeg) exp10 = -exp10;
    }
    const int64_t lead(leadInt >= 0 ? numInt - 1 - leadInt : -(leadFrac + 1));
    const double v(lead + exp10 > 0 ? std::numeric_limits<double>::infinity() : 0.0);
    return bNeg ? -v : v;
}

// from_chars refuses the '+' that stream extraction accepts: q moves past one, and false when a
// sign or nothing follows it.
bool skipPlus(const char*& q, const char* e)
{
    if (q == e || *q != '+') return true;
    ++q;
    return q != e && *q != '-' && *q != '+';
}

} // namespace

bool parseDouble(const char*& p, const char* e, double& v)
{
    const char* q(p);
    if (!skipPlus(q, e)) return false;
    const std::from_chars_result r(std::from_chars(q, e, v));
    if (r.ec == std::errc()) {
        p = r.ptr;
        return true;
    }
    if (r.ec == std::errc::result_out_of_range) {
        v = outOfRangeValue(q, r.ptr);
        p = r.ptr;
        return true;
    }
    return false;
}

bool parseInteger(const char*& p, const char* e, int64_t& v)
{
    const char* q(p);
    if (!skipPlus(q, e)) return false;
    const std::from_chars_result r(std::from_chars(q, e, v));
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    return true;
}

void reportNonFinite(const std::string& where, uint64_t numDropped, const std::string& what,
                     const std::string& path)
{
    if (numDropped == 0) return;
    warning(where, toString(numDropped) + " " + what + " with non-finite coordinates dropped from " + path);
}

} // namespace VELTH_QORVEL
