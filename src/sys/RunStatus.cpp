#include "sys/RunStatus.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "sys/CodeInfo.h"
#include "sys/ComputationalResource.h"
#include "sys/Parser.h"
#include "sys/Platform.h"
#include "sys/SafeText.h"
#include "sys/TemporaryFile.h"
#include "sys/lmfprintf.h"
#include "sys/tinyfuns.h"

namespace ostrel {

std::string RunStatus::jobname;
std::string RunStatus::scratch_path = "./";
std::uint64_t RunStatus::memory_size = 0;
std::uint64_t RunStatus::disk_size = 0;
timeval RunStatus::start_time = {0, 0};
timeval RunStatus::termination_time = {0, 0};

namespace {

// Offset of local time from UTC, taken at start so the signal handler can print local time
// without calling into the time-zone machinery.
long utc_offset = 0;

// The signals that end the run through the error block: the interrupt, illegal-instruction,
// floating-point, segment-violation, termination and abort signals, then every other signal
// whose default action ends the process and that a user or the system may send to a run.
// (SIGXFSZ is ignored instead: a write past a file-size limit then fails like one on a full
// disk. SIGKILL and SIGSTOP cannot be caught.)
const int handled_signals[] = {SIGINT,  SIGILL,  SIGFPE,    SIGSEGV,   SIGTERM, SIGABRT,
                               SIGHUP,  SIGQUIT, SIGTRAP,   SIGBUS,    SIGUSR1, SIGUSR2,
                               SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU,   SIGVTALRM,
                               SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// The faults that the run raises itself; every other handled signal comes from outside, and
// stays ignored when the parent left it ignored (nohup, a background job of a script).
bool IsFault(int sig)
{
    return sig == SIGILL || sig == SIGFPE || sig == SIGSEGV || sig == SIGABRT || sig == SIGTRAP ||
           sig == SIGBUS || sig == SIGSYS;
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT: Interrupt";
    case SIGILL: return "SIGILL: Illegal instruction";
    case SIGFPE: return "SIGFPE: Floating point exception";
    case SIGSEGV: return "SIGSEGV: Segment violation";
    case SIGTERM: return "SIGTERM: Software termination from kill";
    case SIGABRT: return "SIGABRT: Termination by abort call";
    case SIGHUP: return "SIGHUP: Hangup";
    case SIGQUIT: return "SIGQUIT: Quit";
    case SIGTRAP: return "SIGTRAP: Trace/breakpoint trap";
    case SIGBUS: return "SIGBUS: Bus error";
    case SIGUSR1: return "SIGUSR1: User defined signal 1";
    case SIGUSR2: return "SIGUSR2: User defined signal 2";
    case SIGPIPE: return "SIGPIPE: Broken pipe";
    case SIGALRM: return "SIGALRM: Alarm clock";
    case SIGSTKFLT: return "SIGSTKFLT: Stack fault";
    case SIGXCPU: return "SIGXCPU: CPU time limit exceeded";
    case SIGVTALRM: return "SIGVTALRM: Virtual timer expired";
    case SIGPROF: return "SIGPROF: Profiling timer expired";
    case SIGIO: return "SIGIO: I/O possible";
    case SIGPWR: return "SIGPWR: Power failure";
    case SIGSYS: return "SIGSYS: Bad system call";
    default: return nullptr;  // a real-time signal
    }
}

// The asctime text of a calendar time given in seconds of local time since the epoch.
void AddAscTime(SafeText& text, long long local_seconds)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    long long day = local_seconds >= 0 ? local_seconds / 86400 : (local_seconds - 86399) / 86400;
    long long second_of_day = local_seconds - day * 86400;
    long long weekday = ((day % 7) + 7 + 4) % 7;  // 1 January 1970 was a Thursday
    // Civil date from a day count (proleptic Gregorian calendar).
    long long z = day + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long mday = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    text.Add(days[weekday]);
    text.Add(" ");
    text.Add(months[month - 1]);
    text.AddUnsigned(static_cast<unsigned long long>(mday), 3, ' ');
    text.Add(" ");
    text.AddUnsigned(static_cast<unsigned long long>(second_of_day / 3600), 2);
    text.Add(":");
    text.AddUnsigned(static_cast<unsigned long long>(second_of_day / 60 % 60), 2);
    text.Add(":");
    text.AddUnsigned(static_cast<unsigned long long>(second_of_day % 60), 2);
    text.Add(" ");
    text.AddInt(year);
}

void AddDuration(SafeText& text, unsigned long long u)
{
    unsigned long long s = u / 1000000;
    unsigned long long r = s % 86400;
    text.AddFixed((u + 500) / 1000, 3);
    text.Add(" seconds = ");
    text.AddUnsigned(s / 86400);
    text.Add(" days ");
    text.AddUnsigned(r / 3600);
    text.Add(" hours ");
    text.AddUnsigned(r % 3600 / 60);
    text.Add(" minutes ");
    text.AddUnsigned(r % 60);
    text.Add(" seconds ");
    text.AddFixed((u % 1000000 + 50) / 100, 1);
    text.Add(" milliseconds");
}

// The system's text of an error number, as strerror gives it, without allocating.
void AddErrorText(SafeText& text, int error)
{
    const char* description = strerrordesc_np(error);
    if (description != nullptr) {
        text.Add(description);
    } else {
        text.Add("Unknown error ");
        text.AddInt(error);
    }
}

// __FILE__ up to its extension, without allocating.
void AddSourceName(SafeText& text, const char* file)
{
    std::size_t dot = 0, n = 0;
    for (; file[n] != '\0'; ++n)
        if (file[n] == '.') dot = n;
        else if (file[n] == '/') dot = 0;
    text.Add(file, dot > 0 ? dot : n);
}

timeval MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timeval t;
    t.tv_sec = now.tv_sec;
    t.tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
    return t;
}

// Writes text whole to standard output, after what the C library's stream holds, or ends the
// run with the reason and the text on standard error.
void WriteOrEndRun(const std::string& text)
{
    std::fflush(stdout);
    const int error = SafeText::WriteAll(STDOUT_FILENO, text.data(), text.size());
    if (error != 0) RunStatus::EndRunForLostLog(error, text.data(), text.size());
}

[[noreturn]] void CommandLineError(const std::string& message, const char* file, int line,
                                   const char* function)
{
    WriteOrEndRun(FormatText("Command line error: %s\n" OSTREL_AT, message.c_str(), file, line,
                             function));
    std::exit(RunStatus::ErrorExit);
}

// Byte count of a positive size in GB (2^30 bytes); false when it does not fit 64 bits.
bool GigabytesToBytes(const std::string& text, std::uint64_t& bytes)
{
    double value = 0.0;
    if (!Parser::ParseRealNumber(text, value) || !(value > 0.0)) return false;
    double count = value * 1073741824.0;
    if (!(count < 18446744073709551616.0)) return false;
    bytes = static_cast<std::uint64_t>(count);
    return true;
}

}  // namespace

void BlockTermSignal(int sig)
{
    // The first signal writes the error block; a second one from the same thread (a fault
    // inside this handler) ends the process at once, one from another thread waits for the end.
    static std::atomic<long> owner(0);
    const int interrupted_errno = errno;
    long self = static_cast<long>(syscall(SYS_gettid));
    // A signal from outside that lands on a worker thread goes on to the main thread, which
    // then stops where it stands, so that it writes nothing after the block. Where it cannot
    // be passed on, this thread handles it.
    if (!IsFault(sig) && self != static_cast<long>(getpid()) &&
        syscall(SYS_tgkill, static_cast<long>(getpid()), static_cast<long>(getpid()), sig) == 0) {
        errno = interrupted_errno;
        return;
    }
    long expected = 0;
    if (!owner.compare_exchange_strong(expected, self)) {
        if (expected == self) _exit(RunStatus::ErrorExit);
        for (;;) pause();
    }
    TemporaryFile::RemovePending();
    ComputationalResource::RemoveRuntimeRegistration();
    SafeText text;
    text.Add("\n===== (@ o @) =====\nError occurs: Recieve signal: ");
    if (SignalName(sig) != nullptr) {
        text.Add(SignalName(sig));
    } else {
        text.Add("SIGRTMIN+");
        text.AddInt(sig - SIGRTMIN);
        text.Add(": Real-time signal");
    }
    text.Add(" (Value: ");
    text.AddInt(sig);
    text.Add("). (in ");
    AddSourceName(text, __FILE__);
    text.Add(" at line ");
    text.AddInt(__LINE__);
    text.Add(", ");
    text.Add(__PRETTY_FUNCTION__);
    text.Add(")\nError termination at ");
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    AddAscTime(text, static_cast<long long>(wall.tv_sec) + utc_offset);
    text.Add(".\nTotal run time: ");
    RunStatus::termination_time = MonotonicNow();
    const timeval& end = RunStatus::termination_time;
    const timeval& start = RunStatus::start_time;
    long long elapsed = (static_cast<long long>(end.tv_sec) - start.tv_sec) * 1000000LL +
                        (static_cast<long long>(end.tv_usec) - start.tv_usec);
    AddDuration(text, static_cast<unsigned long long>(elapsed));
    text.Add(".\n");
    const int error = text.Write();
    if (error != 0) RunStatus::EndRunForLostLog(error, text.Text(), text.Length());
    _exit(RunStatus::ErrorExit);
}

std::string RunStatus::Start(int argc, char** argv)
{
    // The handlers come first, so that a signal during the rest of the start-up ends the run
    // through them too.
    start_time = MonotonicNow();
    HoldStandardStreams();
    ProcessSignal();
    CheckRunningEnvironment();
    std::string start_text = GetTime(start_time);
    utc_offset = Platform::LocalUtcOffset();
    int num_threads = 1;
    std::string input = ParseCommandLine(argc, argv, num_threads, jobname, scratch_path,
                                         memory_size, disk_size);
    ComputationalResource::Initialize(num_threads);
    Initialize_mprintf(jobname);
    ostrel::srand();
    CodeInfo::PrintInfo();
    PrintStartupReport(argc, argv, start_text);
    if (disk_size != 0) CheckIfScratchDiskSizeEnough();
    return input;
}

void RunStatus::PrintStartupReport(int argc, char** argv, const std::string& start_text)
{
    mprintf("\n");
    mprintf("Program starts at %s.\n", start_text.c_str());
    mprintf("Command line: \" ");
    for (int i = 0; i < argc; ++i) mprintf("%s ", argv[i]);
    mprintf("\"\n");
    mprintf("Job name:     %s\n", jobname.c_str());
    mprintf("Process ID:   %u\n", static_cast<unsigned>(GetPid()));
    mprintf("Scratch directory:                   %s\n", scratch_path.c_str());
    mprintf("Current working directory:           %s\n", GetCurrentPath().c_str());
    mprintf("Absolute directory of the program:   %s\n", GetProgramAbsolutePath().c_str());
    mprintf("Maximum memory for each MPI process: %s\n",
            memory_size == 0 ? "Unlimited" : ByteToHuman(memory_size).c_str());
    mprintf("Maximum disk for each MPI process:   %s\n",
            disk_size == 0 ? "Unlimited" : ByteToHuman(disk_size).c_str());
    mprintf("\n");
    mprintf("User: %s\n", ComputationalResource::GetUsername().c_str());
    mprintf("MPI is disabled in this version.\n");
    const std::vector<ComputationalResource::Node>& nodes = ComputationalResource::GetNodes();
    mprintf("# Nodes: %d\n", static_cast<int>(nodes.size()));
    mprintf("%5s %20s %20s %8s %8s\n", "ID", "Hostname", "Memory (GB)", "#Cores", "#OpenMP");
    for (std::size_t i = 0; i < nodes.size(); ++i)
        mprintf("%5d %20s %20llu %8d %8d\n", static_cast<int>(i), nodes[i].hostname,
                static_cast<unsigned long long>(nodes[i].total_memory >> 30), nodes[i].num_cores,
                nodes[i].omp_threads);
    mprintf("CUDA is disabled in this version.\n");
    mprintf("\n");
}

std::string RunStatus::ParseCommandLine(int argc, char** argv, int& num_threads,
                                        std::string& jobname_, std::string& scratch_path_,
                                        std::uint64_t& memory_size_, std::uint64_t& disk_size_)
{
    // OMP_NUM_THREADS is read here, before the OpenMP runtime starts, and removed from the
    // environment: the runtime never sizes itself from a value that "-n" overrides or that is
    // no count.
    const char* setting = std::getenv("OMP_NUM_THREADS");
    const bool thread_setting = setting != nullptr;
    const std::string thread_text = thread_setting ? setting : "";
    unsetenv("OMP_NUM_THREADS");
    if (argc < 2) CommandLineError("One input file name is needed.", OSTREL_HERE);
    std::string input = argv[1];
    jobname_ = JobNameOf(input);
    num_threads = 0;
    scratch_path_ = "./";
    memory_size_ = 0;
    disk_size_ = 0;
    if (argc % 2 != 0)
        CommandLineError("There should be an argument for option \"" +
                             std::string(argv[argc - 1]) + "\".",
                         OSTREL_HERE);
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        std::string value = argv[i + 1];
        if (option.size() != 2)
            CommandLineError("Unknown option \"" + option + "\".", OSTREL_HERE);
        if (option == "-n") {
            if (!Parser::ParseInteger(value, num_threads) || num_threads < 1)
                CommandLineError("Option \"-n\" should be a positive integer but not \"" + value +
                                     "\".",
                                 OSTREL_HERE);
            if (num_threads > ComputationalResource::MaxThreads)
                CommandLineError(FormatText("Option \"-n\" should be a positive integer of at "
                                            "most %d but not \"%s\".",
                                            ComputationalResource::MaxThreads, value.c_str()),
                                 OSTREL_HERE);
        } else if (option == "-s") {
            scratch_path_ = value;
        } else if (option == "-m") {
            if (!GigabytesToBytes(value, memory_size_))
                CommandLineError("Option \"-m\" should be a positive real number but not \"" +
                                     value + "\".",
                                 OSTREL_HERE);
        } else if (option == "-d") {
            if (!GigabytesToBytes(value, disk_size_))
                CommandLineError("Option \"-d\" should be a positive real number but not \"" +
                                     value + "\".",
                                 OSTREL_HERE);
        } else {
            CommandLineError("Unknown option \"" + option + "\".", OSTREL_HERE);
        }
    }
    // Without "-n", the count of the environment, else one thread.
    if (num_threads == 0 && thread_setting &&
        !ComputationalResource::ThreadCountOfSetting(thread_text, num_threads))
        CommandLineError(FormatText("The thread count \"%s\" of OMP_NUM_THREADS should be a "
                                    "positive integer.",
                                    thread_text.c_str()),
                         OSTREL_HERE);
    if (num_threads == 0) num_threads = 1;
    if (num_threads > ComputationalResource::MaxThreads)
        CommandLineError(FormatText("The thread count \"%d\" of OMP_NUM_THREADS should be at "
                                    "most %d.",
                                    num_threads, ComputationalResource::MaxThreads),
                         OSTREL_HERE);
    if (scratch_path_.empty() || scratch_path_.back() != '/') scratch_path_ += "/";
    return input;
}

void RunStatus::CheckIfScratchDiskSizeEnough()
{
    if (disk_size == 0) return;
    // A volume whose free space cannot be determined counts as full.
    if (ComputationalResource::GetFreeDiskSize(scratch_path) < disk_size)
        ErrorTerminate("The disk space (%llu Bytes) for \"%s\" is less than the required disk "
                       "size (%llu Bytes)." OSTREL_AT,
                       static_cast<unsigned long long>(
                           ComputationalResource::GetFreeDiskSize(scratch_path)),
                       scratch_path.c_str(), static_cast<unsigned long long>(disk_size),
                       OSTREL_HERE);
}

void RunStatus::CheckRunningEnvironment()
{
    std::vector<Platform::ProcessEntry> processes;
    // Without a readable process list nothing shows a desktop start: the run goes on.
    if (!Platform::TakeProcessSnapshot(processes)) return;
    long self = Platform::GetProcessId();
    long parent = -1;
    for (const Platform::ProcessEntry& p : processes)
        if (p.pid == self) {
            parent = p.parent_pid;
            break;
        }
    // A parent that has ended is no longer listed; the start then goes on.
    for (const Platform::ProcessEntry& p : processes)
        if (p.pid == parent) {
            if (p.exe_name == "explorer.exe" &&
                !Platform::AskYesNo(CodeInfo::GetName(),
                                    "This program is not recommended to be called from "
                                    "explorer. Are you sure you want to continue?"))
                std::exit(ErrorExit);
            break;
        }
}

void RunStatus::HoldStandardStreams()
{
    // A closed standard stream gets a placeholder that refuses writes, so that no file of the
    // run takes its number and receives the log; writing the log then fails. Without /dev/null
    // the root folder, opened as a mere path, holds the number.
    static const char* const names[] = {"input", "output", "error"};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int placeholder = open("/dev/null", O_RDONLY);
        if (placeholder < 0) placeholder = open("/", O_PATH | O_DIRECTORY);
        if (placeholder < 0) {
            const std::string message = FormatText(
                "Standard %s is closed, and nothing can be opened to hold its place: %s." OSTREL_AT
                "\n",
                names[fd], std::strerror(errno), OSTREL_HERE);
            SafeText::WriteAll(fd == STDERR_FILENO ? STDOUT_FILENO : STDERR_FILENO,
                               message.data(), message.size());
            std::exit(ErrorExit);
        }
        if (placeholder != fd) {
            dup2(placeholder, fd);
            close(placeholder);
        }
    }
}

void RunStatus::ProcessSignal()
{
    GiveThreadSignalStack();
    // Faults that the parent blocked would end the process at once, unreported: they are
    // unblocked here, before any thread starts, so that every thread inherits the mask. Signals
    // from outside keep the mask that the parent gave.
    sigset_t faults;
    sigemptyset(&faults);
    for (int sig : handled_signals)
        if (IsFault(sig)) sigaddset(&faults, sig);
    sigprocmask(SIG_UNBLOCK, &faults, nullptr);
    struct sigaction action {};
    action.sa_handler = BlockTermSignal;
    // While the handler runs, every other handled signal waits.
    sigemptyset(&action.sa_mask);
    for (int sig : handled_signals) sigaddset(&action.sa_mask, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&action.sa_mask, sig);
    // (A worker thread that passes a signal on returns from the handler: its wait goes on.)
    action.sa_flags = SA_ONSTACK | SA_RESTART;
    const auto install = [&action](int sig) {
        struct sigaction inherited {};
        if (!IsFault(sig) && sigaction(sig, nullptr, &inherited) == 0 &&
            inherited.sa_handler == SIG_IGN)
            return;
        sigaction(sig, &action, nullptr);
    };
    for (int sig : handled_signals) install(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig);
    std::signal(SIGXFSZ, SIG_IGN);
}

void RunStatus::GiveThreadSignalStack()
{
    // Each thread's own, made once and kept for the thread's life (threads of the runtime's
    // pool last as long as the process); the main thread's too.
    thread_local void* stack = nullptr;
    if (stack != nullptr) return;
    stack = mmap(nullptr, SignalStackSize, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        stack = nullptr;  // the handler then runs on the thread's own stack
        return;
    }
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = SignalStackSize;
    sigaltstack(&alternate, nullptr);
}

int RunStatus::NormalTerminate()
{
    ComputationalResource::Finalize();
    mprintf("\n");
    mprintf("===== (^ _ ^) =====\n");
    std::string end = GetTime(termination_time);
    mprintf("Normal termination at %s.\n", end.c_str());
    double seconds = 0.0;
    std::string duration = GetDuration(termination_time, start_time, seconds);
    mprintf("Total run time: %.3f seconds = %s.\n", seconds, duration.c_str());
    // Text that went to standard output past the log (a failed write there marks the stream).
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        EndRunForLostLog(errno != 0 ? errno : EIO);
    return SucceedExit;
}

void RunStatus::ErrorTerminate(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message = FormatTextV(format, args);
    va_end(args);
#ifdef VELLOQUIN_FUZZING
    // A fuzz build reads one input after another in one process: a fatal error ends the input.
    throw std::runtime_error(message);
#endif
    ComputationalResource::Finalize();
    std::string block = "\n===== (@ o @) =====\nError occurs: " + message + "\n";
    std::string end = GetTime(termination_time);
    double seconds = 0.0;
    std::string duration = GetDuration(termination_time, start_time, seconds);
    AppendFormat(block, "Error termination at %s.\nTotal run time: %.3f seconds = %s.\n",
                 end.c_str(), seconds, duration.c_str());
    WriteOrEndRun(block);
    std::exit(ErrorExit);
}

void RunStatus::EndRunUnlessWritten(const FileWrite& done, const std::string& path,
                                    const std::string& open_fault, const char* file, int line,
                                    const char* function)
{
    if (done) return;
    const std::string message =
        done.opened
            ? FormatText("Cannot write \"%s\": %s.", path.c_str(), std::strerror(done.error))
            : open_fault;
    ErrorTerminate("%s" OSTREL_AT, message.c_str(), file, line, function);
}

void RunStatus::EndRunForLostLog(int error, const char* text, std::size_t size)
{
    TemporaryFile::RemovePending();
    ComputationalResource::RemoveRuntimeRegistration();
    SafeText reason;
    reason.Add("Cannot write the log to standard output: ");
    AddErrorText(reason, error);
    reason.Add(". (in ");
    AddSourceName(reason, __FILE__);
    reason.Add(" at line ");
    reason.AddInt(__LINE__);
    reason.Add(", ");
    reason.Add(__PRETTY_FUNCTION__);
    reason.Add(")\n");
    reason.Write(STDERR_FILENO);
    if (size > 0) {
        SafeText::WriteAll(STDERR_FILENO, text, size);
        if (text[size - 1] != '\n') SafeText::WriteAll(STDERR_FILENO, "\n", 1);
    }
    _exit(ErrorExit);
}

void RunStatus::Warn(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message = FormatTextV(format, args);
    va_end(args);
    mprintf("\n");
    mprintf("===============\n");
    mprintf(" ! ! ! WARNING: %s\n", message.c_str());
    mprintf("===============\n");
    mprintf("\n");
}

std::string RunStatus::GetTime(timeval& t)
{
    t = MonotonicNow();
    return Platform::LocalTimeText();
}

std::string RunStatus::GetDuration(const timeval& end, const timeval& start, double& seconds)
{
    long long elapsed = (static_cast<long long>(end.tv_sec) - start.tv_sec) * 1000000LL +
                        (static_cast<long long>(end.tv_usec) - start.tv_usec);
    unsigned long long u = static_cast<unsigned long long>(elapsed);
    seconds = static_cast<double>(u) * 1e-06;
    unsigned long long s = u / 1000000;
    unsigned long long r = s % 86400;
    return FormatText("%llu days %llu hours %llu minutes %llu seconds %.1f milliseconds", s / 86400,
                      r / 3600, r % 3600 / 60, r % 60, static_cast<double>(u % 1000000) * 0.001);
}

int RunStatus::GetPid()
{
    return static_cast<int>(Platform::GetProcessId());
}

std::string RunStatus::GetProgramAbsolutePath()
{
    std::string path = Platform::GetProgramFile();
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RunStatus::GetCurrentPath()
{
    std::string path = Platform::GetWorkingDirectory();
    return (path.empty() ? std::string(".") : path) + "/";
}

std::string RunStatus::JobNameOf(const std::string& file_name)
{
    return file_name.substr(0, file_name.rfind('.'));
}

std::string RunStatus::SourceName(const char* file)
{
    std::string name(file);
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    return name;
}

}  // namespace ostrel
