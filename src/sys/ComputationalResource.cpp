#include "sys/ComputationalResource.h"

#include <cstring>
#include <omp.h>

#include "sys/Platform.h"

namespace ostrel {

int ComputationalResource::mpi_rank = 0;
ComputationalResource::MPIInfo ComputationalResource::mpi_info = {1, {0, 0, 0, 0, 0, 0, 0}};
std::vector<ComputationalResource::Node> ComputationalResource::nodes;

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
