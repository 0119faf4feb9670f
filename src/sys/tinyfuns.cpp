#include "sys/tinyfuns.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <boost/random/lagged_fibonacci.hpp>
#include <boost/random/uniform_01.hpp>

#include "sys/Platform.h"

namespace ostrel {

namespace {

boost::random::lagged_fibonacci19937 rng(static_cast<std::uint32_t>(std::time(nullptr)));
boost::random::uniform_01<boost::random::lagged_fibonacci19937&> u01(rng);

}  // namespace

std::string FormatTextV(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) return std::string();
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<std::size_t>(needed));
    return text;
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    return text;
}

double rand01()
{
    double value;
    do {
        value = u01();
    } while (value >= 1.0);
    return value;
}

void srand()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

std::string ByteToHuman(unsigned long long bytes)
{
    return FormatText("%llu GB %llu MB %llu KB %llu B", bytes >> 30, (bytes >> 20) % 1024,
                      (bytes >> 10) % 1024, bytes % 1024);
}

bool IsOnlyMultipleOf235(int n)
{
    static const int primes[43] = {7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,
                                   47,  53,  59,  61,  67,  71,  73,  79,  83,  89,  97,
                                   101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151,
                                   157, 163, 167, 173, 179, 181, 191, 193, 197, 199};
    if (n < 2 || n > 200) return false;
    if (n <= 6) return true;
    for (int p : primes) {
        if (p > n) break;
        if (n % p == 0) return false;
    }
    return true;
}

void TransformVec3DToXYZ(int n, const Vec3D* points, double* xyz)
{
    for (int i = 0; i < n; ++i) {
        xyz[3 * i] = points[i].x;
        xyz[3 * i + 1] = points[i].y;
        xyz[3 * i + 2] = points[i].z;
    }
}

void TransformXYZToVec3D(int n, const double* xyz, Vec3D* points)
{
    for (int i = 0; i < n; ++i) points[i] = Vec3D(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
}

bool AllFinite(int n, const Vec3D* points)
{
    for (int i = 0; i < n; ++i)
        if (!IsFinite(points[i]))
            return false;
    return true;
}

bool MakeDirectory(const std::string& path)
{
    return Platform::CreateDirectory(path);
}

bool ReadTextFile(const std::string& path, std::string& text)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return false;
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in.is_open()) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

bool WriteTextFile(const std::string& path, const char* mode,
                   const std::function<void(std::FILE*)>& write)
{
    // The file is closed also when write throws.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), mode),
                                                        std::fclose);
    if (!out) return false;
    write(out.get());
    const bool written = std::fflush(out.get()) == 0 && std::ferror(out.get()) == 0;
    return std::fclose(out.release()) == 0 && written;
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    return WriteTextFile(path, "w", [&text](std::FILE* out) {
        std::fwrite(text.data(), 1, text.size(), out);
    });
}

}  // namespace ostrel
