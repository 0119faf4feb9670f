#include "sys/tinyfuns.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/random/lagged_fibonacci.hpp>
#include <boost/random/linear_congruential.hpp>
#include <boost/random/uniform_01.hpp>

#include "sys/Platform.h"
#include "sys/TemporaryFile.h"

namespace ostrel {

namespace {

boost::random::lagged_fibonacci19937 rng =
    SeededLaggedFibonacci(static_cast<std::uint32_t>(std::time(nullptr)));
boost::random::uniform_01<boost::random::lagged_fibonacci19937&> u01(rng);

// The error number of a failed stream operation (some set none).
int LastError()
{
    return errno != 0 ? errno : EIO;
}

// Lets write fill out (null: it could not be opened, for the reason open_error), then flushes
// and closes it.
FileWrite WriteStream(std::FILE* opened, int open_error,
                      const std::function<void(std::FILE*)>& write)
{
    FileWrite done;
    // The file is closed also when write throws.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(opened, std::fclose);
    if (!out) {
        done.error = open_error;
        return done;
    }
    done.opened = true;
    errno = 0;
    write(out.get());
    const bool flushed = std::fflush(out.get()) == 0 && std::ferror(out.get()) == 0;
    if (!flushed) done.error = LastError();
    const bool closed = std::fclose(out.release()) == 0;
    if (flushed && !closed) done.error = LastError();
    done.written = flushed && closed;
    return done;
}

// What a whole-file write finds at its path.
enum class Target {
    File,    // nothing, a file, a link to one, a named pipe: replaced by a new file
    Stream,  // a device, or a link to a pipe or socket (a redirected /dev/stdout): written to
    Folder,  // cannot be opened as a file
};

Target TargetOf(const std::string& path)
{
    struct stat info, link;
    if (stat(path.c_str(), &info) != 0) return Target::File;
    if (S_ISDIR(info.st_mode)) return Target::Folder;
    if (S_ISCHR(info.st_mode)) return Target::Stream;
    const bool linked = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    return linked && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) ? Target::Stream
                                                                         : Target::File;
}

// Opens a device or pipe for writing, without waiting for a reader (a pipe that none reads
// fails at once); null with errno set when it cannot be opened.
std::FILE* OpenStream(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    fcntl(fd, F_SETFL, 0);
    std::FILE* stream = fdopen(fd, "w");
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

// Everything write produces, collected in memory; false when the memory stream fails.
bool CollectText(const std::function<void(std::FILE*)>& write, std::string& text)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    if (memory == nullptr) return false;
    try {
        write(memory);
    } catch (...) {
        std::fclose(memory);
        std::free(buffer);
        throw;
    }
    const bool closed = std::fclose(memory) == 0;
    if (closed) text.assign(buffer, size);
    std::free(buffer);
    return closed;
}

// Writes all of text to fd; the error number of a failure, else 0.
int WriteAll(int fd, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
        if (n < 0) return errno;
        sent += static_cast<std::size_t>(n);
    }
    return 0;
}

// Opens path to append to it, never through a link: a link at its name is removed, and where
// nothing stands a new file is created exclusively. A file, a device (/dev/null, /dev/full) or a
// named pipe is opened as it is, a pipe without waiting for a reader (one that none reads fails
// at once). -1 with errno set when it cannot be opened (a folder at the name included).
int OpenForAppend(const std::string& path)
{
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    // A few tries: another process may change the name between the look and the open.
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat info;
        int fd = -1;
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) return -1;
            fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno == EEXIST) continue;
        } else if (S_ISLNK(info.st_mode)) {
            if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
            continue;
        } else {
            fd = open(path.c_str(), flags);
            if (fd < 0 && (errno == ENOENT || errno == ELOOP)) continue;
        }
        if (fd >= 0) fcntl(fd, F_SETFL, O_APPEND);
        return fd;
    }
    errno = EBUSY;
    return -1;
}

// Appends what write produces to path; normally the one write call takes it all. A failed
// append is cut off again, so that the file keeps whole records only.
FileWrite AppendFile(const std::string& path, const std::function<void(std::FILE*)>& write)
{
    FileWrite done;
    const int fd = OpenForAppend(path);
    if (fd < 0) {
        done.error = errno;
        return done;
    }
    done.opened = true;
    struct stat before;
    const bool regular = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    std::string text;
    errno = 0;
    done.error = CollectText(write, text) ? WriteAll(fd, text) : LastError();
    if (done.error != 0 && regular && ftruncate(fd, before.st_size) != 0) {
        // The file keeps the cut record; the failure is reported all the same.
    }
    if (close(fd) != 0 && done.error == 0) done.error = errno;
    done.written = done.error == 0;
    return done;
}

}  // namespace

boost::random::lagged_fibonacci19937 SeededLaggedFibonacci(std::uint32_t seed)
{
    // Two 32-bit words of a minimal-standard generator make each 48-bit state value, as the
    // engine's own seeding takes them; here they are kept on the heap.
    using Engine = boost::random::lagged_fibonacci19937;
    boost::random::minstd_rand0 words(seed);
    std::vector<std::uint32_t> state(2 * static_cast<std::size_t>(Engine::long_lag));
    for (std::uint32_t& word : state) word = static_cast<std::uint32_t>(words());
    auto first = state.begin();
    return Engine(first, state.end());
}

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

void AppendFormat(std::string& out, const char* format, ...)
{
    const std::size_t old = out.size();
    std::size_t room = 128;
    for (;;) {
        out.resize(old + room);
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(&out[old], room, format, args);
        va_end(args);
        if (n < 0) {
            out.resize(old);
            return;
        }
        if (static_cast<std::size_t>(n) < room) {
            out.resize(old + n);
            return;
        }
        room = static_cast<std::size_t>(n) + 1;
    }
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

FileWrite WriteTextFile(const std::string& path, const char* mode,
                        const std::function<void(std::FILE*)>& write)
{
    if (std::string(mode) == "a") return AppendFile(path, write);
    const Target target = TargetOf(path);
    if (target == Target::Folder) return WriteStream(nullptr, EISDIR, write);
    if (target == Target::Stream) {
        std::FILE* stream = OpenStream(path);
        return WriteStream(stream, errno, write);
    }
    TemporaryFile temporary(path);
    FileWrite done = WriteStream(temporary.TakeStream(), temporary.Error(), write);
    if (done.written) done.error = temporary.MoveIntoPlace();
    done.written = done.written && done.error == 0;
    return done;
}

FileWrite WriteTextFile(const std::string& path, const std::string& text)
{
    return WriteTextFile(path, "w", [&text](std::FILE* out) {
        std::fwrite(text.data(), 1, text.size(), out);
    });
}

}  // namespace ostrel
