#include "sys/ComputationalResource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <omp.h>

#include "sys/Platform.h"

namespace ostrel {

int ComputationalResource::mpi_rank = 0;
ComputationalResource::MPIInfo ComputationalResource::mpi_info = {1, {0, 0, 0, 0, 0, 0, 0}};
std::vector<ComputationalResource::Node> ComputationalResource::nodes;
int ComputationalResource::atoms_per_thread = ComputationalResource::AtomsPerThread;

namespace {

// How long idle OpenMP threads wait actively, in polls of about 10 ns, before they sleep. Long
// enough to bridge the short serial stretches between the loops of a dynamics step or an
// optimiser iteration on a quiet machine; short enough that on a machine busy with other work
// the waiting threads give their cores back soon (libgomp's default polls for milliseconds).
const char* const SpinCount = "10000";

// Chooses the OpenMP waiting behaviour unless the user did. The runtime reads its settings from
// the environment when it loads, so this runs as a pre-initialiser, before any shared library's
// static initialisation; the program, the tests and the benchmarks all link it.
void ChooseWaitPolicy(int, char**, char**)
{
    if (!std::getenv("OMP_WAIT_POLICY") && !std::getenv("GOMP_SPINCOUNT"))
        setenv("GOMP_SPINCOUNT", SpinCount, 0);
}

__attribute__((section(".preinit_array"), used)) void (*const choose_wait_policy)(int, char**,
                                                                                  char**) =
    &ChooseWaitPolicy;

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
