#ifndef OSTREL_SYS_TINYFUNS_H
#define OSTREL_SYS_TINYFUNS_H

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

#include "geometry/Vec3D.h"

namespace ostrel {

// printf-style formatting into a string of any length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);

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
// Opens path with the fopen mode ("w" replaces, "a" appends), lets write fill the file and
// closes it; false when the opening, a write or the closing fails. write is not called when
// the file cannot be opened.
bool WriteTextFile(const std::string& path, const char* mode,
                   const std::function<void(std::FILE*)>& write);
// Creates or replaces path with text; false as above.
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace ostrel

#endif
