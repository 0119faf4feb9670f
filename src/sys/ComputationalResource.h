#ifndef OSTREL_SYS_COMPUTATIONALRESOURCE_H
#define OSTREL_SYS_COMPUTATIONALRESOURCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "sys/CUDADevice.h"

namespace ostrel {

// The computing environment: one process of rank 0 on one node, with OpenMP threads.
class ComputationalResource {
public:
    struct Node {
        char hostname[2048];
        std::uint64_t total_memory;
        int num_cores;
        int omp_threads;
        int spare_int;
        CUDADevice cuda_device;
    };

    // Stands in for a message-passing process group; only the process count is used.
    struct MPIInfo {
        int num_processes;
        int spare[7];
    };

    static const int MasterRank = 0;

    ComputationalResource() {}
    ~ComputationalResource() {}

    static void Initialize(int num_threads);
    static void InitializeNodesInfo();
    static void Finalize() {}
    static void InitializeOpenMP(int num_threads);
    static void InitializeMPI(int argc, char** argv);
    static void FinalizeMPI() {}

    static int GetOpenMPRank();
    static int GetMPIRank() { return mpi_rank; }
    static const MPIInfo& GetMPIInfo() { return mpi_info; }
    static const std::vector<Node>& GetNodes() { return nodes; }
    static std::string GetUsername();
    static std::string GetNodeName();
    static std::uint64_t GetTotalMemorySize();
    static std::uint64_t GetFreeMemorySize();
    static int GetNumCPUCores();
    // Free bytes of the volume that holds path; 0 when they cannot be determined.
    static std::uint64_t GetFreeDiskSize(const std::string& path);

private:
    static int mpi_rank;
    static MPIInfo mpi_info;
    static std::vector<Node> nodes;
};

}  // namespace ostrel

#endif
