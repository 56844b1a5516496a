#include "OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace VELTH_QORVEL
{

namespace
{

namespace fs = std::filesystem;

// Tells apart the temporary files of several writers in one process; the process id tells apart
// those of several processes.
std::atomic<unsigned> temporaryCounter(0);

std::string errnoText(int e)
{
    return e != 0 ? std::string(": ") + std::strerror(e) : std::string();
}

#if defined(_WIN32)

std::string lastErrorText()
{
    const DWORD e(GetLastError());
    char* pText(nullptr);
    const DWORD n(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, e, 0, reinterpret_cast<char*>(&pText), 0, nullptr));
    std::string text(n > 0 ? std::string(pText, n) : "system error " + std::to_string(e));
    LocalFree(pText);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return ": " + text;
}

unsigned long processId()
{
    return GetCurrentProcessId();
}

// Through the C library, like the streams, so that a failure reads as theirs do. The narrow names
// are those the streams open, in the same code page.
bool createNew(const std::string& name, std::string& why, bool& bExists)
{
    const int fd(_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
    if (fd < 0) {
        bExists = errno == EEXIST;
        why = errnoText(errno);
        return false;
    }
    _close(fd);
    return true;
}

// The written bytes reach the disk before the name is switched, or a crash right after the
// move could leave the target empty.
bool syncToDisk(const std::string& name, std::string& why)
{
    const HANDLE h(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool bOk(h != INVALID_HANDLE_VALUE && FlushFileBuffers(h));
    if (!bOk) why = lastErrorText();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return bOk;
}

// std::rename does not replace an existing file on Windows.
bool replaceWith(const std::string& from, const std::string& to, std::string& why)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    why = lastErrorText();
    return false;
}

std::string followLinks(const std::string& path)
{
    return path;
}

void keepPermissions(const std::string&, const std::string&)
{
}

#else

unsigned long processId()
{
    return static_cast<unsigned long>(getpid());
}

// Created with the permissions of any new file (the umask applies), not the private ones of
// mkstemp: the file keeps them once it has the target's name.
bool createNew(const std::string& name, std::string& why, bool& bExists)
{
    const int fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd < 0) {
        bExists = errno == EEXIST;
        why = errnoText(errno);
        return false;
    }
    ::close(fd);
    return true;
}

// Without it a crash right after the rename can leave the target empty on some file systems;
// and some report a full disk only here.
bool syncToDisk(const std::string& name, std::string& why)
{
    const int fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd < 0 || ::fsync(fd) != 0) {
        why = errnoText(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

bool replaceWith(const std::string& from, const std::string& to, std::string& why)
{
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    why = errnoText(errno);
    return false;
}

// Renaming over a link would replace the link by a file and leave the file it names as it was.
std::string followLinks(const std::string& path)
{
    std::error_code ec;
    fs::path p(path);
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hop) {
        const fs::path to(fs::read_symlink(p, ec));
        if (ec) break;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p.string();
}

// A file the user made readable to others (or kept private) stays so when it is replaced.
void keepPermissions(const std::string& from, const std::string& to)
{
    struct stat st;
    if (::stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(to.c_str(), st.st_mode & 07777);
}

#endif

} // namespace

OutputFile::ReasonBuf::int_type OutputFile::ReasonBuf::overflow(int_type c)
{
    errno = 0;
    const int_type r(std::filebuf::overflow(c));
    if (traits_type::eq_int_type(r, traits_type::eof())) note();
    return r;
}

std::streamsize OutputFile::ReasonBuf::xsputn(const char_type* s, std::streamsize n)
{
    errno = 0;
    const std::streamsize r(std::filebuf::xsputn(s, n));
    if (r < n) note();
    return r;
}

int OutputFile::ReasonBuf::sync()
{
    errno = 0;
    const int r(std::filebuf::sync());
    if (r != 0) note();
    return r;
}

void OutputFile::ReasonBuf::note()
{
    if (bFailed) return;
    bFailed = true;
    error = errno;
}

OutputFile::~OutputFile()
{
    abandon();
}

bool OutputFile::fail(const std::string& text)
{
    failure = text;
    return false;
}

bool OutputFile::open(const std::string& path, bool bBinary)
{
    abandon();
    failure.clear();
    target = followLinks(path);
    const std::ios::openmode mode(std::ios::out | std::ios::trunc | (bBinary ? std::ios::binary : std::ios::openmode()));
    std::error_code ec;
    const fs::file_status st(fs::status(target, ec));
    if (fs::is_directory(st)) return fail(errnoText(EISDIR));
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        errno = 0;
        return buf.open(target, mode) != nullptr || fail(errnoText(errno));
    }
    // The counter alone makes the names unique in this process; a name left by another process
    // that ended early is skipped.
    std::string why;
    for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
        const std::string name(target + "." + std::to_string(processId()) + "-" +
                               std::to_string(temporaryCounter.fetch_add(1)) + ".tmp");
        bool bExists(false);
        if (createNew(name, why, bExists))
            temporary = name;
        else if (!bExists)
            return fail(why);
    }
    if (temporary.empty()) return fail(why);
    keepPermissions(target, temporary);
    errno = 0;
    if (buf.open(temporary, mode) == nullptr) {
        why = errnoText(errno);
        abandon();
        return fail(why);
    }
    return true;
}

bool OutputFile::commit()
{
    if (!buf.is_open()) return false;
    os.flush();
    errno = 0;
    const bool bClosed(buf.close() != nullptr);
    if (!os || buf.hasFailed() || !bClosed) {
        const std::string why(errnoText(buf.hasFailed() ? buf.firstError() : errno));
        abandon();
        return fail(why);
    }
    if (temporary.empty()) return true;
    std::string why;
    if (!syncToDisk(temporary, why) || !replaceWith(temporary, target, why)) {
        abandon();
        return fail(why);
    }
    temporary.clear();
    return true;
}

void OutputFile::abandon()
{
    if (buf.hasFailed() && failure.empty()) failure = errnoText(buf.firstError());
    buf.close();
    buf.forget();
    os.clear();
    if (!temporary.empty()) std::remove(temporary.c_str());
    temporary.clear();
}

bool checkWritable(const std::string& path, std::string& reason)
{
    const fs::path target(followLinks(path));
    fs::path folder(target.parent_path());
    if (folder.empty()) folder = ".";
    std::error_code ec;
    const fs::file_status folderStatus(fs::status(folder, ec));
    if (!fs::exists(folderStatus)) {
        reason = "the folder " + folder.string() + " does not exist";
        return false;
    }
    if (!fs::is_directory(folderStatus)) {
        reason = folder.string() + " is not a folder";
        return false;
    }
    const fs::file_status targetStatus(fs::status(target, ec));
    if (fs::is_directory(targetStatus)) {
        reason = "the name is a folder";
        return false;
    }
    // A pipe or a device is written in place once the result is ready. Opening it now to try
    // would wait for a pipe's reader, or end the reader's stream before the data.
    if (fs::exists(targetStatus) && !fs::is_regular_file(targetStatus)) return true;
    OutputFile probe;
    if (!probe.open(path, true)) {
        reason = "no file can be created in the folder " + folder.string() + probe.reason();
        return false;
    }
    return true;
}

} // namespace VELTH_QORVEL
