// OutputFile: every file the library writes goes through it. The bytes go to a temporary file
// beside the target, which takes the target's name only once it is complete, flushed and closed:
// a full disk or a lost device never leaves a partial file, nor costs the file that was there.
//
// A name that leads to something other than a regular file (a device, a pipe) is written in
// place, since there is nothing to replace; a symbolic link is followed, so that the file it
// points at is replaced and the link stays.
#pragma once

#include <fstream>
#include <ostream>
#include <string>

namespace VELTH_QORVEL
{

class OutputFile
{
public:
    OutputFile() = default;
    // Removes the temporary file unless commit() put it in place.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file for path, in binary or text mode. False, with the reason, when
    // it cannot be created or path names a folder; path itself is not touched.
    bool open(const std::string& path, bool bBinary);
    bool isOpen() const { return buf.is_open(); }
    std::ostream& stream() { return os; }

    // Flushes, closes and syncs the file, then moves it over the target. False, with the reason,
    // when any step failed: the temporary file is gone then and the target as it was.
    bool commit();
    // Drops what was written; the target stays as it was. A write that failed on the way has
    // left its reason.
    void abandon();

    // ": " and the system's text for the last failure, or nothing when it gave none.
    const std::string& reason() const { return failure; }

private:
    // Keeps the system's reason for the first failed write: by the time the writer looks at its
    // stream, other calls may have changed errno.
    class ReasonBuf : public std::filebuf
    {
    public:
        bool hasFailed() const { return bFailed; }
        int firstError() const { return error; }
        void forget()
        {
            bFailed = false;
            error = 0;
        }

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char_type* s, std::streamsize n) override;
        int sync() override;

    private:
        void note();
        bool bFailed = false;
        int error = 0;
    };

    bool fail(const std::string& text);

    ReasonBuf buf;
    std::ostream os{&buf};
    std::string target;
    // Empty when the target is written in place.
    std::string temporary;
    std::string failure;
};

// Whether a file can be written at path, found by creating the temporary file the writers would
// create (and removing it again); a pipe or device passes untouched. False with a reason a user
// can act on: the folder is missing, the name is a folder, or the folder takes no new file.
bool checkWritable(const std::string& path, std::string& reason);

} // namespace VELTH_QORVEL
