#ifndef OSTREL_SYS_TEMPORARYFILE_H
#define OSTREL_SYS_TEMPORARYFILE_H

#include <cstdio>
#include <string>

namespace ostrel {

// The temporary file of a whole-file write: target + ".tmp", created anew in the target's
// folder, moved onto the target once it is complete, and removed otherwise. The one under way is
// known to the fatal-signal handler, which removes it, so that a stopped run leaves every file
// whole or absent.
class TemporaryFile {
public:
    // Creates the file for writing. A stale file, link or empty folder of its name is removed
    // first, and the file is opened exclusively: nothing already there (a link that points
    // elsewhere) is ever written through. When it cannot be created, TakeStream gives null and
    // Error the system's error number.
    explicit TemporaryFile(const std::string& target);
    // Removes the file unless it was moved into place.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The open stream, which the caller now closes; null when the file could not be created.
    std::FILE* TakeStream();
    int Error() const { return error; }
    // Renames the closed file onto the target, replacing what stands there (a file, a link, a
    // named pipe); 0, or the system's error number of the failure.
    int MoveIntoPlace();

    // Removes the file of the write under way, if any. Async-signal-safe.
    static void RemovePending();

private:
    std::string target;
    std::string path;
    std::FILE* stream = nullptr;
    int error = 0;
    bool created = false;
};

}  // namespace ostrel

#endif
