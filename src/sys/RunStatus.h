#ifndef OSTREL_SYS_RUNSTATUS_H
#define OSTREL_SYS_RUNSTATUS_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/time.h>

// Every fatal message ends with this location suffix; OSTREL_HERE supplies its three values:
// the reporting source file relative to the source root without extension, the line, and the
// full declaration of the reporting function. A file that holds part of a class's operations
// redefines OSTREL_SOURCE_FILE, after its includes, to name the class's own source file.
#define OSTREL_AT " (in %s at line %d, %s)"
#define OSTREL_SOURCE_FILE __FILE__
#define OSTREL_HERE \
    ::ostrel::RunStatus::SourceName(OSTREL_SOURCE_FILE).c_str(), __LINE__, __PRETTY_FUNCTION__

namespace ostrel {

struct FileWrite;

// Handler of the fatal signals: names the signal and ends the run with exit code 1.
void BlockTermSignal(int sig);

// Static run state and services: start-up, job name, times, termination.
class RunStatus {
public:
    static const int SucceedExit = 0;
    static const int ErrorExit = 1;

    RunStatus() {}
    ~RunStatus() {}

    static std::string Start(int argc, char** argv);
    static std::string ParseCommandLine(int argc, char** argv, int& num_threads,
                                        std::string& jobname, std::string& scratch_path,
                                        std::uint64_t& memory_size, std::uint64_t& disk_size);
    static void CheckIfScratchDiskSizeEnough();
    static void CheckRunningEnvironment();
    // Installs the fatal-signal handler, on a stack of its own. Signals from outside that the
    // parent process left ignored or blocked stay so; faults always reach the handler.
    static void ProcessSignal();
    // Gives the calling thread the handler's own stack, once (worker threads call it).
    static void GiveThreadSignalStack();
    static const std::size_t SignalStackSize = 65536;
    static int NormalTerminate();
    // Prints the error block and exits with code 1; in a fuzz build (VELLOQUIN_FUZZING) it
    // throws std::runtime_error with the message instead.
    [[noreturn]] static void ErrorTerminate(const char* format, ...)
        __attribute__((format(printf, 1, 2)));
    // Ends the run when the log cannot be written to standard output (closed, a full device
    // or disk, a pipe without reader): the reason on standard error, then the size bytes of
    // text (a message that ends the run) that standard output did not take; exit code 1.
    // Async-signal-safe.
    [[noreturn]] static void EndRunForLostLog(int error, const char* text = nullptr,
                                              std::size_t size = 0);
    static void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Ends the run unless done wrote path: with open_fault (a whole message) when the file could
    // not be created or opened, else with "Cannot write \"path\": reason.". file, line and
    // function fill the location suffix.
    static void EndRunUnlessWritten(const FileWrite& done, const std::string& path,
                                    const std::string& open_fault, const char* file, int line,
                                    const char* function);

    // Stores a monotonic time stamp in t (for durations) and returns the local date and time.
    static std::string GetTime(timeval& t);
    static std::string GetDuration(const timeval& end, const timeval& start, double& seconds);
    static std::string GetJobName() { return jobname; }
    static int GetPid();
    static std::string GetProgramAbsolutePath();
    static std::string GetCurrentPath();
    static std::string GetScratchPath() { return scratch_path; }
    static std::uint64_t GetMemorySize() { return memory_size; }
    static std::uint64_t GetDiskSize() { return disk_size; }

    // The job name of a job-file name: the text before its last ".".
    static std::string JobNameOf(const std::string& file_name);
    // "src/sys/RunStatus" of "src/sys/RunStatus.cpp".
    static std::string SourceName(const char* file);

private:
    friend void BlockTermSignal(int sig);
    static void HoldStandardStreams();
    static void PrintStartupReport(int argc, char** argv, const std::string& start_text);

    static std::string jobname;
    static std::string scratch_path;
    static std::uint64_t memory_size;
    static std::uint64_t disk_size;
    static timeval start_time;
    static timeval termination_time;
};

}  // namespace ostrel

#endif
