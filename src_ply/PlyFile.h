// PlyFile: reading and writing the Stanford polygon file format (PLY).
//
// The reader parses the header, lets the caller request properties by element and name, and
// then reads ASCII, binary little-endian and binary big-endian bodies in one pass, keeping only
// the requested values and skipping everything else. The writer takes packed arrays per element
// and writes ASCII or binary little-endian files. Malformed input throws std::runtime_error with
// a message that names the header line, body line or element concerned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace VELTH_QORVEL
{
namespace PLY
{

enum class Type : uint8_t { INVALID, INT8, UINT8, INT16, UINT16, INT32, UINT32, FLOAT32, FLOAT64 };

size_t typeSize(Type t);
// The classic name of a type ("uchar", "float", ...), as the writer puts it in headers.
const char* typeName(Type t);
bool isIntegerType(Type t);

struct PlyProperty
{
    std::string name;
    Type propertyType = Type::INVALID;  // for a list: the type of its items
    bool isList = false;
    Type listType = Type::INVALID;      // for a list: the type of its length
};

struct PlyElement
{
    std::string name;
    uint64_t size = 0;
    std::vector<PlyProperty> properties;
};

// The values of one request, packed per element instance in the order of the requested names.
// Requested scalars of one type keep it; a request mixing types gets every value as FLOAT64.
// A list's items follow each other without their lengths: every list has the size hint's length
// when one was given, otherwise listLengths holds each instance's length.
struct PlyData
{
    Type t = Type::INVALID;
    size_t count = 0;
    bool isList = false;
    std::vector<uint8_t> buffer;
    std::vector<uint32_t> listLengths;
};

class PlyFile
{
public:
    PlyFile();
    ~PlyFile();
    PlyFile(const PlyFile&) = delete;
    PlyFile& operator=(const PlyFile&) = delete;

    // Reads the header and leaves the stream at the first byte of the body.
    bool parse_header(std::istream& is);
    const std::vector<PlyElement>& get_elements() const;
    const std::vector<std::string>& get_comments() const;
    bool is_binary_file() const;

    // Asks for properties of one element; the returned data is filled by read(). A missing
    // element or property throws. A list property is requested alone; a nonzero listSizeHint
    // makes read() reject lists of any other length.
    std::shared_ptr<PlyData> request_properties_from_element(const std::string& elementKey,
                                                             const std::vector<std::string>& propertyKeys,
                                                             uint32_t listSizeHint = 0);

    // Reads the body from the stream that parse_header() read. Counts are checked against the
    // bytes left in the stream where it can tell, so a forged count fails before anything is
    // allocated for it.
    void read(std::istream& is);

    // Adds properties of type `type` to an element for writing, creating the element with count
    // instances on first use. data holds count records of one value per name, or, with listType
    // set, count lists of listCount items for a single name. The data is not copied: it must
    // stay alive until write().
    void add_properties_to_element(const std::string& elementKey, const std::vector<std::string>& propertyKeys,
                                   Type type, size_t count, const uint8_t* data, Type listType = Type::INVALID,
                                   size_t listCount = 0);

    // Writes the header and the elements added; binary is little-endian. ASCII files give
    // floating-point values floatDigits significant digits.
    void write(std::ostream& os, bool isBinary, int floatDigits = 6);

private:
    struct Impl;
    std::unique_ptr<Impl> pImpl;
};

} // namespace PLY
} // namespace VELTH_QORVEL
