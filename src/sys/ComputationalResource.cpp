#include "sys/ComputationalResource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <omp.h>

#include "sys/Platform.h"

namespace ostrel {

int ComputationalResource::mpi_rank = 0;
ComputationalResource::MPIInfo ComputationalResource::mpi_info = {1, {0, 0, 0, 0, 0, 0, 0}};
std::vector<ComputationalResource::Node> ComputationalResource::nodes;
int ComputationalResource::atoms_per_thread = ComputationalResource::AtomsPerThread;
int ComputationalResource::wait_time = -1;
double ComputationalResource::next_wait_check = 0.0;
double ComputationalResource::last_wait_check = 0.0;
double ComputationalResource::last_queue_wait = 0.0;

extern "C" void kmp_set_blocktime(int milliseconds);  // LLVM's OpenMP runtime

namespace {

double SecondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether the user chose how idle threads wait. A GCC runtime setting (GOMP_SPINCOUNT, polls
// of about 10 ns) is passed on as the same time in whole milliseconds, at least one for a
// positive count.
bool UserChoseWaiting()
{
    if (std::getenv("OMP_WAIT_POLICY") || std::getenv("KMP_BLOCKTIME")) return true;
    const char* spins = std::getenv("GOMP_SPINCOUNT");
    if (!spins) return false;
    const double count = std::strtod(spins, nullptr);
    const bool endless = std::strncmp(spins, "inf", 3) == 0 || std::strncmp(spins, "INF", 3) == 0;
    kmp_set_blocktime(endless ? 2147483647 : static_cast<int>(std::ceil(count * 1e-5)));
    return true;
}

}  // namespace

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
    next_wait_check = last_wait_check = 0.0;
    AdaptWaiting();
}

void ComputationalResource::AdaptWaiting()
{
    static const bool user_chose = UserChoseWaiting();
    if (user_chose) return;
    const double now = SecondsNow();
    if (now < next_wait_check) return;
    double wait = 0.0;
    int threads = 0;
    const bool known = Platform::GetOwnRunQueueWait(wait, threads);
    // The share of the time that the process's threads spent ready to run without a processor
    // since the last look.
    const double share = known && last_wait_check > 0.0
                             ? (wait - last_queue_wait) / ((now - last_wait_check) * threads)
                             : 0.0;
    if (getenv("VQ_DEBUG")) fprintf(stderr, "share %.3f threads %d mode %d t %.3f\n", share, threads, wait_time, now);
    // Sleeping threads queue less, hence the lower limit for them to start polling again.
    int chosen = wait_time < 0 ? 0 : wait_time;
    if (last_wait_check > 0.0)
        chosen = share > (wait_time > 0 ? PollingLimit : SleepingLimit) ? 0 : 1;
    if (chosen != wait_time) {
        kmp_set_blocktime(chosen);
#pragma omp parallel
        kmp_set_blocktime(chosen);
    }
    wait_time = chosen;
    last_wait_check = now;
    last_queue_wait = wait;
    next_wait_check = now + WaitCheckInterval;
}

void ComputationalResource::InitializeMPI(int /*argc*/, char** /*argv*/)
{
    mpi_info = MPIInfo{1, {0, 0, 0, 0, 0, 0, 0}};
}

int ComputationalResource::GetOpenMPRank()
{
    return omp_get_thread_num();
}

int ComputationalResource::DefaultThreadCount()
{
    return std::getenv("OMP_NUM_THREADS") ? std::max(omp_get_max_threads(), 1) : 1;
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
