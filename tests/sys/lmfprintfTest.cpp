// The log as a user meets it on a slow standard output that another program left non-blocking:
// a pipe or a terminal whose reader falls behind.
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <regex>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/RunProgram.h"

using testing_support::TempDir;

namespace {

// A growth of 12 units with 2,000 dynamics steps and a row every 10 steps: a log of about
// 120 kB, which the program writes far faster than the reader below takes it.
void WriteLongJob(const TempDir& dir)
{
    dir.Write("node.xyz", testing_support::ReadFile(std::string(VELLOQUIN_SOURCE_DIR) +
                                                    "/examples/paf-diamond/tetraphenylmethane.xyz"));
    dir.Write("job.inp", "unit\nnode.xyz 12\nend\ngrow\ndir_fn out\nnum_steps 11\nend\n"
                         "opt\nnum_steps 20\nend\nmd\nnum_steps 2000\noutput_freq 10\nend\n");
}

// Runs the job in dir with standard output on out and returns what the reader in took: it
// starts late, once the run has written all that fits (what waits there stays the same for a
// while) or has ended, and reads small pieces with pauses. Standard error goes to
// dir/stderr.txt.
testing_support::ProgramResult RunIntoSlowReader(const TempDir& dir, int out, int in)
{
    const pid_t pid = testing_support::ForkChild();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        dup2(out, STDOUT_FILENO);
        close(err);
        close(out);
        close(in);
        execl(VELLOQUIN_BINARY, VELLOQUIN_BINARY, "job.inp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out);
    int status = 0, waiting = -1, unchanged = 0;
    bool reaped = false;
    while (unchanged < 100 && !(reaped = waitpid(pid, &status, WNOHANG) == pid)) {
        int count = 0;
        ioctl(in, FIONREAD, &count);
        unchanged = count == waiting && count > 0 ? unchanged + 1 : 0;
        waiting = count;
        usleep(2000);
    }
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof(buffer));
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            usleep(200);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the end, or EIO from a terminal whose other side has closed
        }
    }
    close(in);
    if (!reaped) waitpid(pid, &status, 0);
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Checks that the log holds every growth step and every dynamics row, each line whole, and
// ends with the closing block.
void ExpectWholeLog(const std::string& log, const std::string& note)
{
    std::istringstream lines(log);
    std::string line;
    int next_reaction = 1, next_row = 0, runs = 0;
    const std::regex row("^ +(\\d+)( +-?\\d+\\.\\d+){12} +\\d+\\.\\d{3}$");
    const std::regex row_start("^ +\\d+ +\\d+\\.\\d{5} .*");
    const std::regex reaction("^Reaction step: (\\d+)$");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, reaction)) {
            EXPECT_EQ(std::stoi(m[1]), next_reaction++) << note << ": " << line;
        } else if (std::regex_match(line, m, row)) {
            EXPECT_EQ(std::stoi(m[1]), next_row) << note << ": " << line;
            next_row = std::stoi(m[1]) == 2000 ? 0 : next_row + 10;
            if (next_row == 0) ++runs;
        } else if (std::regex_match(line, row_start)) {
            ADD_FAILURE() << note << ": a cut or joined row: " << line;
        }
    }
    EXPECT_EQ(next_reaction, 12) << note;
    EXPECT_GE(runs, 1) << note;
    EXPECT_EQ(next_row, 0) << note;
    EXPECT_TRUE(std::regex_search(log, std::regex("\nNormal termination at [^\n]*\\.\nTotal run time: "
                                                  "[^\n]* milliseconds\\.\n$")))
        << note << ": " << log.substr(log.size() > 300 ? log.size() - 300 : 0);
}

}  // namespace

TEST(LogOutput, ASlowNonBlockingStandardOutputGetsTheWholeLog)
{
    // A pipe of 4 kB and a pseudo-terminal (raw, so that the text passes unchanged), both
    // non-blocking on the program's side: each write that finds them full waits for room.
    const std::pair<const char*, std::function<bool(int&, int&)>> outputs[] = {
        {"pipe",
         [](int& out, int& in) {
             int fds[2];
             if (pipe(fds) != 0) return false;
             in = fds[0];
             out = fds[1];
             return fcntl(out, F_SETPIPE_SZ, 4096) >= 0;
         }},
        {"pseudo-terminal",
         [](int& out, int& in) {
             if (openpty(&in, &out, nullptr, nullptr, nullptr) != 0) return false;
             termios raw{};
             if (tcgetattr(out, &raw) != 0) return false;
             cfmakeraw(&raw);
             return tcsetattr(out, TCSANOW, &raw) == 0;
         }},
    };
    for (const auto& output : outputs) {
        TempDir dir;
        WriteLongJob(dir);
        int out = -1, in = -1;
        ASSERT_TRUE(output.second(out, in)) << output.first;
        ASSERT_EQ(fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK), 0);
        const testing_support::ProgramResult r = RunIntoSlowReader(dir, out, in);
        EXPECT_EQ(r.exit_code, 0) << output.first;
        EXPECT_EQ(testing_support::ReadFile(dir.path() + "/stderr.txt"), "") << output.first;
        ExpectWholeLog(r.out, output.first);
    }
}
