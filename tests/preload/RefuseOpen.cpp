// Makes open refuse (ENOENT) every path listed in VELLOQUIN_TEST_REFUSE_OPEN (separated by
// colons), as on a system without them; every other path opens as usual. Given in LD_PRELOAD to
// a run of the program.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

bool Refused(const char* path)
{
    const char* list = std::getenv("VELLOQUIN_TEST_REFUSE_OPEN");
    if (list == nullptr || path == nullptr) return false;
    const std::size_t length = std::strlen(path);
    for (const char* entry = list; *entry != '\0';) {
        const char* end = std::strchr(entry, ':');
        const std::size_t size = end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        if (size == length && std::strncmp(entry, path, size) == 0) return true;
        if (end == nullptr) break;
        entry = end + 1;
    }
    return false;
}

using OpenCall = int (*)(const char*, int, ...);

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode =
        (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (Refused(path)) {
        errno = ENOENT;
        return -1;
    }
    static const OpenCall next = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, "open"));
    return next(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
