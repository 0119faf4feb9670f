#ifndef VELLOQUIN_TESTS_RUNPROGRAM_H
#define VELLOQUIN_TESTS_RUNPROGRAM_H

#include <functional>
#include <sys/types.h>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
    std::string out;  // everything the program wrote to standard output
    int exit_code;    // -1 when it did not exit normally
};

// A time limit in seconds for a run that should end at once but might hang: far beyond what a
// slow machine needs (a sanitizer build beside busy processes), so that only a hang meets it.
const unsigned HangLimit = 300;

// fork() for a test: in the child, the registration file that the OpenMP runtime of this
// process makes anew for it at the fork is removed, since neither an exec nor _exit removes it,
// and no signal is left ignored or blocked.
pid_t ForkChild();

// Runs the built velloquin with the given arguments in the directory cwd (empty: current). A
// time limit in seconds (0: none) ends a run that takes longer with SIGALRM.
ProgramResult RunVelloquin(const std::vector<std::string>& args, const std::string& cwd = "",
                           unsigned time_limit = 0);

// Runs body in a forked child whose standard output is captured, as a user of the program would
// meet a fatal path of a library operation that no job file reaches yet. The child ends with
// exit code 0 when body returns.
ProgramResult RunInChild(const std::function<void()>& body);

// A fresh empty directory under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes text to the file name inside the directory and returns its full path.
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);

// Replaces the line numbers of location suffixes (" at line 123, ") by " at line N, ".
std::string MaskLineNumbers(const std::string& text);

}  // namespace testing_support

#endif
