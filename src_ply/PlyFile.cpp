/*
 * Parses PLY headers, fills requested property buffers from ASCII or binary bodies, and writes
 * elements back out in either form. Reading runs in a fixed order: parse_header builds the element
 * list and one empty sink per property, request_properties_from_element points sinks at new
 * PlyData buffers, and read walks the body in file order, converting values into those buffers and
 * passing over the rest. Writing is separate: add_properties_to_element collects descriptions of
 * caller-owned arrays and write turns them into a header and a body. Both sides keep their state
 * in Impl, and errors are thrown as std::runtime_error.
 */
#include "PlyFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

#include "ByteReader.h"
#include "ByteWriter.h"

namespace VELTH_QORVEL
{
namespace PLY
{

namespace
{

// A header longer than this is taken for a file that is not PLY at all.
const size_t MAX_HEADER_BYTES(size_t(16) << 20);
// Header lines are a keyword and a few words; a longer one ends the header at once, so that a
// stream without line ends (a device under a file's name) is not read to the header bound.
const size_t MAX_HEADER_LINE_BYTES(size_t(64) << 10);

struct TypeName
{
    const char* name;
    Type t;
};
// Both naming families of the format are accepted, each type under two names. The match is exact
// and case-sensitive, so "Float" is unknown.
const TypeName TYPE_NAMES[] = {
    {"char", Type::INT8},     {"int8", Type::INT8},     {"uchar", Type::UINT8},    {"uint8", Type::UINT8},
    {"short", Type::INT16},   {"int16", Type::INT16},   {"ushort", Type::UINT16},  {"uint16", Type::UINT16},
    {"int", Type::INT32},     {"int32", Type::INT32},   {"uint", Type::UINT32},    {"uint32", Type::UINT32},
    {"float", Type::FLOAT32}, {"float32", Type::FLOAT32}, {"double", Type::FLOAT64}, {"float64", Type::FLOAT64}};

// Returns INVALID for an unknown name instead of throwing, because the caller knows the header
// line and the role of the word and can build the better message.
Type parseTypeName(const std::string& s)
{
    for (const TypeName& tn : TYPE_NAMES)
        if (s == tn.name) return tn.t;
    return Type::INVALID;
}

// Copies one value and reverses its bytes when the byte orders differ: 3F 80 00 00 becomes 00 00
// 80 3F. With bSwap the two ranges must not overlap, since reversing in place would overwrite
// bytes that are still to be read.
void copyValue(uint8_t* dst, const uint8_t* src, size_t size, bool bSwap)
{
    if (!bSwap) {
        std::memcpy(dst, src, size);
        return;
    }
    for (size_t i = 0; i < size; ++i) dst[i] = src[size - 1 - i];
}

// Goes through memcpy because values in the file buffer sit at arbitrary offsets; reading through
// a cast pointer would break the alignment and aliasing rules of the language.
template <typename T> T loadAs(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// p holds one value of type t in host byte order.
double toDouble(const uint8_t* p, Type t)
{
    switch (t) {
        case Type::INT8: return loadAs<int8_t>(p);
        case Type::UINT8: return loadAs<uint8_t>(p);
        case Type::INT16: return loadAs<int16_t>(p);
        case Type::UINT16: return loadAs<uint16_t>(p);
        case Type::INT32: return loadAs<int32_t>(p);
        case Type::UINT32: return loadAs<uint32_t>(p);
        case Type::FLOAT32: return loadAs<float>(p);
        case Type::FLOAT64: return loadAs<double>(p);
        case Type::INVALID: break;
    }
    return 0.0;
}

// Stores a value read from the file (type srcT, file byte order) as dstT, which is srcT or FLOAT64.
inline void storeBinary(uint8_t* dst, Type dstT, const uint8_t* src, Type srcT, bool bSwap)
{
    const size_t size(typeSize(srcT));
    if (dstT == srcT) {
        copyValue(dst, src, size, bSwap);
        return;
    }
    uint8_t tmp[8];
    copyValue(tmp, src, size, bSwap);
    const double v(toDouble(tmp, srcT));
    std::memcpy(dst, &v, sizeof(double));
}

template <typename T> void storeAs(uint8_t* dst, T v)
{
    std::memcpy(dst, &v, sizeof(T));
}

// Takes the number in both forms and uses i for integer types and d for floating-point ones, so
// the caller must supply whichever one t selects. The integer casts do no range check; parseValue
// checks the range before it calls this.
void storeNumber(uint8_t* dst, Type t, double d, int64_t i)
{
    switch (t) {
        case Type::INT8: storeAs<int8_t>(dst, static_cast<int8_t>(i)); break;
        case Type::UINT8: storeAs<uint8_t>(dst, static_cast<uint8_t>(i)); break;
        case Type::INT16: storeAs<int16_t>(dst, static_cast<int16_t>(i)); break;
        case Type::UINT16: storeAs<uint16_t>(dst, static_cast<uint16_t>(i)); break;
        case Type::INT32: storeAs<int32_t>(dst, static_cast<int32_t>(i)); break;
        case Type::UINT32: storeAs<uint32_t>(dst, static_cast<uint32_t>(i)); break;
        case Type::FLOAT32: storeAs<float>(dst, static_cast<float>(d)); break;
        case Type::FLOAT64: storeAs<double>(dst, d); break;
        case Type::INVALID: break;
    }
}

// Gives the inclusive limits of an integer type. The false result for floating-point types is what
// makes parseValue take its parseDouble branch.
bool integerRange(Type t, int64_t& lo, int64_t& hi)
{
    switch (t) {
        case Type::INT8: lo = -128; hi = 127; return true;
        case Type::UINT8: lo = 0; hi = 255; return true;
        case Type::INT16: lo = -32768; hi = 32767; return true;
        case Type::UINT16: lo = 0; hi = 65535; return true;
        case Type::INT32: lo = std::numeric_limits<int32_t>::min(); hi = std::numeric_limits<int32_t>::max(); return true;
        case Type::UINT32: lo = 0; hi = std::numeric_limits<uint32_t>::max(); return true;
        default: return false;
    }
}

std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> v;
    const char* p(line.data());
    const char* e(p + line.size());
    for (;;) {
        p = skipBlanks(p, e);
        if (p == e) break;
        const char* q(skipToken(p, e));
        v.emplace_back(p, q);
        p = q;
    }
    return v;
}

// a * b, or false when it does not fit.
bool mulFits(uint64_t a, uint64_t b, uint64_t& r)
{
    // Dividing the maximum by a tests for overflow without causing it. The check for zero keeps
    // the division valid, and a product with zero fits anyway.
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return false;
    r = a * b;
    return true;
}

std::runtime_error plyError(const std::string& text)
{
    return std::runtime_error(text);
}

} // namespace

// Gives the bytes of one value in a binary file and equally in a PlyData buffer. INVALID gives 0,
// so it must be ruled out before the size is used as a divisor.
size_t typeSize(Type t)
{
    switch (t) {
        case Type::INT8:
        case Type::UINT8: return 1;
        case Type::INT16:
        case Type::UINT16: return 2;
        case Type::INT32:
        case Type::UINT32:
        case Type::FLOAT32: return 4;
        case Type::FLOAT64: return 8;
        case Type::INVALID: break;
    }
    return 0;
}

// These are the names put into written headers and messages; each one is also in TYPE_NAMES, so
// parseTypeName reads back what write produces.
const char* typeName(Type t)
{
    switch (t) {
        case Type::INT8: return "char";
        case Type::UINT8: return "uchar";
        case Type::INT16: return "short";
        case Type::UINT16: return "ushort";
        case Type::INT32: return "int";
        case Type::UINT32: return "uint";
        case Type::FLOAT32: return "float";
        case Type::FLOAT64: return "double";
        case Type::INVALID: break;
    }
    return "invalid";
}

// INVALID is excluded as well, so for a list's length type this one test rejects both unknown
// names and floating-point types.
bool isIntegerType(Type t)
{
    return t != Type::INVALID && t != Type::FLOAT32 && t != Type::FLOAT64;
}

enum class Format { NONE, ASCII, BINARY_LE, BINARY_BE };

// Where read() puts one property's values: which request, at which place of its record.
struct Sink
{
    // Null means that the property was not requested and its values are passed over. The pointer
    // does not own the data; Impl::requests keeps it alive.
    PlyData* pData = nullptr;
    // Position of the property within the requested record, in the order of the request and not of
    // the file. In a request for z, x, y the sink of x has slot 1.
    size_t slot = 0;
    size_t record = 0;  // bytes per instance in pData (scalars)
    // The exact length that each list must have, or 0 when lengths may vary and are recorded in
    // listLengths.
    uint32_t hint = 0;
};

// One call of add_properties_to_element: properties of a single type stored side by side in one
// array. A listType of INVALID marks plain values; otherwise there is one name and each entry has
// listCount items.
struct WriteGroup
{
    std::vector<std::string> names;
    Type type;
    // Borrowed, not copied: the caller's array must stay alive and unchanged until write has
    // finished.
    const uint8_t* data;
    Type listType;
    size_t listCount;
};

// Groups are written in the order they were added, and each group's array holds data for count
// entries.
struct WriteElement
{
    std::string name;
    size_t count;
    std::vector<WriteGroup> groups;
};

// The reading fields are filled by parse_header and the requests. writeElements belongs to the
// writing side alone, and parse_header leaves it untouched.
struct PlyFile::Impl
{
    Format format = Format::NONE;
    // Number of lines up to and including "end_header". ASCII messages add it to the body's line
    // number so that they refer to the whole file.
    uint64_t numHeaderLines = 0;
    std::vector<PlyElement> elements;
    std::vector<std::string> comments;
    // Shares ownership with the callers, so the raw pointers in sinks stay valid even if a caller
    // drops its own handle before read.
    std::vector<std::shared_ptr<PlyData>> requests;
    std::vector<std::vector<Sink>> sinks;  // per element, per property
    std::vector<WriteElement> writeElements;

    void readBinary(std::istream& is);
    void readAscii(std::istream& is);
    void reserveRequests(const PlyElement& el, size_t e, int64_t remaining);
};

PlyFile::PlyFile() : pImpl(new Impl) {}
PlyFile::~PlyFile() = default;

const std::vector<PlyElement>& PlyFile::get_elements() const
{
    return pImpl->elements;
}

const std::vector<std::string>& PlyFile::get_comments() const
{
    return pImpl->comments;
}

// Also false before a header has been parsed, when the format is still NONE.
bool PlyFile::is_binary_file() const
{
    return pImpl->format == Format::BINARY_LE || pImpl->format == Format::BINARY_BE;
}

// Parses through the "end_header" line and leaves the stream at the first byte of the body, where
// read must find it. The result is either true or an exception. Calling it again discards the
// previous elements and requests.
bool PlyFile::parse_header(std::istream& is)
{
    Impl& im(*pImpl);
    im.format = Format::NONE;
    im.elements.clear();
    im.comments.clear();
    im.requests.clear();
    im.sinks.clear();

    // Reading from the buffer directly leaves the stream's state flags alone, so reaching the end
    // of the file here does not set failbit on the caller's stream.
    std::streambuf* pBuf(is.rdbuf());
    if (!is || pBuf == nullptr) throw plyError("the stream cannot be read");
    std::string line;
    size_t numBytes(0);
    uint64_t lineNo(0);
    // Byte by byte, so that the stream stops exactly where the body starts.
    auto getLine = [&]() -> bool {
        line.clear();
        for (;;) {
            const int c(pBuf->sbumpc());
            if (c == std::char_traits<char>::eof()) {
                // A last line without a line end still counts as a line; only an end of file with
                // nothing read before it reports that no line is left.
                if (line.empty()) return false;
                break;
            }
            // Line ends count towards this bound too, so a file made of nothing but empty lines
            // also stops here.
            if (++numBytes > MAX_HEADER_BYTES)
                throw plyError("no \"end_header\" within the first " + std::to_string(MAX_HEADER_BYTES) + " bytes");
            if (c == '\n') break;
            if (line.size() == MAX_HEADER_LINE_BYTES)
                throw plyError("header line " + std::to_string(lineNo + 1) + " is longer than " +
                               std::to_string(MAX_HEADER_LINE_BYTES) + " bytes");
            line.push_back(static_cast<char>(c));
        }
        ++lineNo;
        return true;
    };

    // The comparison wants exactly one word, so "ply 1" is refused while blanks around the word do
    // no harm.
    if (!getLine() || splitWords(line) != std::vector<std::string>{"ply"})
        throw plyError("not a PLY file: the first line is not \"ply\"");
    for (;;) {
        if (!getLine())
            throw plyError("the header has no \"end_header\" line (the file ends after header line " +
                           std::to_string(lineNo) + ")");
        const std::vector<std::string> w(splitWords(line));
        const std::string where("header line " + std::to_string(lineNo) + ": ");
        if (w.empty()) continue;
        if (w[0] == "end_header") {
            // The format line may stand anywhere before this point, even after elements, but
            // without one the body could not be interpreted.
            if (im.format == Format::NONE) throw plyError(where + "\"end_header\" before any \"format\" line");
            break;
        }
        if (w[0] == "comment") {
            // Skips the seven letters of the keyword and one separator, and keeps the rest of the
            // line as it is, including further blanks. A bare "comment" gives an empty string.
            const size_t pos(line.find("comment") + 7);
            im.comments.push_back(pos < line.size() ? line.substr(pos + 1) : std::string());
        } else if (w[0] == "obj_info") {
            continue;
        } else if (w[0] == "format") {
            if (w.size() < 2) throw plyError(where + "\"format\" without a format");
            if (w[1] == "ascii")
                im.format = Format::ASCII;
            else if (w[1] == "binary_little_endian")
                im.format = Format::BINARY_LE;
            else if (w[1] == "binary_big_endian")
                im.format = Format::BINARY_BE;
            else
                throw plyError(where + "unknown format \"" + w[1] + "\"");
        } else if (w[0] == "element") {
            uint64_t count(0);
            if (w.size() != 3) throw plyError(where + "expected \"element <name> <count>\"");
            // splitWords gives no empty words, so from_chars reaching the end read a number;
            // a count beyond 64 bits reaches the end too, but with an error and no value.
            const std::from_chars_result r(std::from_chars(w[2].data(), w[2].data() + w[2].size(), count));
            if (r.ec == std::errc::result_out_of_range)
                throw plyError(where + "the count of element " + w[1] + " is too large: " + w[2]);
            if (r.ec != std::errc() || r.ptr != w[2].data() + w[2].size())
                throw plyError(where + "expected \"element <name> <count>\"");
            PlyElement el;
            el.name = w[1];
            el.size = count;
            im.elements.push_back(el);
        } else if (w[0] == "property") {
            if (im.elements.empty()) throw plyError(where + "\"property\" before any \"element\"");
            PlyProperty prop;
            if (w.size() >= 2 && w[1] == "list") {
                if (w.size() != 5) throw plyError(where + "expected \"property list <count type> <item type> <name>\"");
                prop.isList = true;
                prop.listType = parseTypeName(w[2]);
                prop.propertyType = parseTypeName(w[3]);
                prop.name = w[4];
                // The length is needed as a whole number to find where the list ends, so a float
                // length type is refused already here, before any body data is read.
                if (!isIntegerType(prop.listType))
                    throw plyError(where + "the length of a list must have an integer type, not \"" + w[2] + "\"");
                if (prop.propertyType == Type::INVALID) throw plyError(where + "unknown type \"" + w[3] + "\"");
            } else {
                if (w.size() != 3) throw plyError(where + "expected \"property <type> <name>\"");
                prop.propertyType = parseTypeName(w[1]);
                prop.name = w[2];
                if (prop.propertyType == Type::INVALID) throw plyError(where + "unknown type \"" + w[1] + "\"");
            }
            // A property belongs to the element line most recently seen. The order of these calls
            // is the order of the values in the body, which both readers rely on.
            im.elements.back().properties.push_back(prop);
        } else {
            throw plyError(where + "unexpected \"" + w[0] + "\"");
        }
    }
    im.numHeaderLines = lineNo;
    // Sized only now because the number of elements and properties is final. From here on
    // sinks[e][p] is a valid index for each declared property, with a null pData until it is
    // requested.
    im.sinks.resize(im.elements.size());
    for (size_t e = 0; e < im.elements.size(); ++e) im.sinks[e].resize(im.elements[e].properties.size());
    return true;
}

// Must be called after parse_header and before read. The returned buffer is empty until read fills
// it with tightly packed records, one value per key in the order of propertyKeys. If two elements
// share a name, the first one is used.
std::shared_ptr<PlyData> PlyFile::request_properties_from_element(const std::string& elementKey,
                                                                  const std::vector<std::string>& propertyKeys,
                                                                  uint32_t listSizeHint)
{
    Impl& im(*pImpl);
    if (im.elements.empty()) throw plyError("the header has no elements");
    size_t e(0);
    while (e < im.elements.size() && im.elements[e].name != elementKey) ++e;
    if (e == im.elements.size()) throw plyError("element " + elementKey + " not found");
    if (propertyKeys.empty()) throw plyError("no property of element " + elementKey + " requested");
    const PlyElement& el(im.elements[e]);

    // Indices are collected and checked completely before a sink is changed, so an exception for
    // an unknown or repeated key leaves earlier requests as they were.
    std::vector<size_t> vIdx;
    for (const std::string& key : propertyKeys) {
        size_t p(0);
        while (p < el.properties.size() && el.properties[p].name != key) ++p;
        if (p == el.properties.size()) throw plyError("property " + key + " not found in element " + elementKey);
        // A property has a single sink and so can feed only one buffer. The search in vIdx catches
        // a key repeated within this same call, whose sink is not set yet.
        if (im.sinks[e][p].pData != nullptr || std::find(vIdx.begin(), vIdx.end(), p) != vIdx.end())
            throw plyError("property " + key + " of element " + elementKey + " requested twice");
        // Plain values are placed by record and slot, while list items are appended one after
        // another; the two layouts cannot share a buffer.
        if (el.properties[p].isList && propertyKeys.size() != 1)
            throw plyError("list property " + key + " must be requested alone");
        vIdx.push_back(p);
    }

    std::shared_ptr<PlyData> pData(std::make_shared<PlyData>());
    pData->isList = el.properties[vIdx[0]].isList;
    pData->t = el.properties[vIdx[0]].propertyType;
    // A buffer has one type for all its values. If the declared types differ, everything becomes
    // double: x and y as float with z as double give a record of 3 * 8 = 24 bytes, while three
    // floats stay at 12. Callers must look at t before interpreting the buffer.
    for (size_t p : vIdx)
        if (el.properties[p].propertyType != pData->t) pData->t = Type::FLOAT64;
    // Lists have no fixed record size, so it stays 0 and their data is appended.
    const size_t record(pData->isList ? 0 : vIdx.size() * typeSize(pData->t));
    for (size_t k = 0; k < vIdx.size(); ++k) {
        Sink& s(im.sinks[e][vIdx[k]]);
        s.pData = pData.get();
        s.slot = k;
        s.record = record;
        s.hint = listSizeHint;
    }
    im.requests.push_back(pData);
    return pData;
}

// Reserves the requested buffers up front only where the count has been shown to fit the file:
// a count that is not checked grows the buffers as data actually arrives.
void PlyFile::Impl::reserveRequests(const PlyElement& el, size_t e, int64_t remaining)
{
    // A negative value stands for a stream whose remaining size is not known; read has then not
    // checked the counts against it.
    if (remaining < 0) return;
    for (size_t p = 0; p < el.properties.size(); ++p) {
        const Sink& s(sinks[e][p]);
        // Properties of one request share a buffer, so only the one with slot 0 reserves it.
        if (s.pData == nullptr || s.slot != 0) continue;
        uint64_t bytes(0);
        if (!s.pData->isList) {
            if (mulFits(el.size, s.record, bytes)) s.pData->buffer.reserve(static_cast<size_t>(bytes));
        } else if (s.hint > 0) {
            const uint64_t itemBytes(typeSize(s.pData->t) * s.hint);
            // read counts only the length field of a list, not its items, so the item bytes need
            // this separate comparison. If it fails nothing is reserved and the buffer simply
            // grows while reading.
            if (mulFits(el.size, itemBytes, bytes) && bytes <= static_cast<uint64_t>(remaining))
                s.pData->buffer.reserve(static_cast<size_t>(bytes));
        }
    }
}

// Needs the stream where parse_header left it. The announced counts are compared with the bytes
// left first, so that an absurd count fails before memory is reserved for it. The counts in the
// results are set only after the complete body has been read.
void PlyFile::read(std::istream& is)
{
    Impl& im(*pImpl);
    if (im.format == Format::NONE) throw plyError("read() before parse_header()");
    const int64_t remaining(remainingBytes(is));
    const bool bAscii(im.format == Format::ASCII);
    if (remaining >= 0) {
        // An ASCII value takes at least a character and a separator; the last one may lack the
        // separator.
        uint64_t need(0);
        for (const PlyElement& el : im.elements) {
            uint64_t minBytes(0);
            // A list may be empty, so only its length is certain to take space. A face with a
            // uchar-counted list needs at least 1 byte in binary and 2 in ASCII.
            for (const PlyProperty& prop : el.properties)
                minBytes += bAscii ? 2 : typeSize(prop.isList ? prop.listType : prop.propertyType);
            uint64_t bytes(0);
            // Both the product and the running sum are checked for overflow before they are
            // compared. ASCII example: three vertices of x, y, z need 3 * 6 = 18, and "0 0 0" on
            // three lines without a final line end has 17 bytes, which passes because of the extra
            // 1.
            if (!mulFits(el.size, minBytes, bytes) || bytes > std::numeric_limits<uint64_t>::max() - need ||
                need + bytes > static_cast<uint64_t>(remaining) + (bAscii ? 1 : 0))
                throw plyError("element " + el.name + " announces " + std::to_string(el.size) +
                               " entries, more than the " + std::to_string(remaining) +
                               " bytes of the body can hold");
            need += bytes;
        }
    }
    for (size_t e = 0; e < im.elements.size(); ++e) im.reserveRequests(im.elements[e], e, remaining);
    if (bAscii)
        im.readAscii(is);
    else
        im.readBinary(is);
    for (size_t e = 0; e < im.elements.size(); ++e)
        for (const Sink& s : im.sinks[e])
            if (s.pData) s.pData->count = static_cast<size_t>(im.elements[e].size);
}

namespace
{

// numRead is the number of complete entries before the end; a partly present one is not counted.
std::runtime_error truncated(const PlyElement& el, uint64_t numRead)
{
    return plyError("the body ends early: element " + el.name + " holds " + std::to_string(numRead) + " of the " +
                    std::to_string(el.size) + " entries announced");
}

} // namespace

// Takes one of three routes per element: skip it as a whole, convert fixed-size records in blocks,
// or go value by value where a list makes the record size vary. Elements must be consumed in file
// order and in full, since nothing else marks where the next one starts.
void PlyFile::Impl::readBinary(std::istream& is)
{
    ByteReader br(is);
    // Swapping is needed exactly when file and host differ: a little-endian file on a
    // little-endian host compares false with false and is copied as is.
    const bool bSwap((format == Format::BINARY_BE) != hostIsBigEndian());
    for (size_t e = 0; e < elements.size(); ++e) {
        const PlyElement& el(elements[e]);
        const std::vector<Sink>& vSink(sinks[e]);
        bool bAnySink(false), bAnyList(false);
        uint64_t stride(0);
        for (size_t p = 0; p < el.properties.size(); ++p) {
            bAnySink |= vSink[p].pData != nullptr;
            bAnyList |= el.properties[p].isList;
            stride += typeSize(el.properties[p].propertyType);
        }
        // Without lists the element's size is known from the header, so an unrequested one is
        // passed over in a single step.
        if (!bAnyList && !bAnySink) {
            uint64_t bytes(0);
            if (!mulFits(el.size, stride, bytes) || !br.skip(bytes))
                throw truncated(el, stride ? (br.avail() / stride) : 0);
            continue;
        }
        if (!bAnyList) {
            // Fixed-size records: whole blocks of them are converted from the buffer at once.
            if (stride > br.capacity())
                throw plyError("element " + el.name + " has records of " + std::to_string(stride) +
                               " bytes, more than the " + std::to_string(br.capacity()) + " supported");
            std::vector<size_t> vOffset(el.properties.size());
            size_t off(0);
            for (size_t p = 0; p < el.properties.size(); ++p) {
                vOffset[p] = off;
                off += typeSize(el.properties[p].propertyType);
            }
            // Only whole records go into a block: at a stride of 15 bytes, a capacity of 65536
            // would give 4369 records. The stride is not 0 here, because a requested property
            // implies at least one valid type, and the check above keeps it within the capacity.
            const uint64_t perBlock(std::max<uint64_t>(1, br.capacity() / stride));
            for (uint64_t done = 0; done < el.size;) {
                const size_t n(static_cast<size_t>(std::min<uint64_t>(perBlock, el.size - done)));
                const size_t bytes(n * stride);
                // The complete block must be in the buffer before the output grows and before a
                // pointer into the buffer is taken.
                if (br.ensure(bytes) < bytes) throw truncated(el, done + br.avail() / stride);
                for (size_t p = 0; p < el.properties.size(); ++p) {
                    const Sink& s(vSink[p]);
                    // Grows only for data that has arrived. It runs for all sinks before the next
                    // loop takes pointers, because resizing can move the buffer.
                    if (s.pData && s.slot == 0) s.pData->buffer.resize((done + n) * s.record);
                }
                const uint8_t* pSrc(reinterpret_cast<const uint8_t*>(br.cur()));
                // Works property by property through the block, stepping the source by the file's
                // stride and the target by the request's record. For z with slot 2 in a record of
                // three floats, the value of entry 2 lands at 2 * 12 + 2 * 4 = byte 32.
                for (size_t p = 0; p < el.properties.size(); ++p) {
                    const Sink& s(vSink[p]);
                    if (!s.pData) continue;
                    const Type srcT(el.properties[p].propertyType);
                    const size_t dstSize(typeSize(s.pData->t));
                    uint8_t* pDst(s.pData->buffer.data() + done * s.record + s.slot * dstSize);
                    const uint8_t* pIn(pSrc + vOffset[p]);
                    // Same type and same byte order need no conversion, so the values are copied
                    // without a call to storeBinary for each.
                    if (!bSwap && srcT == s.pData->t) {
                        for (size_t i = 0; i < n; ++i, pDst += s.record, pIn += stride) std::memcpy(pDst, pIn, dstSize);
                    } else {
                        for (size_t i = 0; i < n; ++i, pDst += s.record, pIn += stride)
                            storeBinary(pDst, s.pData->t, pIn, srcT, bSwap);
                    }
                }
                br.advance(bytes);
                done += n;
            }
            continue;
        }
        // Records with lists: one value at a time.
        for (uint64_t i = 0; i < el.size; ++i) {
            for (size_t p = 0; p < el.properties.size(); ++p) {
                const PlyProperty& prop(el.properties[p]);
                const Sink& s(vSink[p]);
                if (!prop.isList) {
                    const size_t size(typeSize(prop.propertyType));
                    if (br.ensure(size) < size) throw truncated(el, i);
                    if (s.pData) {
                        std::vector<uint8_t>& buf(s.pData->buffer);
                        const size_t need(static_cast<size_t>(i + 1) * s.record);
                        // The first requested property of the record in file order makes room for
                        // the whole record, whatever its slot is; the others then find the buffer
                        // large enough.
                        if (buf.size() < need) buf.resize(need);
                        storeBinary(buf.data() + static_cast<size_t>(i) * s.record + s.slot * typeSize(s.pData->t),
                                    s.pData->t, reinterpret_cast<const uint8_t*>(br.cur()), prop.propertyType, bSwap);
                    }
                    br.advance(size);
                    continue;
                }
                // The length is decoded even for an unrequested list, since it alone tells how
                // many bytes to pass over.
                const size_t countSize(typeSize(prop.listType));
                if (br.ensure(countSize) < countSize) throw truncated(el, i);
                uint8_t tmp[8];
                copyValue(tmp, reinterpret_cast<const uint8_t*>(br.cur()), countSize, bSwap);
                br.advance(countSize);
                // Exact, as length types have at most 32 bits. Only signed types can give a
                // negative value, which has to be caught before the conversion to an unsigned
                // length.
                const double dLen(toDouble(tmp, prop.listType));
                if (dLen < 0)
                    throw plyError("element " + el.name + " entry " + std::to_string(i) + ": negative list length");
                const uint64_t len(static_cast<uint64_t>(dLen));
                const size_t itemSize(typeSize(prop.propertyType));
                if (!s.pData) {
                    if (!br.skip(len * itemSize)) throw truncated(el, i);
                    continue;
                }
                // With a hint the lists must all have that length, so the items can be used as
                // fixed groups without stored lengths. A hint of 3 for triangles makes a face with
                // four corners an error.
                if (s.hint > 0 && len != s.hint)
                    throw plyError("element " + el.name + " entry " + std::to_string(i) + " has a list of " +
                                   std::to_string(len) + " items, expected " + std::to_string(s.hint));
                // With varying lengths the items still form one flat sequence, and these lengths
                // are the only way to tell where each list begins.
                if (s.hint == 0) s.pData->listLengths.push_back(static_cast<uint32_t>(len));
                std::vector<uint8_t>& buf(s.pData->buffer);
                const size_t dstSize(typeSize(s.pData->t));
                // A list may be longer than the reader's buffer, so it is taken in pieces. The
                // output grows by one piece only after its bytes are present, which keeps a huge
                // false length from allocating memory ahead of the data.
                for (uint64_t left = len; left > 0;) {
                    const size_t k(static_cast<size_t>(std::min<uint64_t>(left, br.capacity() / itemSize)));
                    if (br.ensure(k * itemSize) < k * itemSize) throw truncated(el, i);
                    const size_t at(buf.size());
                    buf.resize(at + k * dstSize);
                    const uint8_t* pIn(reinterpret_cast<const uint8_t*>(br.cur()));
                    for (size_t j = 0; j < k; ++j)
                        storeBinary(buf.data() + at + j * dstSize, s.pData->t, pIn + j * itemSize, prop.propertyType,
                                    bSwap);
                    br.advance(k * itemSize);
                    left -= k;
                }
            }
        }
    }
    if (br.readFailed()) throw plyError("the file could not be read to its end");
}

// Expects one entry per line, with blank lines ignored. Requested values are checked strictly
// against their declared type, and each line must hold exactly the values its element declares.
void PlyFile::Impl::readAscii(std::istream& is)
{
    ByteReader br(is);
    const char* b(nullptr);
    const char* e(nullptr);
    bool bCut(false);
    // A lambda, so that the text is built only when an error is actually reported.
    auto lineText = [&]() { return "line " + std::to_string(numHeaderLines + br.lineNumber()) + ": "; };

    // Parses the token at p as a value of type t; stores it at pDst as dstT (t or FLOAT64)
    // unless pDst is null. bLength marks a list's length; its longer name is built only for a
    // message, since every face line holds a length.
    auto parseValue = [&](const char*& p, Type t, uint8_t* pDst, Type dstT, const std::string& name,
                          bool bLength) -> int64_t {
        auto what = [&]() { return bLength ? name + " (list length)" : name; };
        p = skipBlanks(p, e);
        if (p == e) throw plyError(lineText() + "too few values, " + what() + " is missing");
        const char* q(p);
        double d(0.0);
        int64_t iv(0);
        bool bOk;
        int64_t lo(0), hi(0);
        if (integerRange(t, lo, hi)) {
            // The range test keeps the narrowing casts in storeNumber from changing a value: 300
            // for a uchar is an error and not 44.
            bOk = parseInteger(q, e, iv) && iv >= lo && iv <= hi;
            d = static_cast<double>(iv);
        } else {
            bOk = parseDouble(q, e, d);
            // Rounds to float even when the target is double, so that a property declared float
            // gives the same precision as in a binary file: "0.1" becomes about 0.10000000149.
            if (bOk && t == Type::FLOAT32) d = static_cast<float>(d);
        }
        // The number must reach to the next blank or the line's end; otherwise "12abc" could pass
        // as 12.
        if (!bOk || (q != e && !isBlank(*q)))
            throw plyError(lineText() + "\"" + std::string(p, skipToken(p, e)) + "\" is not a valid " + typeName(t) +
                           " for " + what());
        // p is the caller's position, and moving it past the token makes the next call read the
        // next value.
        p = q;
        if (pDst) storeNumber(pDst, dstT, d, iv);
        return iv;
    };

    for (size_t ie = 0; ie < elements.size(); ++ie) {
        const PlyElement& el(elements[ie]);
        const std::vector<Sink>& vSink(sinks[ie]);
        // An element without properties has no values to read, so no lines are consumed for it,
        // whatever its count.
        if (el.properties.empty()) continue;
        for (uint64_t i = 0; i < el.size;) {
            if (!br.nextLine(b, e, bCut)) throw truncated(el, i);
            if (bCut) throw plyError(lineText() + "the line is too long");
            const char* p(skipBlanks(b, e));
            // A blank line is not an entry, so i stays as it is; it advances only after a complete
            // entry.
            if (p == e) continue;
            for (size_t ip = 0; ip < el.properties.size(); ++ip) {
                const PlyProperty& prop(el.properties[ip]);
                const Sink& s(vSink[ip]);
                if (!prop.isList) {
                    uint8_t* pDst(nullptr);
                    if (s.pData) {
                        std::vector<uint8_t>& buf(s.pData->buffer);
                        const size_t need(static_cast<size_t>(i + 1) * s.record);
                        if (buf.size() < need) buf.resize(need);
                        // Taken after the resize, which may have moved the buffer, and used before
                        // it can grow again.
                        pDst = buf.data() + static_cast<size_t>(i) * s.record + s.slot * typeSize(s.pData->t);
                    }
                    if (pDst) {
                        parseValue(p, prop.propertyType, pDst, s.pData->t, prop.name, false);
                    } else {
                        // An unrequested value must be present but is not parsed, so its text may
                        // be anything without a blank in it.
                        p = skipBlanks(p, e);
                        if (p == e) throw plyError(lineText() + "too few values, " + prop.name + " is missing");
                        p = skipToken(p, e);
                    }
                    continue;
                }
                const int64_t len(parseValue(p, prop.listType, nullptr, prop.listType, prop.name, true));
                if (len < 0) throw plyError(lineText() + "negative list length for " + prop.name);
                if (!s.pData) {
                    // The loop ends at the first missing item, so an excessive length costs no
                    // more steps than the line has tokens.
                    for (int64_t j = 0; j < len; ++j) {
                        p = skipBlanks(p, e);
                        if (p == e) throw plyError(lineText() + "too few values, " + prop.name + " is missing");
                        p = skipToken(p, e);
                    }
                    continue;
                }
                if (s.hint > 0 && static_cast<uint64_t>(len) != s.hint)
                    throw plyError(lineText() + "a list of " + std::to_string(len) + " items for " + prop.name +
                                   ", expected " + std::to_string(s.hint));
                if (s.hint == 0) s.pData->listLengths.push_back(static_cast<uint32_t>(len));
                std::vector<uint8_t>& buf(s.pData->buffer);
                const size_t dstSize(typeSize(s.pData->t));
                for (int64_t j = 0; j < len; ++j) {
                    // Parsed before the buffer grows, so that a forged length cannot outrun the line.
                    uint8_t tmp[8];
                    parseValue(p, prop.propertyType, tmp, s.pData->t, prop.name, false);
                    buf.insert(buf.end(), tmp, tmp + dstSize);
                }
            }
            // Leftover values mean that the line does not match the header; going on would hide
            // the mismatch.
            if (skipBlanks(p, e) != e) throw plyError(lineText() + "more values than element " + el.name + " declares");
            ++i;
        }
    }
    if (br.readFailed()) throw plyError("the file could not be read to its end");
}

// Records an array for write without copying it. It must hold count entries, tightly packed, of
// one value per key, or of listCount items for a list. Repeated calls for the same element add
// properties to it, and elements are written in the order of their first call.
void PlyFile::add_properties_to_element(const std::string& elementKey, const std::vector<std::string>& propertyKeys,
                                        Type type, size_t count, const uint8_t* data, Type listType, size_t listCount)
{
    Impl& im(*pImpl);
    if (type == Type::INVALID || propertyKeys.empty()) throw plyError("no valid property for element " + elementKey);
    if (listType != Type::INVALID && (propertyKeys.size() != 1 || !isIntegerType(listType)))
        throw plyError("a list property of element " + elementKey + " is added alone, with an integer length type");
    // A null pointer is accepted for an empty element, which then appears in the header with a
    // count of 0.
    if (count > 0 && data == nullptr) throw plyError("no data for element " + elementKey);
    auto it(std::find_if(im.writeElements.begin(), im.writeElements.end(),
                         [&](const WriteElement& we) { return we.name == elementKey; }));
    if (it == im.writeElements.end()) {
        im.writeElements.push_back(WriteElement{elementKey, count, {}});
        // push_back may have moved the elements, so the iterator is taken anew.
        it = im.writeElements.end() - 1;
    } else if (it->count != count) {
        throw plyError("element " + elementKey + " has " + std::to_string(it->count) + " entries, not " +
                       std::to_string(count));
    }
    it->groups.push_back(WriteGroup{propertyKeys, type, data, listType, listCount});
}

namespace
{

// Writes the value of type t at p as ASCII text and a space; floating-point values with
// floatDigits significant digits.
void putText(ByteWriter& out, const uint8_t* p, Type t, int floatDigits)
{
    switch (t) {
        case Type::INT8: out.putInteger(loadAs<int8_t>(p)); break;
        case Type::UINT8: out.putInteger(loadAs<uint8_t>(p)); break;
        case Type::INT16: out.putInteger(loadAs<int16_t>(p)); break;
        case Type::UINT16: out.putInteger(loadAs<uint16_t>(p)); break;
        case Type::INT32: out.putInteger(loadAs<int32_t>(p)); break;
        case Type::UINT32: out.putInteger(loadAs<uint32_t>(p)); break;
        case Type::FLOAT32: out.putNumber(static_cast<double>(loadAs<float>(p)), floatDigits); break;
        case Type::FLOAT64: out.putNumber(loadAs<double>(p), floatDigits); break;
        case Type::INVALID: break;
    }
    out.put(' ');
}

// The length is first formed in its own type in host byte order, then copied for binary or printed
// for ASCII. The 6 digits have no effect, because add_properties_to_element admits only integer
// length types.
void putListLength(ByteWriter& out, Type t, size_t n, bool bBinary, bool bSwap)
{
    uint8_t tmp[8];
    storeNumber(tmp, t, static_cast<double>(n), static_cast<int64_t>(n));
    if (bBinary) {
        uint8_t sw[8];
        copyValue(sw, tmp, typeSize(t), bSwap);
        out.put(sw, typeSize(t));
    } else {
        putText(out, tmp, t, 6);
    }
}

} // namespace

// Writes the header and then the body by walking the same elements and groups in the same order,
// which is what makes the two agree. The arrays handed in earlier are read only here. ASCII output
// uses floatDigits for both float and double; binary ignores it.
void PlyFile::write(std::ostream& os, bool isBinary, int floatDigits)
{
    Impl& im(*pImpl);
    // Binary output is little-endian on each host, so only a big-endian one has to swap.
    const bool bSwap(hostIsBigEndian());
    ByteWriter out(os);
    out.put(std::string("ply\nformat ") + (isBinary ? "binary_little_endian" : "ascii") + " 1.0\n");
    for (const WriteElement& we : im.writeElements) {
        out.put("element " + we.name + " " + std::to_string(we.count) + "\n");
        for (const WriteGroup& g : we.groups)
            for (const std::string& name : g.names)
                out.put(g.listType != Type::INVALID
                            ? std::string("property list ") + typeName(g.listType) + " " + typeName(g.type) + " " + name + "\n"
                            : std::string("property ") + typeName(g.type) + " " + name + "\n");
    }
    out.put(std::string("end_header\n"));
    for (const WriteElement& we : im.writeElements) {
        for (size_t i = 0; i < we.count; ++i) {
            for (const WriteGroup& g : we.groups) {
                const size_t size(typeSize(g.type));
                const bool bList(g.listType != Type::INVALID);
                const size_t n(bList ? g.listCount : g.names.size());
                if (bList) putListLength(out, g.listType, n, isBinary, bSwap);
                // Entries are packed without gaps: for three doubles, entry 2 starts at 2 * 3 * 8
                // = byte 48. Lists follow the same rule with listCount items per entry.
                const uint8_t* p(g.data + i * n * size);
                for (size_t k = 0; k < n; ++k, p += size) {
                    if (!isBinary) {
                        putText(out, p, g.type, floatDigits);
                    } else if (!bSwap) {
                        out.put(p, size);
                    } else {
                        uint8_t tmp[8];
                        copyValue(tmp, p, size, true);
                        out.put(tmp, size);
                    }
                }
            }
            // Ends the entry's line, as the ASCII reader expects one entry per line; binary
            // records follow each other without a separator.
            if (!isBinary) out.put('\n');
        }
    }
    // The order matters: the writer's buffered bytes go to the stream first, then the stream
    // passes them on. Only after that does its state show a failure such as a full disk.
    out.flush();
    os.flush();
    if (!os) throw plyError("writing failed");
}

} // namespace PLY
} // namespace VELTH_QORVEL
