// The run frame as a user meets it: the built program on small job files.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/RunProgram.h"

using testing_support::MaskLineNumbers;
using testing_support::RunVelloquin;
using testing_support::TempDir;

namespace {

const char* const kParseCommandLine =
    "static std::string ostrel::RunStatus::ParseCommandLine(int, char**, int&, std::string&, "
    "std::string&, uint64_t&, uint64_t&)";

std::string CommandLineMessage(const std::string& message)
{
    return "Command line error: " + message + "\n (in src/sys/RunStatus at line N, " +
           kParseCommandLine + ")";
}

// The line on standard error that tells why the log could not be written, line number masked.
std::string LostLogReason(const std::string& reason)
{
    return "Cannot write the log to standard output: " + reason +
           ". (in src/sys/RunStatus at line N, static void "
           "ostrel::RunStatus::EndRunForLostLog(int, const char*, std::size_t))\n";
}

// The closing block of a run with its time stamps and durations replaced by fixed marks.
std::string MaskTimes(const std::string& text)
{
    std::string masked = std::regex_replace(
        text, std::regex("termination at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\\."),
        "termination at TIME.");
    return std::regex_replace(
        masked,
        std::regex("Total run time: \\d+\\.\\d{3} seconds = \\d+ days \\d+ hours \\d+ minutes \\d+ "
                   "seconds \\d+\\.\\d milliseconds\\."),
        "Total run time: DURATION.");
}

// A job that grows nothing: one unit, one copy, relaxed without dynamics (the run frame is
// what these tests look at).
void WriteSmallJob(const TempDir& dir, const std::string& name)
{
    dir.Write("node.xyz", testing_support::ReadFile(std::string(VELLOQUIN_SOURCE_DIR) +
                                                    "/examples/paf-diamond/tetraphenylmethane.xyz"));
    dir.Write(name, "unit # building units\nnode.xyz 1\nend\ngrow\ndir_fn out\nend\n"
                    "md\nnum_steps 0\nend\n");
}

}  // namespace

TEST(RunFrame, CommandLineErrors)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "One input file name is needed."},
        {{"job.inp", "-n"}, "There should be an argument for option \"-n\"."},
        {{"job.inp", "-n", "4", "-x"}, "There should be an argument for option \"-x\"."},
        {{"job.inp", "-x", "4"}, "Unknown option \"-x\"."},
        {{"job.inp", "--n", "4"}, "Unknown option \"--n\"."},
        {{"job.inp", "-N", "4"}, "Unknown option \"-N\"."},
        {{"job.inp", "-n", "0"}, "Option \"-n\" should be a positive integer but not \"0\"."},
        {{"job.inp", "-n", "-2"}, "Option \"-n\" should be a positive integer but not \"-2\"."},
        {{"job.inp", "-n", "1.5"}, "Option \"-n\" should be a positive integer but not \"1.5\"."},
        {{"job.inp", "-n", "four"}, "Option \"-n\" should be a positive integer but not \"four\"."},
        {{"job.inp", "-m", "0"}, "Option \"-m\" should be a positive real number but not \"0\"."},
        {{"job.inp", "-m", "-1"}, "Option \"-m\" should be a positive real number but not \"-1\"."},
        {{"job.inp", "-m", "2GB"}, "Option \"-m\" should be a positive real number but not \"2GB\"."},
        // 2^34 GB is 2^64 bytes, one more than a 64-bit count holds.
        {{"job.inp", "-m", "17179869184"},
         "Option \"-m\" should be a positive real number but not \"17179869184\"."},
        {{"job.inp", "-d", "1e400"}, "Option \"-d\" should be a positive real number but not \"1e400\"."},
        {{"job.inp", "-d", "abc"}, "Option \"-d\" should be a positive real number but not \"abc\"."},
        // More threads than any machine serves.
        {{"job.inp", "-n", "4097"},
         "Option \"-n\" should be a positive integer of at most 4096 but not \"4097\"."},
        {{"job.inp", "-n", "100000"},
         "Option \"-n\" should be a positive integer of at most 4096 but not \"100000\"."},
    };
    for (const auto& c : cases) {
        testing_support::ProgramResult r = RunVelloquin(c.first);
        EXPECT_EQ(r.exit_code, 1) << c.second;
        EXPECT_EQ(MaskLineNumbers(r.out), CommandLineMessage(c.second));
    }
}

TEST(RunFrame, ThreadCountOfTheEnvironmentIsBoundedUnlessTheCommandLineSetsOne)
{
    TempDir dir;
    WriteSmallJob(dir, "job.inp");
    auto run = [&dir](const std::vector<const char*>& args) {
        return testing_support::RunInChild([&] {
            setenv("OMP_NUM_THREADS", "100000", 1);
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            std::vector<const char*> argv{VELLOQUIN_BINARY, "job.inp"};
            argv.insert(argv.end(), args.begin(), args.end());
            argv.push_back(nullptr);
            execv(VELLOQUIN_BINARY, const_cast<char* const*>(argv.data()));
            _exit(127);
        });
    };
    const testing_support::ProgramResult refused = run({});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(MaskLineNumbers(refused.out),
              CommandLineMessage("The thread count \"100000\" of OMP_NUM_THREADS should be at most 4096."));
    const testing_support::ProgramResult given = run({"-n", "2"});
    EXPECT_EQ(given.exit_code, 0) << given.out;
    EXPECT_NE(given.out.find("        2\nCUDA is disabled"), std::string::npos) << given.out;
}

TEST(RunFrame, NormalRunPrintsBannerReportAndClosingBlock)
{
    TempDir dir;
    WriteSmallJob(dir, "job.old.inp");
    testing_support::ProgramResult r =
        RunVelloquin({"job.old.inp", "-n", "2", "-n", "3", "-m", "0.5", "-s", "scratch"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("Velloquin 0.1 (Release)\n"), r.out.find("\n\n") + 2);
    EXPECT_NE(r.out.find("Platform:       Linux\n"), std::string::npos);
    EXPECT_NE(r.out.find("Contributors:\n * The Velloquin developers @ : Leader\n\nTechnical references:\n\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Job name:     job.old\n"), std::string::npos);
    EXPECT_NE(r.out.find("Scratch directory:                   scratch/\n"), std::string::npos);
    EXPECT_NE(r.out.find("Current working directory:           " + dir.path() + "/\n"), std::string::npos);
    EXPECT_NE(r.out.find("Maximum memory for each MPI process: 0 GB 512 MB 0 KB 0 B\n"), std::string::npos);
    EXPECT_NE(r.out.find("Maximum disk for each MPI process:   Unlimited\n"), std::string::npos);
    EXPECT_NE(r.out.find(" -n 2 -n 3 -m 0.5 -s scratch \"\n"), std::string::npos);
    std::smatch row;
    ASSERT_TRUE(std::regex_search(r.out, row, std::regex("# Nodes: 1\n   ID             Hostname          "
                                                         "Memory \\(GB\\)   #Cores  #OpenMP\n    0 .{20} +\\d+ +\\d+        3\n"
                                                         "CUDA is disabled in this version.\n\n")));
    const std::string tail = "\n===== (^ _ ^) =====\nNormal termination at TIME.\nTotal run time: DURATION.\n";
    std::string masked = MaskTimes(r.out);
    ASSERT_GE(masked.size(), tail.size());
    EXPECT_EQ(masked.substr(masked.size() - tail.size()), tail);
}

TEST(RunFrame, LogoSpellsTheNameInFiveLinesOf46Characters)
{
    TempDir dir;
    dir.Write("job.inp", "");
    testing_support::ProgramResult r = RunVelloquin({"job.inp"}, dir.path());
    std::istringstream lines(r.out);
    std::string line;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.size(), 46u) << line;
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "");
}

TEST(RunFrame, FatalInputErrorsEndWithTheErrorBlock)
{
    TempDir dir;
    dir.Write("open.inp", "grow\ndir_fn out\nEND\nunit\na.xyz 1\n");
    const std::pair<std::string, std::string> cases[] = {
        {"missing.inp",
         "Cannot open input file \"missing.inp\". (in src/sys/InputFile at line N, "
         "ostrel::InputFile::InputFile(const std::string&))"},
        {"open.inp",
         "Incorrect syntax error in \"open.inp\": The block \"unit\" does not end with \"end\". "
         "(in src/sys/InputFile at line N, ostrel::InputFile::InputFile(const std::string&))"},
    };
    for (const auto& c : cases) {
        testing_support::ProgramResult r = RunVelloquin({c.first}, dir.path());
        EXPECT_EQ(r.exit_code, 1);
        const std::string block = "\n\n===== (@ o @) =====\nError occurs: " + c.second +
                                  "\nError termination at TIME.\nTotal run time: DURATION.\n";
        std::string masked = MaskTimes(MaskLineNumbers(r.out));
        ASSERT_GE(masked.size(), block.size()) << r.out;
        EXPECT_EQ(masked.substr(masked.size() - block.size()), block);
    }
}

TEST(RunFrame, DiskRequirementIsComparedWithFreeSpace)
{
    TempDir dir;
    WriteSmallJob(dir, "job.inp");
    // 1e-9 GB is 1.07 bytes, cut to 1; any existing volume has that.
    testing_support::ProgramResult ok = RunVelloquin({"job.inp", "-d", "1e-9"}, dir.path());
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_NE(ok.out.find("Maximum disk for each MPI process:   0 GB 0 MB 0 KB 1 B\n"), std::string::npos);
    // 1e-10 GB is 0 bytes: no requirement.
    std::filesystem::remove_all(dir.path() + "/out");
    testing_support::ProgramResult none =
        RunVelloquin({"job.inp", "-d", "1e-10", "-s", "no/such/dir"}, dir.path());
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_NE(none.out.find("Maximum disk for each MPI process:   Unlimited\n"), std::string::npos);
    // A scratch directory whose free space cannot be read counts as full.
    testing_support::ProgramResult full =
        RunVelloquin({"job.inp", "-d", "1e-9", "-s", "no/such/dir"}, dir.path());
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_NE(MaskLineNumbers(full.out)
                  .find("Error occurs: The disk space (0 Bytes) for \"no/such/dir/\" is less than the "
                        "required disk size (1 Bytes). (in src/sys/RunStatus at line N, static void "
                        "ostrel::RunStatus::CheckIfScratchDiskSizeEnough())\n"),
              std::string::npos)
        << full.out;
}

// A run on a job file that is a named pipe, which keeps it waiting in the job-file reader after
// its start-up report: the signals that its parent leaves ignored, the signals sent to it then
// (one right after the other), and the job written into the pipe after them (none: the pipe is
// left alone). prepare sets up the child further; with reader_leaves, the reader of its
// standard output has gone when the signals come; on_ready looks at the waiting run before.
// Standard error goes to dir/stderr.txt.
struct StartUpRun {
    std::vector<int> ignored;
    std::vector<int> sent;
    std::string job;
    std::function<void()> prepare = [] {};
    bool reader_leaves = false;
    std::function<void(pid_t)> on_ready = [](pid_t) {};
};

// Starts such a run and returns what it printed after its start-up report, with its exit code.
testing_support::ProgramResult SignalAfterStartUp(const StartUpRun& run, pid_t& pid,
                                                  const TempDir& dir)
{
    const std::string fifo = dir.path() + "/job.inp";
    if (mkfifo(fifo.c_str(), 0600) != 0) return {"no fifo", -1};
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {"no pipe", -1};
    pid = testing_support::ForkChild();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        for (int sig : run.ignored) signal(sig, SIG_IGN);
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        close(err);
        run.prepare();
        execl(VELLOQUIN_BINARY, VELLOQUIN_BINARY, "job.inp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    const std::string ready = "CUDA is disabled in this version.\n\n";
    ssize_t n = 1;
    while (out.find(ready) == std::string::npos && n > 0) {
        n = read(pipe_fds[0], buffer, sizeof(buffer));
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    }
    if (n > 0) run.on_ready(pid);
    if (run.reader_leaves) close(pipe_fds[0]);
    for (int sig : run.sent) kill(pid, sig);
    int status = 0;
    bool reaped = false;
    if (!run.job.empty()) {
        // The run may not have opened the pipe yet: until it has, a non-blocking open finds no
        // reader. A run that has ended never opens it.
        int job = -1;
        while ((job = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
               !(reaped = waitpid(pid, &status, WNOHANG) == pid))
            usleep(1000);
        if (job >= 0) {
            fcntl(job, F_SETFL, 0);
            if (write(job, run.job.data(), run.job.size()) < 0) {
                // The run has ended; what it printed tells how.
            }
            close(job);
        }
    }
    while (!run.reader_leaves && (n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    if (!run.reader_leaves) close(pipe_fds[0]);
    if (!reaped) waitpid(pid, &status, 0);
    const std::size_t report = out.find(ready);
    return {report == std::string::npos ? out : out.substr(report + ready.size()),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

testing_support::ProgramResult SignalAfterStartUp(int sig, pid_t& pid)
{
    TempDir dir;
    return SignalAfterStartUp(StartUpRun{{}, {sig}, ""}, pid, dir);
}

// The error block that the signal handler prints for the signal text ("SIGTERM: ... (Value:
// 15)"), times masked.
std::string SignalBlock(const std::string& signal)
{
    return "\n===== (@ o @) =====\nError occurs: Recieve signal: " + signal +
           ". (in src/sys/RunStatus at line N, void ostrel::BlockTermSignal(int))\n"
           "Error termination at TIME.\nTotal run time: DURATION.\n";
}

TEST(RunFrame, SignalsEndTheRunWithTheErrorBlock)
{
    // The six of the run frame, and every other signal that a user or the system sends to a run
    // and that would end it without a word.
    const std::pair<int, std::string> cases[] = {
        {SIGTERM, "SIGTERM: Software termination from kill (Value: 15)"},
        {SIGINT, "SIGINT: Interrupt (Value: 2)"},
        {SIGHUP, "SIGHUP: Hangup (Value: 1)"},
        {SIGQUIT, "SIGQUIT: Quit (Value: 3)"},
        {SIGUSR1, "SIGUSR1: User defined signal 1 (Value: 10)"},
        {SIGUSR2, "SIGUSR2: User defined signal 2 (Value: 12)"},
        {SIGPIPE, "SIGPIPE: Broken pipe (Value: 13)"},
        {SIGALRM, "SIGALRM: Alarm clock (Value: 14)"},
        {SIGXCPU, "SIGXCPU: CPU time limit exceeded (Value: 24)"},
        {SIGVTALRM, "SIGVTALRM: Virtual timer expired (Value: 26)"},
        {SIGPROF, "SIGPROF: Profiling timer expired (Value: 27)"},
        {SIGPWR, "SIGPWR: Power failure (Value: 30)"},
        {SIGRTMIN + 2, "SIGRTMIN+2: Real-time signal (Value: " + std::to_string(SIGRTMIN + 2) + ")"},
    };
    for (const auto& c : cases) {
        pid_t pid = 0;
        const testing_support::ProgramResult r = SignalAfterStartUp(c.first, pid);
        EXPECT_EQ(r.exit_code, 1) << c.second;
        EXPECT_EQ(MaskTimes(MaskLineNumbers(r.out)), SignalBlock(c.second));
        // Nothing of the run is left in shared memory.
        EXPECT_FALSE(std::filesystem::exists("/dev/shm/__KMP_REGISTERED_LIB_" + std::to_string(pid) +
                                             "_" + std::to_string(getuid())))
            << c.second;
    }
}

TEST(RunFrame, SignalsThatTheParentIgnoresStayIgnoredButFaultsDoNot)
{
    // As under nohup, or in a background job of a script: the run goes on to its normal end.
    // A fault is never left to the default action, ignored or not.
    const std::pair<int, const char*> cases[] = {
        {SIGHUP, ""},
        {SIGINT, ""},
        {SIGTERM, ""},
        {SIGPIPE, ""},
        {SIGRTMIN + 1, ""},
        {SIGSEGV, "SIGSEGV: Segment violation (Value: 11)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteSmallJob(dir, "small.inp");
        pid_t pid = 0;
        const testing_support::ProgramResult r = SignalAfterStartUp(
            StartUpRun{{c.first}, {c.first}, testing_support::ReadFile(dir.path() + "/small.inp")},
            pid, dir);
        if (*c.second == '\0') {
            EXPECT_EQ(r.exit_code, 0) << c.first << r.out;
            EXPECT_NE(r.out.find("\nNormal termination at "), std::string::npos) << c.first;
            EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/out/product.xyz")) << c.first;
        } else {
            EXPECT_EQ(r.exit_code, 1) << c.first;
            EXPECT_EQ(MaskTimes(MaskLineNumbers(r.out)), SignalBlock(c.second));
        }
    }
}

TEST(RunFrame, ASecondSignalWaitsForTheFirstOnesErrorBlock)
{
    // Sent one right after the other: the second, real-time or not, arrives before or while the
    // handler runs for the first, and never cuts its block short.
    const std::pair<std::vector<int>, std::string> cases[] = {
        {{SIGTERM, SIGRTMIN + 1}, "SIGTERM: Software termination from kill (Value: 15)"},
        {{SIGUSR1, SIGRTMIN + 3, SIGRTMAX}, "SIGUSR1: User defined signal 1 (Value: 10)"},
        {{SIGINT, SIGTERM}, "SIGINT: Interrupt (Value: 2)"},
    };
    for (const auto& c : cases) {
        for (int trial = 0; trial < 5; ++trial) {
            TempDir dir;
            pid_t pid = 0;
            const testing_support::ProgramResult r = SignalAfterStartUp(StartUpRun{{}, c.first, ""}, pid, dir);
            EXPECT_EQ(r.exit_code, 1) << c.second;
            EXPECT_EQ(MaskTimes(MaskLineNumbers(r.out)), SignalBlock(c.second));
            EXPECT_FALSE(std::filesystem::exists("/dev/shm/__KMP_REGISTERED_LIB_" + std::to_string(pid) +
                                                 "_" + std::to_string(getuid())));
        }
    }
}

// Runs the program in dir with the arguments, after prepare has set up the child (its standard
// streams, its environment, its limits); standard error goes to dir/stderr.txt.
testing_support::ProgramResult RunPrepared(const TempDir& dir, const std::vector<std::string>& args,
                                           const std::function<void()>& prepare)
{
    return testing_support::RunInChild([&] {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        close(err);
        prepare();
        std::vector<std::string> copies(args);
        std::vector<char*> argv{const_cast<char*>(VELLOQUIN_BINARY)};
        for (std::string& a : copies) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(VELLOQUIN_BINARY, argv.data());
        _exit(127);
    });
}

TEST(RunFrame, ALostLogEndsTheRunWithAReasonOnStandardError)
{
    // Standard output closed, on a full device, or a pipe whose reader has gone (SIGPIPE ignored):
    // the first log line fails, and the run ends before its work; a closed standard output is no
    // number that a file of the run could take.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { close(STDOUT_FILENO); }, "Bad file descriptor"},
        {[] {
             const int full = open("/dev/full", O_WRONLY);
             dup2(full, STDOUT_FILENO);
             close(full);
         },
         "No space left on device"},
        {[] {
             int fds[2];
             if (pipe(fds) != 0) _exit(126);
             dup2(fds[1], STDOUT_FILENO);
             close(fds[0]);
             close(fds[1]);
             signal(SIGPIPE, SIG_IGN);
         },
         "Broken pipe"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteSmallJob(dir, "job.inp");
        const testing_support::ProgramResult r = RunPrepared(dir, {"job.inp"}, c.first);
        EXPECT_EQ(r.exit_code, 1) << c.second;
        EXPECT_EQ(MaskLineNumbers(testing_support::ReadFile(dir.path() + "/stderr.txt")),
                  LostLogReason(c.second));
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out")) << c.second;
    }
}

// Sets standard output of a child to the file name, with writes beyond limit bytes refused.
std::function<void()> OutputToFileOfAtMost(const std::string& name, rlim_t limit)
{
    return [name, limit] {
        const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDOUT_FILENO);
        close(file);
        const rlimit size = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
    };
}

TEST(RunFrame, AMessageThatEndsTheRunGoesToStandardErrorWhenStandardOutputIsLost)
{
    // A command-line error with standard output on a full device or closed; an error block that
    // a file-size limit cuts short after the start-up report; the signal handler's block after
    // the reader of standard output has gone (SIGPIPE ignored). Each time the reason comes
    // first, then the whole message.
    TempDir dir;
    const std::string thread_error =
        CommandLineMessage("The thread count \"abc\" of OMP_NUM_THREADS should be a positive integer.") + "\n";
    const std::pair<std::function<void()>, std::string> command_line_cases[] = {
        {[] {
             const int full = open("/dev/full", O_WRONLY);
             dup2(full, STDOUT_FILENO);
             close(full);
         },
         LostLogReason("No space left on device") + thread_error},
        {[] { close(STDOUT_FILENO); }, LostLogReason("Bad file descriptor") + thread_error},
    };
    for (const auto& c : command_line_cases) {
        const testing_support::ProgramResult r = RunPrepared(dir, {"job.inp"}, [&c] {
            setenv("OMP_NUM_THREADS", "abc", 1);
            c.first();
        });
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(MaskLineNumbers(testing_support::ReadFile(dir.path() + "/stderr.txt")), c.second);
    }

    const testing_support::ProgramResult whole = RunPrepared(dir, {"missing.inp"}, [] {});
    const std::size_t block = whole.out.find("\n===== (@ o @) =====\n");
    ASSERT_NE(block, std::string::npos) << whole.out;
    const testing_support::ProgramResult cut =
        RunPrepared(dir, {"missing.inp"}, OutputToFileOfAtMost("log.txt", block + 16));
    EXPECT_EQ(cut.exit_code, 1);
    EXPECT_EQ(MaskTimes(MaskLineNumbers(testing_support::ReadFile(dir.path() + "/stderr.txt"))),
              LostLogReason("File too large") + MaskTimes(MaskLineNumbers(whole.out.substr(block))));

    TempDir signalled;
    pid_t pid = 0;
    StartUpRun run{{SIGPIPE}, {SIGTERM}, ""};
    run.reader_leaves = true;
    const testing_support::ProgramResult r = SignalAfterStartUp(run, pid, signalled);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(MaskTimes(MaskLineNumbers(testing_support::ReadFile(signalled.path() + "/stderr.txt"))),
              LostLogReason("Broken pipe") + SignalBlock("SIGTERM: Software termination from kill (Value: 15)"));
}

TEST(RunFrame, ThreadSettingsOfTheEnvironmentNeverReachTheRuntime)
{
    // The program reads OMP_NUM_THREADS itself: "-n" overrides any value, and without it a value
    // that is no count ends with a message at once. A list counts by its first number.
    struct Case {
        const char* value;
        std::vector<std::string> args;
        int threads;  // 0: refused
        const char* limit = nullptr;  // OMP_THREAD_LIMIT, which caps the count
    };
    const Case cases[] = {
        {"", {}, 0},
        {"", {"-n", "2"}, 2},
        {"four", {}, 0},
        {"-3", {}, 0},
        {"0", {}, 0},
        {"99999999999", {}, 0},
        {"2.5", {}, 0},
        {"99999999999", {"-n", "2"}, 2},
        {"1000000", {"-n", "1"}, 1},
        {"four", {"-n", "2"}, 2},
        {"3,2", {}, 3},
        {" 2 ", {}, 2},
        {"3", {"-n", "4"}, 2, "2"},
        {"3", {}, 2, "2"},
        {"1", {"-n", "1"}, 1, "2"},
    };
    TempDir dir;
    WriteSmallJob(dir, "job.inp");
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir.path() + "/out");
        std::vector<std::string> args{"job.inp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testing_support::ProgramResult r =
            RunPrepared(dir, args, [&c] {
                setenv("OMP_NUM_THREADS", c.value, 1);
                if (c.limit != nullptr) setenv("OMP_THREAD_LIMIT", c.limit, 1);
            });
        const std::string note = std::string("\"") + c.value + "\"";
        EXPECT_EQ(testing_support::ReadFile(dir.path() + "/stderr.txt"), "") << note;
        if (c.threads == 0) {
            EXPECT_EQ(r.exit_code, 1) << note;
            EXPECT_EQ(MaskLineNumbers(r.out),
                      CommandLineMessage("The thread count " + note +
                                         " of OMP_NUM_THREADS should be a positive integer."));
        } else {
            EXPECT_EQ(r.exit_code, 0) << note << r.out;
            EXPECT_NE(r.out.find(" " + std::to_string(c.threads) + "\nCUDA is disabled"), std::string::npos)
                << note;
        }
    }
}

TEST(RunFrame, SmallStacksRunTheJobOrEndItWithTheErrorBlock)
{
    // A main stack of 128 kB runs start-up (the generator's seeding included) and the job. One
    // of 24 kB, with an empty environment (which shares that stack), overflows somewhere: the
    // handler, on its own stack, then still writes the block. A thread stack setting of 16 kB is
    // raised by the program, on a product of about 1,300 atoms whose terms two threads share.
    TempDir dir;
    WriteSmallJob(dir, "small.inp");
    dir.Write("grown.inp", "unit\nnode.xyz 30\nend\ngrow\ndir_fn out\nnum_steps 29\nmd_freq 1000\nend\n"
                           "opt\nnum_steps 5\nend\nmd\nnum_steps 5\nend\n");
    auto stack_of = [](rlim_t bytes) {
        return [bytes] {
            const rlimit limit = {bytes, bytes};
            setrlimit(RLIMIT_STACK, &limit);
        };
    };
#ifndef __SANITIZE_ADDRESS__  // (a sanitizer build needs far more stack)
    const testing_support::ProgramResult main_stack = RunPrepared(dir, {"small.inp"}, stack_of(128 * 1024));
    EXPECT_EQ(main_stack.exit_code, 0) << main_stack.out;
    std::filesystem::remove_all(dir.path() + "/out");
    const testing_support::ProgramResult overflow = RunPrepared(dir, {"small.inp"}, [&stack_of] {
        clearenv();
        stack_of(24 * 1024)();
    });
    const std::string block = "Error occurs: Recieve signal: SIGSEGV: Segment violation (Value: 11).";
    EXPECT_TRUE(overflow.exit_code == 0 || (overflow.exit_code == 1 && overflow.out.find(block) != std::string::npos))
        << overflow.exit_code << overflow.out;
    std::filesystem::remove_all(dir.path() + "/out");
#endif
    for (const char* setting : {"OMP_STACKSIZE", "KMP_STACKSIZE"}) {
        const testing_support::ProgramResult threads =
            RunPrepared(dir, {"grown.inp", "-n", "2"}, [setting] { setenv(setting, "16K", 1); });
        EXPECT_EQ(threads.exit_code, 0) << setting << threads.out;
        EXPECT_NE(threads.out.find("\nNormal termination at "), std::string::npos) << setting;
        std::filesystem::remove_all(dir.path() + "/out");
    }
}

#ifdef VELLOQUIN_REFUSE_OPEN_LIBRARY
// Makes the program's open refuse the paths (separated by colons), through a preloaded library
// beside any other.
void RefuseToOpen(const std::string& paths)
{
    const char* preloaded = std::getenv("LD_PRELOAD");
    const std::string libraries = std::string(VELLOQUIN_REFUSE_OPEN_LIBRARY) +
                                  (preloaded != nullptr ? std::string(":") + preloaded : "");
    setenv("LD_PRELOAD", libraries.c_str(), 1);
    setenv("VELLOQUIN_TEST_REFUSE_OPEN", paths.c_str(), 1);
}

TEST(RunFrame, AClosedStandardStreamIsHeldWithoutDevNullOrTheRunEndsWithAMessage)
{
    // Without /dev/null the root folder, opened as a mere path, holds a closed standard input
    // while the run waits for its job file.
    TempDir dir;
    std::string held = "(closed)";
    StartUpRun run{{}, {SIGTERM}, ""};
    run.prepare = [] {
        close(STDIN_FILENO);
        RefuseToOpen("/dev/null");
    };
    run.on_ready = [&held](pid_t pid) {
        char target[256] = {};
        const std::string fd = "/proc/" + std::to_string(pid) + "/fd/0";
        if (readlink(fd.c_str(), target, sizeof(target) - 1) > 0) held = target;
    };
    pid_t pid = 0;
    const testing_support::ProgramResult r = SignalAfterStartUp(run, pid, dir);
    EXPECT_EQ(held, "/");
    EXPECT_EQ(MaskTimes(MaskLineNumbers(r.out)), SignalBlock("SIGTERM: Software termination from kill (Value: 15)"));

    // With nothing to hold it, the run ends at once and says why.
    const std::pair<int, std::string> cases[] = {{STDIN_FILENO, "input"}, {STDOUT_FILENO, "output"}};
    WriteSmallJob(dir, "small.inp");
    for (const auto& c : cases) {
        const testing_support::ProgramResult refused = RunPrepared(dir, {"small.inp"}, [&c] {
            close(c.first);
            RefuseToOpen("/dev/null:/");
        });
        EXPECT_EQ(refused.exit_code, 1) << c.second;
        EXPECT_EQ(refused.out, "") << c.second;
        EXPECT_EQ(MaskLineNumbers(testing_support::ReadFile(dir.path() + "/stderr.txt")),
                  "Standard " + c.second + " is closed, and nothing can be opened to hold its place: No such "
                  "file or directory. (in src/sys/RunStatus at line N, static void "
                  "ostrel::RunStatus::HoldStandardStreams())\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out")) << c.second;
    }
}
#endif

TEST(RunFrame, AFaultThatTheParentBlockedStillEndsInTheErrorBlock)
{
    // The signal mask is inherited: with SIGSEGV blocked by the parent, a fault would end the
    // process at once, status 139, without the block, and a SIGSEGV sent to the run would wait
    // for ever while the run goes on.
    const auto block_segv = [] {
        sigset_t segv;
        sigemptyset(&segv);
        sigaddset(&segv, SIGSEGV);
        sigprocmask(SIG_BLOCK, &segv, nullptr);
    };
    TempDir dir;
    WriteSmallJob(dir, "small.inp");
    StartUpRun sent{{}, {SIGSEGV}, testing_support::ReadFile(dir.path() + "/small.inp")};
    sent.prepare = block_segv;
    pid_t pid = 0;
    const testing_support::ProgramResult r = SignalAfterStartUp(sent, pid, dir);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(MaskTimes(MaskLineNumbers(r.out)), SignalBlock("SIGSEGV: Segment violation (Value: 11)"));
#ifndef __SANITIZE_ADDRESS__  // (a sanitizer build needs far more stack)
    // A main stack of 18 kB with an empty environment gets through the start-up, and the job
    // overflows it or not, as the system places the stack.
    for (int trial = 0; trial < 3; ++trial) {
        std::filesystem::remove_all(dir.path() + "/out");
        const testing_support::ProgramResult overflow = RunPrepared(dir, {"small.inp"}, [&block_segv] {
            block_segv();
            clearenv();
            const rlimit limit = {18 * 1024, 18 * 1024};
            setrlimit(RLIMIT_STACK, &limit);
        });
        const std::string block = "Error occurs: Recieve signal: SIGSEGV: Segment violation (Value: 11).";
        EXPECT_TRUE(overflow.exit_code == 0 ||
                    (overflow.exit_code == 1 && overflow.out.find(block) != std::string::npos))
            << overflow.exit_code << overflow.out;
    }
#endif
}

TEST(RunFrame, UnreadableProcessListLetsTheRunGoOn)
{
    // A /proc in a private mount namespace that lists no process: the process list cannot be
    // read. It keeps cpuinfo, which the OpenMP runtime reads when the processor's own report of
    // its topology does not suffice. The shared memory folder is emptied too: there the runtime
    // may find a registration that a killed process of the same number left, and without /proc
    // it cannot tell it is stale.
    TempDir dir;
    auto hidden_proc = [&dir](const std::string& command) {
        return testing_support::RunInChild([&] {
            const std::string kept = "'" + dir.path() + "/cpuinfo'";
            execl("/usr/bin/unshare", "unshare", "-rm", "/bin/sh", "-c",
                  ("cp /proc/cpuinfo " + kept + " && mount -t tmpfs none /proc && cp " + kept +
                   " /proc/cpuinfo && mount -t tmpfs none /dev/shm || exit 99; " + command)
                      .c_str(),
                  (char*)nullptr);
            _exit(98);
        });
    };
    if (hidden_proc("exit 0").exit_code != 0) GTEST_SKIP() << "no private mount namespace here";
    WriteSmallJob(dir, "job.inp");
    testing_support::ProgramResult r =
        hidden_proc("cd '" + dir.path() + "' && exec '" + VELLOQUIN_BINARY + "' job.inp");
#ifndef __SANITIZE_ADDRESS__
    // (The leak checker of a sanitizer build needs /proc and fails after the run has ended.)
    EXPECT_EQ(r.exit_code, 0) << r.out;
#endif
    EXPECT_NE(r.out.find("Normal termination at "), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/out/product.xyz"));
}
