#ifndef OSTREL_SYS_TINYFUNS_H
#define OSTREL_SYS_TINYFUNS_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <boost/random/lagged_fibonacci.hpp>

#include "geometry/Vec3D.h"

namespace ostrel {

// printf-style formatting into a string of any length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);
// Appends printf-style text of any length to out.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The lagged-Fibonacci engine seeded as boost::random::lagged_fibonacci19937(seed) seeds it, with
// the same numbers, but without putting its 160 KB seeding buffer on the stack.
boost::random::lagged_fibonacci19937 SeededLaggedFibonacci(std::uint32_t seed);
// Uniform deviate in [0, 1) from the program-wide lagged-Fibonacci generator.
double rand01();
// Seeds the C library generator with the clock.
void srand();
// "%llu GB %llu MB %llu KB %llu B".
std::string ByteToHuman(unsigned long long bytes);
// Whether n lies in [2, 200] and has no prime factor other than 2, 3 and 5.
bool IsOnlyMultipleOf235(int n);
void TransformVec3DToXYZ(int n, const Vec3D* points, double* xyz);
void TransformXYZToVec3D(int n, const double* xyz, Vec3D* points);
// Whether every coordinate of the n points is a finite number.
bool AllFinite(int n, const Vec3D* points);
// Creates one directory; true only when it was created now.
bool MakeDirectory(const std::string& path);
// The whole content of a readable file; false for a file that cannot be opened or a directory.
bool ReadTextFile(const std::string& path, std::string& text);
// How a file write ended. opened: the file (for a whole file, its temporary) could be created
// or opened; written: every byte reached it and it was closed (and renamed into place); error:
// the system's error number of the failure.
struct FileWrite {
    bool opened = false;
    bool written = false;
    int error = 0;
    explicit operator bool() const { return written; }
};

// Writes a file with the fopen mode "w" or "a", letting write fill it.
// "w" creates or replaces path whole: the text goes to a TemporaryFile in the same folder, which
// replaces path after a successful write and close (a link or a named pipe at path included);
// a failed write removes it, and path keeps what it held. A character device (/dev/null,
// /dev/full) and a link to a pipe (/dev/stdout into a pipe) are written as they are; a pipe
// that no one reads fails at once.
// "a" appends everything write produces with one write call; a failed append leaves the file
// as it was. A link at path is replaced by a new file, never followed; where nothing stands,
// the file is created exclusively; a device or named pipe is written as it is. write is not
// called when the file cannot be opened.
FileWrite WriteTextFile(const std::string& path, const char* mode,
                        const std::function<void(std::FILE*)>& write);
// Creates or replaces path with text, as above.
FileWrite WriteTextFile(const std::string& path, const std::string& text);

}  // namespace ostrel

#endif
