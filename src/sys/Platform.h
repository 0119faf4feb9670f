#ifndef OSTREL_SYS_PLATFORM_H
#define OSTREL_SYS_PLATFORM_H

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// The operating-system services the run frame needs, on Linux.
class Platform {
public:
    struct ProcessEntry {
        long pid;
        long parent_pid;
        std::string exe_name;
    };

    // All processes with their parent ids and executable names; false when /proc cannot be read
    // or does not list this process.
    static bool TakeProcessSnapshot(std::vector<ProcessEntry>& processes);
    static long GetProcessId();
    // A Yes/No question on the terminal; true for Yes.
    static bool AskYesNo(const std::string& caption, const std::string& question);
    static std::string GetUserName();
    static std::string GetHostName();
    static std::uint64_t GetTotalPhysicalMemory();
    static std::uint64_t GetAvailablePhysicalMemory();
    static int GetProcessorCount();
    // Seconds that this process's threads have spent ready to run but waiting for a processor,
    // summed over the threads, and the thread count; false when the system does not tell.
    static bool GetOwnRunQueueWait(double& seconds, int& threads);
    // Bytes available to this user on the volume holding path; false when it cannot be determined.
    static bool GetFreeDiskBytes(const std::string& path, std::uint64_t& bytes);
    // Full path of the program file; empty when unknown.
    static std::string GetProgramFile();
    // The working directory; empty when unknown.
    static std::string GetWorkingDirectory();
    // Creates one directory; false when it exists already or cannot be made.
    static bool CreateDirectory(const std::string& path);
    // Local date and time of now in the C asctime form, without the line feed.
    static std::string LocalTimeText();
    // Seconds east of UTC of the local time zone now.
    static long LocalUtcOffset();
};

}  // namespace ostrel

#endif
