#include "sys/ComputationalResource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <omp.h>
#include <unistd.h>
#include VELLOQUIN_OMP_TOOLS_H

#include "sys/Parser.h"
#include "sys/Platform.h"
#include "sys/RunStatus.h"
#include "sys/SafeText.h"

namespace ostrel {

int ComputationalResource::mpi_rank = 0;
ComputationalResource::MPIInfo ComputationalResource::mpi_info = {1, {0, 0, 0, 0, 0, 0, 0}};
std::vector<ComputationalResource::Node> ComputationalResource::nodes;
int ComputationalResource::atoms_per_thread = ComputationalResource::AtomsPerThread;
int ComputationalResource::wait_time = -1;
bool ComputationalResource::user_wait = false;
double ComputationalResource::next_wait_check = 0.0;
double ComputationalResource::last_wait_check = 0.0;
double ComputationalResource::last_queue_wait = 0.0;

// LLVM's OpenMP runtime
extern "C" void kmp_set_blocktime(int milliseconds);
extern "C" std::size_t kmp_get_stacksize_s();
extern "C" void kmp_set_stacksize_s(std::size_t bytes);

namespace {

double SecondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sets how long idle threads poll, for the calling thread and every thread of its team.
void SetWaitTime(int milliseconds)
{
    kmp_set_blocktime(milliseconds);
#pragma omp parallel
    kmp_set_blocktime(milliseconds);
}

// Called by the runtime on every thread it makes, before the thread runs any work.
void ThreadBegins(ompt_thread_t /*type*/, ompt_data_t* /*thread_data*/)
{
    RunStatus::GiveThreadSignalStack();
}

int StartTool(ompt_function_lookup_t lookup, int /*initial_device*/, ompt_data_t* /*tool_data*/)
{
    const auto set_callback = reinterpret_cast<ompt_set_callback_t>(lookup("ompt_set_callback"));
    if (set_callback != nullptr)
        set_callback(ompt_callback_thread_begin, reinterpret_cast<ompt_callback_t>(ThreadBegins));
    return 1;
}

void EndTool(ompt_data_t* /*tool_data*/) {}

}  // namespace

int ComputationalResource::WaitTimeForSpinCount(const std::string& spins)
{
    if (spins.compare(0, 3, "inf") == 0 || spins.compare(0, 3, "INF") == 0) return EndlessWait;
    const double count = std::strtod(spins.c_str(), nullptr);
    if (!(count > 0.0)) return 0;
    return count >= 1e5 * EndlessWait ? EndlessWait : static_cast<int>(std::ceil(count * 1e-5));
}

int ComputationalResource::NextWaitTime(int current, double share)
{
    // Sleeping threads queue less, hence the lower limit for them to start polling again.
    return share > (current > 0 ? PollingLimit : SleepingLimit) ? 0 : 1;
}

int ComputationalResource::WaitTimeAfterLook(int current, double elapsed, double queue_wait,
                                             int team)
{
    if (!(elapsed > 0.0) || elapsed > WaitBaselineGap) return current < 0 ? 1 : current;
    return NextWaitTime(current, queue_wait / (elapsed * std::max(team, 1)));
}

void ComputationalResource::Initialize(int num_threads)
{
    InitializeOpenMP(num_threads);
    mpi_info = MPIInfo{1, {0, 0, 0, 0, 0, 0, 0}};
    InitializeNodesInfo();
}

void ComputationalResource::InitializeNodesInfo()
{
    Node local{};
    std::string host = GetNodeName();
    std::strncpy(local.hostname, host.c_str(), sizeof(local.hostname) - 1);
    local.total_memory = GetTotalMemorySize();
    local.num_cores = GetNumCPUCores();
    local.omp_threads = omp_get_max_threads();
    local.spare_int = 0;
    local.cuda_device.Detect();
    mpi_rank = 0;
    nodes.assign(static_cast<std::size_t>(mpi_info.num_processes), Node{});
    nodes[static_cast<std::size_t>(mpi_rank)] = local;
}

void ComputationalResource::InitializeOpenMP(int num_threads)
{
    omp_set_num_threads(num_threads);
    // A limit of the runtime (OMP_THREAD_LIMIT, KMP_DEVICE_THREAD_LIMIT) caps every team: the
    // count is the team that the runtime will give.
    omp_set_num_threads(std::min(omp_get_max_threads(), omp_get_thread_limit()));
    // Before the runtime makes its threads: a smaller stack setting (OMP_STACKSIZE,
    // KMP_STACKSIZE, GOMP_STACKSIZE) is raised to what the work needs.
    if (kmp_get_stacksize_s() < MinThreadStack) kmp_set_stacksize_s(MinThreadStack);
    // Every thread gets the fatal-signal handler's own stack as the runtime makes it (the
    // tool below); the threads of the first team get it here too, should the tool be turned
    // off (OMP_TOOL=disabled).
#pragma omp parallel
    RunStatus::GiveThreadSignalStack();
    // The user's choice stands: OpenMP's and LLVM's settings are the runtime's own; GCC's is
    // passed on.
    const char* spins = std::getenv("GOMP_SPINCOUNT");
    user_wait = std::getenv("OMP_WAIT_POLICY") || std::getenv("KMP_BLOCKTIME") || spins;
    if (user_wait) wait_time = -1;
    next_wait_check = last_wait_check = 0.0;
    if (spins && !std::getenv("OMP_WAIT_POLICY") && !std::getenv("KMP_BLOCKTIME"))
        SetWaitTime(WaitTimeForSpinCount(spins));
    AdaptWaiting(omp_get_max_threads());
}

void ComputationalResource::AdaptWaiting(int team)
{
    if (user_wait) return;
    const double now = SecondsNow();
    if (now < next_wait_check) return;
    // The process's threads' time ready to run without a processor, which the team's threads
    // make up: threads outside the team idle (where the system does not tell, none: threads
    // poll). Their count counts the idle ones too, and goes unused.
    double wait = 0.0;
    int threads = 0;
    const bool known = Platform::GetOwnRunQueueWait(wait, threads);
    const double elapsed = last_wait_check > 0.0 ? now - last_wait_check : 0.0;
    const int chosen =
        WaitTimeAfterLook(wait_time, elapsed, known ? wait - last_queue_wait : 0.0, team);
    if (chosen != wait_time) SetWaitTime(chosen);
    wait_time = chosen;
    last_wait_check = now;
    last_queue_wait = wait;
    next_wait_check = now + WaitCheckInterval;
}

void ComputationalResource::RemoveRuntimeRegistration()
{
    // The runtime's name for the file: /dev/shm/__KMP_REGISTERED_LIB_<pid>_<uid>.
    SafeText name;
    name.Add("/dev/shm/__KMP_REGISTERED_LIB_");
    name.AddUnsigned(static_cast<unsigned long long>(getpid()));
    name.Add("_");
    name.AddUnsigned(static_cast<unsigned long long>(getuid()));
    unlink(name.Text());
}

void ComputationalResource::InitializeMPI(int /*argc*/, char** /*argv*/)
{
    mpi_info = MPIInfo{1, {0, 0, 0, 0, 0, 0, 0}};
}

int ComputationalResource::GetOpenMPRank()
{
    return omp_get_thread_num();
}

bool ComputationalResource::ThreadCountOfSetting(const std::string& value, int& count)
{
    // A list (counts of nested levels) sets the outermost level with its first count.
    return Parser::ParseInteger(value.substr(0, value.find(',')), count) && count > 0;
}

ComputationalResource::Share ComputationalResource::StaticShare(int count)
{
    const int t = omp_get_thread_num(), T = omp_get_num_threads();
    const int base = count / T, extra = count % T;
    const int first = t * base + std::min(t, extra);
    return Share{first, first + base + (t < extra ? 1 : 0)};
}

int ComputationalResource::TeamFor(std::int64_t atoms)
{
    const int threads = omp_get_max_threads();
    if (atoms_per_thread <= 1) return threads;
    return static_cast<int>(
        std::max<std::int64_t>(1, std::min<std::int64_t>(threads, atoms / atoms_per_thread)));
}

std::string ComputationalResource::GetUsername()
{
    return Platform::GetUserName();
}

std::string ComputationalResource::GetNodeName()
{
    return Platform::GetHostName();
}

std::uint64_t ComputationalResource::GetTotalMemorySize()
{
    return Platform::GetTotalPhysicalMemory();
}

std::uint64_t ComputationalResource::GetFreeMemorySize()
{
    return Platform::GetAvailablePhysicalMemory();
}

int ComputationalResource::GetNumCPUCores()
{
    return Platform::GetProcessorCount();
}

std::uint64_t ComputationalResource::GetFreeDiskSize(const std::string& path)
{
    std::uint64_t bytes = 0;
    return Platform::GetFreeDiskBytes(path, bytes) ? bytes : 0;
}

}  // namespace ostrel

// The runtime looks for this entry when it starts, and then reports to the tool it returns.
extern "C" ompt_start_tool_result_t* ompt_start_tool(unsigned int /*omp_version*/,
                                                     const char* /*runtime_version*/)
{
    static ompt_start_tool_result_t tool = {ostrel::StartTool, ostrel::EndTool, {0}};
    return &tool;
}
