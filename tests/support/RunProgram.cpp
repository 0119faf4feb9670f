#include "support/RunProgram.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "sys/ComputationalResource.h"

namespace testing_support {

namespace {

// Forks; the child runs child_body with standard output on a pipe, the parent collects it all.
ProgramResult CaptureChild(const std::function<void()>& child_body)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {"", -1};
    std::fflush(stdout);
    pid_t pid = ForkChild();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        child_body();
        std::fflush(stdout);
        // A body that used the runtime registered it again; _exit skips the runtime's clean-up.
        ostrel::ComputationalResource::RemoveRuntimeRegistration();
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

pid_t ForkChild()
{
    const pid_t pid = fork();
    if (pid != 0) return pid;
    ostrel::ComputationalResource::RemoveRuntimeRegistration();
    // The child starts as from an interactive shell, whatever the suite was started from (nohup,
    // a background job): no signal ignored or blocked.
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        struct sigaction inherited {};
        if (sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    return pid;
}

ProgramResult RunInChild(const std::function<void()>& body)
{
    return CaptureChild(body);
}

ProgramResult RunVelloquin(const std::vector<std::string>& args, const std::string& cwd,
                           unsigned time_limit)
{
    return CaptureChild([&]() {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        alarm(time_limit);  // the alarm outlives exec
        std::string program = VELLOQUIN_BINARY;
        std::vector<std::string> copies(args);
        std::vector<char*> argv{&program[0]};
        for (std::string& a : copies) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    });
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velloquin-test-XXXXXX").string();
    char* made = mkdtemp(&pattern[0]);
    path_ = made != nullptr ? std::string(made) : std::string();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& text) const
{
    std::string full = path_ + "/" + name;
    std::ofstream(full, std::ios::binary) << text;
    return full;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string MaskLineNumbers(const std::string& text)
{
    return std::regex_replace(text, std::regex(" at line [0-9]+, "), " at line N, ");
}

}  // namespace testing_support
