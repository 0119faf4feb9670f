// Runs stopped at any moment, as a user meets them: the built program killed at random moments
// of a growth and of a dynamics run, and a disk that takes no more bytes. Every file left behind
// is whole: snapshots load back as units, frames and log lines are complete, and no temporary
// file is left.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "chem/Molecule.h"
#include "support/JobRun.h"

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool IsNumber(const std::string& word)
{
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    return !word.empty() && *end == '\0';
}

// Whole lines of whole frames: the atom count, the comment, one line of a symbol and three
// numbers per atom. (A run stopped before its first frame may leave an empty file.)
bool WholeTrajectory(const std::string& text)
{
    if (!text.empty() && !EndsWith(text, "\n")) return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t n = std::stoul(line);
        if (!std::getline(in, line) || line.rfind("i = ", 0) != 0) return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::getline(in, line)) return false;
            const std::vector<std::string> w = Words(line);
            if (w.size() != 4 || !IsNumber(w[1]) || !IsNumber(w[2]) || !IsNumber(w[3])) return false;
        }
    }
    return true;
}

// The two heading lines, then lines of 14 numbers; or nothing.
bool WholeLog(const std::string& text)
{
    if (text.empty()) return true;
    if (!EndsWith(text, "\n")) return false;
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 2; ++i)
        if (!std::getline(in, line) || Words(line).size() != (i == 0 ? 14u : 13u)) return false;
    while (std::getline(in, line)) {
        const std::vector<std::string> w = Words(line);
        if (w.size() != 14) return false;
        for (const std::string& word : w)
            if (!IsNumber(word)) return false;
    }
    return true;
}

// A snapshot loads back as a building unit, and nothing of its end is missing.
bool WholeSnapshot(const std::string& path, const std::string& text)
{
    const testing_support::ProgramResult r = testing_support::RunInChild([&path] {
        ostrel::Molecule unit;
        std::printf("%s", unit.LoadFromXYZ(path, false, "U0") ? "loaded" : "refused");
    });
    return r.out == "loaded" && EndsWith(text, "\n\n");
}

// Why the file is not whole, or an empty text.
std::string Fault(const std::filesystem::path& file)
{
    const std::string path = file.string();
    const std::string name = file.filename().string();
    const std::string text = ReadFile(path);
    bool whole = true;
    if (EndsWith(name, ".tmp"))
        whole = false;
    else if (EndsWith(name, "-md-traj.xyz"))
        whole = WholeTrajectory(text);
    else if (EndsWith(name, "-md-log.txt"))
        whole = WholeLog(text);
    else if (EndsWith(name, ".xyz"))
        whole = WholeSnapshot(path, text);
    else if (EndsWith(name, ".pdb"))
        whole = text.rfind("REMARK", 0) == 0 && EndsWith(text, "\nEND\n");
    else if (EndsWith(name, "-resgraph.txt"))
        whole = std::regex_match(text, std::regex("([0-9]+ [0-9]+\n)*"));
    else if (EndsWith(name, ".psf"))
        whole = text.rfind("PSF EXT\n", 0) == 0 && EndsWith(text, "!NGRP\n       0       0       0\n\n");
    else if (EndsWith(name, "-naive.prm"))
        whole = text.rfind("! Naive", 0) == 0 && EndsWith(text, "\nEND\n\n");
    else
        return "unknown file " + path;
    if (text.find("nan") != std::string::npos || text.find("inf") != std::string::npos) whole = false;
    return whole ? std::string() : "broken file " + path;
}

// Every file in the output folder is whole; the number of files checked.
int ExpectWholeFiles(const std::string& folder, const std::string& trial)
{
    int count = 0;
    if (!std::filesystem::exists(folder)) return 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(Fault(entry.path()), "") << trial;
        ++count;
    }
    return count;
}

// The tetraphenylmethane node and a job of the given blocks in a fresh folder.
void WriteJob(const TempDir& dir, const std::string& job)
{
    dir.Write("node.xyz", ReadFile(testing_support::ExampleFile("paf-diamond/tetraphenylmethane.xyz")));
    dir.Write("job.inp", job);
}

// How the signals of a trial reach the run: sent to the process, or to one of its worker
// threads (a run of two threads), as a process monitor's thread view sends them.
enum class Receiver { Process, WorkerThread };

// Starts the program in dir, its standard output in dir/log.txt; a hang ends after HangLimit.
pid_t Start(const TempDir& dir, Receiver receiver = Receiver::Process)
{
    const pid_t pid = testing_support::ForkChild();
    if (pid == 0) {
        alarm(testing_support::HangLimit);
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        const int log = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, STDOUT_FILENO);
        close(log);
        if (receiver == Receiver::WorkerThread)
            execl(VELLOQUIN_BINARY, VELLOQUIN_BINARY, "job.inp", "-n", "2", static_cast<char*>(nullptr));
        else
            execl(VELLOQUIN_BINARY, VELLOQUIN_BINARY, "job.inp", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Sends sig to the process, or to a thread of it other than the main one: alternately with
// kill() (the thread's number names its process, and the thread gets the signal first) and with
// tgkill() (the thread alone). False when no such thread was found.
bool Send(pid_t pid, int sig, Receiver receiver, int trial)
{
    if (receiver == Receiver::Process) return kill(pid, sig) == 0;
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        if (tid == pid) continue;
        return (trial % 4 < 2 ? kill(tid, sig) : static_cast<int>(syscall(SYS_tgkill, pid, tid, sig))) == 0;
    }
    return false;
}

// The exit code of the child, or -1 when a signal ended it.
int Wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

typedef std::chrono::steady_clock Clock;

// Starts the program in dir and waits until its output folder exists: the run has then begun
// its work, and its signal handlers (set first in its start-up) are in place. Returns the time
// the folder was first seen (the run may have ended since).
Clock::time_point StartWork(const TempDir& dir, pid_t& pid, Receiver receiver = Receiver::Process)
{
    pid = Start(dir, receiver);
    const std::string out = dir.path() + "/out";
    while (!std::filesystem::exists(out)) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ADD_FAILURE() << "the run ended before it made its output folder";
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Clock::now();
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The number of runs to stop: fewer in the sanitizer build, whose runs are far slower.
int Trials(int n)
{
#ifdef __SANITIZE_ADDRESS__
    return n / 4;
#else
    return n;
#endif
}

// Kills runs of the job at random moments of their work (from the output folder on),
// alternately with SIGTERM and SIGINT, and checks every file each leaves, until wanted runs have
// been stopped with files written; returns how many were. Each run ends with code 1 through
// the handler, whose block is the last the log holds, or with 0 when it ended before its
// signal; how long the work takes is measured once, and halved whenever a run ends first, so
// that later signals come earlier (on a busy or an idle machine alike).
int KillAtRandomMoments(const std::string& job, int wanted, Receiver receiver = Receiver::Process)
{
    double seconds = 0.0;
    {
        TempDir dir;
        WriteJob(dir, job);
        pid_t pid;
        const Clock::time_point start = StartWork(dir, pid, receiver);
        EXPECT_EQ(Wait(pid), 0);
        seconds = SecondsSince(start);
    }
    std::mt19937 random(std::random_device{}());
    int killed = 0;
    for (int trial = 0; killed < wanted && trial < 10 * wanted; ++trial) {
        TempDir dir;
        WriteJob(dir, job);
        const double delay = std::uniform_real_distribution<double>(0.0, seconds)(random);
        const int sig = trial % 2 == 0 ? SIGTERM : SIGINT;
        pid_t pid;
        StartWork(dir, pid, receiver);
        if (pid < 0) break;
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        Send(pid, sig, receiver, trial);
        const int code = Wait(pid);
        const std::string name = "trial " + std::to_string(trial) + ", signal " + std::to_string(sig) +
                                 " after " + std::to_string(delay) + " s";
        EXPECT_TRUE(code == 1 || code == 0) << name;
        if (code == 0) seconds *= 0.5;
        if (code != 1) continue;
        const std::string log = ReadFile(dir.path() + "/log.txt");
        const std::string block = sig == SIGTERM ? "\n===== (@ o @) =====\nError occurs: Recieve signal: SIGTERM"
                                                 : "\n===== (@ o @) =====\nError occurs: Recieve signal: SIGINT";
        const std::string end = log.substr(log.size() - std::min<std::size_t>(log.size(), 400));
        EXPECT_NE(log.find(block), std::string::npos) << name << end;
        EXPECT_EQ(log.find("===== (@ o @) ====="), log.rfind("===== (@ o @) =====")) << name;
        if (ExpectWholeFiles(dir.path() + "/out", name) > 0) ++killed;
    }
    return killed;
}

}  // namespace

TEST(WholeFiles, KilledGrowthLeavesWholeFiles)
{
    // Forty growth steps whose snapshots grow to about 180 kB, and a short final relaxation.
    const int killed = KillAtRandomMoments(
        "unit\nnode.xyz 60\nend\ngrow\ndir_fn out\nnum_steps 40\nmd_freq 1000\nend\n"
        "opt\nnum_steps 5\nend\nmd\nnum_steps 20\noutput_freq 1\nend\n",
        Trials(12));
    EXPECT_EQ(killed, Trials(12));
}

TEST(WholeFiles, KilledDynamicsLeaveWholeFramesAndLines)
{
    // A frame of about 30 kB and a log line at every step; a short cutoff and 0 K make a step
    // cheap next to its output.
    const int killed = KillAtRandomMoments(
        "unit\nnode.xyz 12\nend\ngrow\ndir_fn out\nnum_steps 12\nmd_freq 1000\nend\n"
        "charmm\nrcutoff 5\nrswitch 4\nend\nopt\nnum_steps 5\nend\nmd\nnum_steps 300\noutput_freq 1\ntemp 0\nend\n",
        Trials(9));
    EXPECT_EQ(killed, Trials(9));
}

TEST(WholeFiles, SignalsToAWorkerThreadEndTheRunAsSignalsToTheProcess)
{
    // The growth job of the test above, run with two threads: the main thread stops where it
    // stands, so that it writes nothing after the block and leaves no temporary file.
    const int killed = KillAtRandomMoments(
        "unit\nnode.xyz 60\nend\ngrow\ndir_fn out\nnum_steps 40\nmd_freq 1000\nend\n"
        "opt\nnum_steps 5\nend\nmd\nnum_steps 20\noutput_freq 1\nend\n",
        Trials(24), Receiver::WorkerThread);
    EXPECT_EQ(killed, Trials(24));
}

TEST(WholeFiles, FullDiskEndsTheRunWithWholeFiles)
{
    // Files may grow to 100 kB: growth fails at a snapshot, dynamics at an appended frame.
    struct Case {
        std::string job;
        std::string message;
    };
    const Case cases[] = {
        {"unit\nnode.xyz 60\nend\ngrow\ndir_fn out\nnum_steps 40\nmd_freq 1000\nend\n",
         "Cannot write \"out/[0-9]+\\.xyz\": File too large\\. \\(in src/chem/Molecule at line N, void ostrel::Molecule::SaveAsXYZ.*"},
        {"unit\nnode.xyz 3\nend\ngrow\ndir_fn out\nnum_steps 2\nmd_freq 1000\nend\nopt\nnum_steps 5\nend\n"
         "md\nnum_steps 1000\noutput_freq 1\nend\n",
         "Cannot write \"out/product-relax-md-traj\\.xyz\": File too large\\. \\(in src/chem/Molecule .*"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteJob(dir, c.job);
        const testing_support::ProgramResult r = testing_support::RunInChild([&dir] {
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            const rlimit limit = {100000, 100000};
            setrlimit(RLIMIT_FSIZE, &limit);
            execl(VELLOQUIN_BINARY, VELLOQUIN_BINARY, "job.inp", static_cast<char*>(nullptr));
            _exit(127);
        });
        EXPECT_EQ(r.exit_code, 1) << c.job;
        const std::string message = testing_support::ErrorMessage(r.out);
        EXPECT_TRUE(std::regex_match(message, std::regex(c.message))) << message;
        EXPECT_GT(ExpectWholeFiles(dir.path() + "/out", c.job), 0);
    }
}

TEST(WholeFiles, LinksAndPipesAtOutputNamesAreReplacedNotFollowed)
{
    // While the run grows its product, links to a file outside the output folder and named pipes
    // are planted at names of its last files and their temporary files. The run replaces them
    // and neither writes to the file they point to nor waits for a reader.
    namespace fs = std::filesystem;
    TempDir dir;
    WriteJob(dir, "unit\nnode.xyz 30\nend\ngrow\ndir_fn out\nnum_steps 20\nmd_freq 1000\nend\n"
                  "opt\nnum_steps 5\nend\nmd\nnum_steps 10\noutput_freq 1\nend\n");
    const std::string victim = dir.Write("victim.txt", "victim\n");
    pid_t pid;
    StartWork(dir, pid);
    ASSERT_GT(pid, 0);
    const std::string out = dir.path() + "/out/";
    std::error_code taken;  // (a name the run has written already keeps its file)
    for (const char* link : {"product.xyz", "product.xyz.tmp", "product-relax-naive.prm.tmp",
                             "product-relax-md-log.txt", "product-relax-md-traj.xyz"})
        fs::create_symlink(victim, out + link, taken);
    for (const char* pipe : {"product.pdb", "product-relax.psf", "product-resgraph.txt.tmp"})
        mkfifo((out + pipe).c_str(), 0600);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(ReadFile(victim), "victim\n");
    for (const auto& entry : fs::directory_iterator(out)) {
        // A planted name that the run did not come to.
        if (!fs::is_regular_file(entry.symlink_status())) fs::remove(entry.path());
    }
    for (const char* name : {"product.xyz", "product.pdb", "product-resgraph.txt", "product-relax.psf",
                             "product-relax-naive.prm", "product-relax-md-log.txt", "product-relax-md-traj.xyz"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out + name))) << name;
    EXPECT_GT(ExpectWholeFiles(out, "planted links and pipes"), 0);
}
