#ifndef OSTREL_SYS_COMPUTATIONALRESOURCE_H
#define OSTREL_SYS_COMPUTATIONALRESOURCE_H

#include <cstddef>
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
    // LLVM's OpenMP runtime registers each process in a shared-memory file that only a normal
    // exit removes; a run ended by a signal, or a child process that ends with _exit, removes it
    // here (async-signal-safe; nothing happens when there is none).
    static void RemoveRuntimeRegistration();
    static void FinalizeMPI() {}

    static int GetOpenMPRank();
    // The thread count that a value of OMP_NUM_THREADS sets: its first count; false when that
    // is not a positive integer.
    static bool ThreadCountOfSetting(const std::string& value, int& count);
    // The least stack of a worker thread, in bytes: far more than the work's deepest calls take.
    static const std::size_t MinThreadStack = 1 << 20;
    // The most threads a run takes: far more than the processors of any node, and few enough
    // for the runtime to create them all.
    static const int MaxThreads = 4096;
    // The team of a parallel region over a system of the given atom count: the thread count set
    // at start, but no more than one thread per AtomsPerThread atoms, and at least one. Below
    // that size, waking threads costs more than they gain (and far more on a busy machine).
    static int TeamFor(std::int64_t atoms);
    // Changes the atoms per thread of TeamFor (tests run small systems on every thread with 1).
    static void SetAtomsPerThread(int atoms) { atoms_per_thread = atoms; }
    static int GetAtomsPerThread() { return atoms_per_thread; }
    static const int AtomsPerThread = 500;
    // How idle threads wait for the next parallel loop, chosen from the load of the machine
    // unless the user chose (OMP_WAIT_POLICY, KMP_BLOCKTIME, or GOMP_SPINCOUNT passed on): they
    // poll for a millisecond, which bridges the serial stretches between the loops of a dynamics
    // step, or they sleep at once and leave the processors to the threads still at work. Polling
    // threads go to sleep when the team's threads spend more than PollingLimit of their time
    // waiting for a processor (other processes keep most cores busy); sleeping threads poll again
    // below SleepingLimit. Threads poll at first; Initialize takes a first look, every force-field
    // evaluation calls this with its team, and it looks again at most every WaitCheckInterval
    // seconds.
    static void AdaptWaiting(int team);
    static constexpr double WaitCheckInterval = 0.1;
    static constexpr double PollingLimit = 0.5;
    static constexpr double SleepingLimit = 0.1;
    // A look more than this many seconds after the last one follows a serial stretch (such as
    // the growth between two relaxations), whose waits say nothing about the team's.
    static constexpr double WaitBaselineGap = 5 * WaitCheckInterval;
    // The waiting time after a look at the machine: current is the time chosen so far, share the
    // share of the time that the team's threads spent waiting for a processor since the last.
    static int NextWaitTime(int current, double share);
    // The waiting time after a look elapsed seconds after the last one (0: none before), while
    // the process's threads spent queue_wait seconds waiting for a processor: the share is that
    // wait over the team's time. After a gap longer than WaitBaselineGap, or at the first look,
    // the look is only the baseline for the next one, and the choice so far stands (polling at
    // first).
    static int WaitTimeAfterLook(int current, double elapsed, double queue_wait, int team);
    // The waiting time in milliseconds for a GOMP_SPINCOUNT value (polls of about 10 ns): at
    // least 1 for a positive count, EndlessWait for "infinite".
    static int WaitTimeForSpinCount(const std::string& spins);
    static const int EndlessWait = 2147483647;
    // The waiting time of idle threads last chosen, in milliseconds (0 sleeping, 1 polling; -1
    // before the first choice, or when the user chose).
    static int GetWaitTime() { return wait_time; }
    // The calling thread's share of count items under a static schedule: a contiguous block of
    // count / T items (T the size of its team), one more for the first count % T threads. The
    // same items go to the same thread number on every call.
    struct Share {
        int first;
        int last;
    };
    static Share StaticShare(int count);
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
    static int atoms_per_thread;
    static int wait_time;
    static bool user_wait;
    static double next_wait_check;
    static double last_wait_check;
    static double last_queue_wait;
};

}  // namespace ostrel

#endif
