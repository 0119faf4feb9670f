#include "sys/TemporaryFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ostrel {

namespace {

// The file of the write under way, for the signal handler: a fixed buffer and a flag, which
// async-signal-safe code can read.
char pending_name[4096];
volatile std::sig_atomic_t pending_set = 0;

void SetPending(const std::string& name)
{
    pending_set = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (name.size() >= sizeof(pending_name)) return;  // too long to create anyway
    std::memcpy(pending_name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pending_set = 1;
}

void ClearPending()
{
    pending_set = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& target_) : target(target_), path(target_ + ".tmp")
{
    // Registered before it exists: a signal right after its creation finds it.
    SetPending(path);
    std::remove(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;  // what stands there is not ours
        ClearPending();
        return;
    }
    created = true;
    stream = fdopen(fd, "w");
    if (stream == nullptr) {
        error = errno;
        close(fd);
    }
}

TemporaryFile::~TemporaryFile()
{
    if (stream != nullptr) std::fclose(stream);
    if (created) unlink(path.c_str());
    ClearPending();
}

std::FILE* TemporaryFile::TakeStream()
{
    std::FILE* taken = stream;
    stream = nullptr;
    return taken;
}

int TemporaryFile::MoveIntoPlace()
{
    if (!created) return error;
    if (std::rename(path.c_str(), target.c_str()) != 0) return errno;
    created = false;
    return 0;
}

void TemporaryFile::RemovePending()
{
    if (pending_set) unlink(pending_name);
}

}  // namespace ostrel
