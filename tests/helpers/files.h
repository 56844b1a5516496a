// Scratch folders and whole-file reads and writes for the tests of file formats.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace qorvel_test
{

// A fresh, empty folder for the running test. ctest runs test cases of every executable in
// parallel: the area (one per test file) keeps equally named cases of different files apart.
inline std::filesystem::path makeTestDir(const std::string& area)
{
    const ::testing::TestInfo* pInfo(::testing::UnitTest::GetInstance()->current_test_info());
    std::string name(std::string(pInfo->test_suite_name()) + "_" + pInfo->name());
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const std::filesystem::path dir(std::filesystem::path(QORVEL_TEST_DIR) / area / name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A fresh folder under the system's temporary folder, for tests that change the working folder
// or run the program.
inline std::filesystem::path makeTempDir(const std::string& prefix)
{
    std::random_device rd;
    for (;;) {
        const std::filesystem::path dir(std::filesystem::temp_directory_path() / (prefix + std::to_string(rd())));
        if (std::filesystem::create_directory(dir)) return dir;
    }
}

// The closed unit cube as an ASCII STL soup of 12 outward-facing triangles.
inline void writeCubeStl(const std::filesystem::path& path)
{
    static const int quads[6][4][3] = {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                                       {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
                                       {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}};
    std::ofstream out(path);
    out << "solid cube\n";
    for (const auto& q : quads) {
        const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& t : order) {
            out << "facet normal 0 0 0\n outer loop\n";
            for (int k : t) out << "  vertex " << q[k][0] << " " << q[k][1] << " " << q[k][2] << "\n";
            out << " endloop\nendfacet\n";
        }
    }
    out << "endsolid cube\n";
}

// Makes dir the working folder for the scope, for code that writes its fallback files there;
// the old one comes back also when a failed assertion leaves the scope early.
class WorkingDir
{
public:
    explicit WorkingDir(const std::filesystem::path& dir) : old(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir()
    {
        std::filesystem::current_path(old);
    }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    std::filesystem::path old;
};

// Appends the bytes of v as a binary file holds them: little-endian, which the host is like every
// platform the library is built for, or big-endian.
template <typename T> void putBytes(std::string& bytes, T v, bool bBigEndian = false)
{
    char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    if (bBigEndian) std::reverse(raw, raw + sizeof(T));
    bytes.append(raw, sizeof(T));
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream os(path, std::ios::binary);
    os << bytes;
}

// A file the library wrote in text mode, read in text mode: Windows line ends come back as '\n'.
inline std::string readTextFile(const std::filesystem::path& path)
{
    std::ifstream is(path);
    std::ostringstream oss;
    oss << is.rdbuf();
    return oss.str();
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream is(path, std::ios::binary);
    std::ostringstream oss;
    oss << is.rdbuf();
    return oss.str();
}

} // namespace qorvel_test
