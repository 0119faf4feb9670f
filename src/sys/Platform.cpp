#include "sys/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace ostrel {

namespace {

// Parent id and command name from /proc/<pid>/stat; the name stands in parentheses and may
// itself hold blanks or parentheses, so the text after the last ")" holds the fields.
bool ReadProcStat(const std::string& pid_dir, long& parent_pid, std::string& name)
{
    std::ifstream in("/proc/" + pid_dir + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    std::size_t open = stat.find('(');
    std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    name = stat.substr(open + 1, close - open - 1);
    char state = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent_pid) == 2;
}

bool IsNumber(const char* text)
{
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

}  // namespace

bool Platform::TakeProcessSnapshot(std::vector<ProcessEntry>& processes)
{
    processes.clear();
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return false;
    while (dirent* entry = readdir(dir)) {
        if (!IsNumber(entry->d_name)) continue;
        ProcessEntry process{std::atol(entry->d_name), 0, ""};
        // A process may end while the list is read; it is then simply not listed.
        if (ReadProcStat(entry->d_name, process.parent_pid, process.exe_name))
            processes.push_back(process);
    }
    closedir(dir);
    // A list without this process was not read: no process file system is mounted on /proc.
    const long self = GetProcessId();
    for (const ProcessEntry& process : processes)
        if (process.pid == self) return true;
    processes.clear();
    return false;
}

long Platform::GetProcessId()
{
    return static_cast<long>(getpid());
}

bool Platform::AskYesNo(const std::string& caption, const std::string& question)
{
    std::fprintf(stderr, "%s: %s [y/N] ", caption.c_str(), question.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

std::string Platform::GetUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd record{};
    passwd* result = nullptr;
    while (getpwuid_r(geteuid(), &record, buffer.data(), buffer.size(), &result) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return result != nullptr ? std::string(result->pw_name) : std::string();
}

std::string Platform::GetHostName()
{
    char name[2048] = {0};
    if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
    return std::string(name);
}

std::uint64_t Platform::GetTotalPhysicalMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t Platform::GetAvailablePhysicalMemory()
{
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

int Platform::GetProcessorCount()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

bool Platform::GetOwnRunQueueWait(double& seconds, int& threads)
{
    seconds = 0.0;
    threads = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    bool known = true;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        // Time on a processor, time waiting on a run queue (ns), periods on a processor.
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/schedstat");
        double run = 0.0, wait = 0.0;
        if (stat >> run >> wait) {
            seconds += 1e-9 * wait;
            ++threads;
        } else {
            known = false;
        }
    }
    closedir(tasks);
    return known && threads > 0;
}

bool Platform::GetFreeDiskBytes(const std::string& path, std::uint64_t& bytes)
{
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) return false;
    bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    return true;
}

std::string Platform::GetProgramFile()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string Platform::GetWorkingDirectory()
{
    char* path = getcwd(nullptr, 0);
    if (path == nullptr) return std::string();
    std::string result(path);
    std::free(path);
    return result;
}

bool Platform::CreateDirectory(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0;
}

std::string Platform::LocalTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // The asctime layout, written out so that no shared static buffer is used.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(text, sizeof(text), "%.3s %.3s%3d %.2d:%.2d:%.2d %d", days[local.tm_wday],
                  months[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, 1900 + local.tm_year);
    return std::string(text);
}

long Platform::LocalUtcOffset()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

}  // namespace ostrel
