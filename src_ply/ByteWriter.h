// ByteWriter: the buffered output beneath the file writers, and the number formatting they share.
//
// Writers collect their bytes in one large block and hand it to the stream whole: a stream call
// per value costs several times the formatting. Text-mode streams still translate line ends, since
// every byte goes through the stream.
#pragma once

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

namespace VELTH_QORVEL
{

// The system's reason for the last failed file operation, as ": <reason>", or nothing when it
// gave none. Callers clear errno before the operation, so that no older reason is reported.
inline std::string systemReason()
{
    const int e(errno);
    return e != 0 ? std::string(": ") + std::strerror(e) : std::string();
}

class ByteWriter
{
public:
    explicit ByteWriter(std::ostream& os_) : os(os_), pBuf(new char[CAPACITY]), pos(0) {}
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    void put(const void* p, size_t n)
    {
        if (n > CAPACITY - pos) {
            flush();
            if (n > CAPACITY) {
                os.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
                return;
            }
        }
        std::memcpy(pBuf.get() + pos, p, n);
        pos += n;
    }
    void put(char c)
    {
        if (pos == CAPACITY) flush();
        pBuf[pos++] = c;
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    void put(const std::string& s) { put(s.data(), s.size()); }

    // %g style with `digits` (at most 40) significant digits: what a stream at that precision
    // writes in the classic locale, whatever locale the host has set.
    void putNumber(double v, int digits)
    {
        room();
        pos = static_cast<size_t>(
            std::to_chars(pBuf.get() + pos, pBuf.get() + CAPACITY, v, std::chars_format::general, digits).ptr -
            pBuf.get());
    }
    template <typename Int> void putInteger(Int v)
    {
        room();
        pos = static_cast<size_t>(std::to_chars(pBuf.get() + pos, pBuf.get() + CAPACITY, v).ptr - pBuf.get());
    }

    // Hands the collected bytes to the stream. Not done on destruction: a writer that stops on an
    // exception leaves the rest unwritten.
    void flush()
    {
        if (pos > 0) os.write(pBuf.get(), static_cast<std::streamsize>(pos));
        pos = 0;
    }

private:
    static constexpr size_t CAPACITY = size_t(1) << 20;
    // Room for any number put: a sign, 40 digits, a point and "e-308" at most.
    static constexpr size_t MAX_NUMBER_CHARS = 48;

    void room()
    {
        if (CAPACITY - pos < MAX_NUMBER_CHARS) flush();
    }

    std::ostream& os;
    // Uninitialised: a small file should not pay for clearing the whole block.
    std::unique_ptr<char[]> pBuf;
    size_t pos;
};

} // namespace VELTH_QORVEL
