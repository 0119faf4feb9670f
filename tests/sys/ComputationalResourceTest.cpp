// Threads: the thread count of a run, small systems on one thread, and how idle threads wait.
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <omp.h>
#include <regex>
#include <unistd.h>

#include <gtest/gtest.h>

#include "charmm/PotentialTestSupport.h"
#include "sys/ComputationalResource.h"
#include "sys/Platform.h"
#include "sys/RunStatus.h"
#include "support/RunProgram.h"

using ostrel::ComputationalResource;
using testing_support::TempDir;

TEST(ComputationalResource, EveryThreadThatTheRuntimeMakesHasTheSignalHandlersStack)
{
    // A team larger than any before makes new threads long after the start: the runtime tells
    // the program of each one it makes, which then gets the handler's own stack.
    const int team = omp_get_max_threads() + 3 * omp_get_num_procs() + 8;
    int members = 0, with_stack = 0;
#pragma omp parallel num_threads(team) reduction(+ : members, with_stack)
    {
        stack_t own{};
        sigaltstack(nullptr, &own);
        members += 1;
        with_stack += (own.ss_flags & SS_DISABLE) == 0 &&
                      own.ss_size == ostrel::RunStatus::SignalStackSize;
    }
    EXPECT_EQ(members, team);
    EXPECT_EQ(with_stack, team);
}

TEST(ComputationalResource, ThreadCountFromTheCommandLineElseOMP_NUM_THREADS)
{
    struct Case {
        const char* omp_num_threads;  // nullptr: not set
        bool option;                  // "-n 2" on the command line
        int threads;
    };
    const Case cases[] = {{nullptr, false, 1}, {"3", false, 3}, {"3", true, 2}, {nullptr, true, 2}};
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("job.inp", "");
        const testing_support::ProgramResult r = testing_support::RunInChild([&] {
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            if (c.omp_num_threads)
                setenv("OMP_NUM_THREADS", c.omp_num_threads, 1);
            else
                unsetenv("OMP_NUM_THREADS");
            if (c.option)
                execl(VELLOQUIN_BINARY, VELLOQUIN_BINARY, "job.inp", "-n", "2", nullptr);
            else
                execl(VELLOQUIN_BINARY, VELLOQUIN_BINARY, "job.inp", nullptr);
            _exit(127);
        });
        std::smatch row;
        const std::regex node_row("\n    0 .{20} +\\d+ +\\d+ +(\\d+)\n");
        ASSERT_TRUE(std::regex_search(r.out, row, node_row))
            << r.out;
        EXPECT_EQ(std::stoi(row[1]), c.threads)
            << (c.omp_num_threads ? c.omp_num_threads : "unset") << (c.option ? ", -n 2" : "");
    }
}

TEST(ComputationalResource, SmallSystemsRunOnOneThread)
{
    // 48 atoms at 8 threads evaluate exactly as on one thread: every loop runs on one.
    const int saved = ComputationalResource::GetAtomsPerThread();
    ComputationalResource::SetAtomsPerThread(ComputationalResource::AtomsPerThread);
    const testing_support::PotentialSystem s = testing_support::FixtureBox(4, 6.0, 3);
    std::vector<double> results[2];
    for (int k = 0; k < 2; ++k) {
        ComputationalResource::Initialize(k == 0 ? 1 : 8);
        EXPECT_EQ(ComputationalResource::TeamFor(static_cast<int>(s.x.size())), 1);
        TempDir dir;
        ostrel::CHARMMPotential potential;
        ostrel::CHARMMPotential::CHARMMArgs args;
        args.rcutoff = 8.0;
        args.rswitch = 6.0;
        testing_support::SetUp(potential, dir, s, testing_support::FixtureParameters(), args);
        std::vector<ostrel::Vec3D> g(s.x.size());
        results[k].push_back(potential.CalcEnergyGrad(s.x.data(), g.data()));
        for (const ostrel::Vec3D& v : g) results[k].insert(results[k].end(), {v.x, v.y, v.z});
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(),
                          results[0].size() * sizeof(double)),
              0);
    // The team grows by one thread per AtomsPerThread atoms, up to the thread count.
    for (const auto& c : {std::make_pair(499, 1), std::make_pair(1000, 2), std::make_pair(3999, 7),
                          std::make_pair(4000, 8), std::make_pair(100000, 8)})
        EXPECT_EQ(ComputationalResource::TeamFor(c.first), c.second) << c.first << " atoms";
    ComputationalResource::SetAtomsPerThread(saved);
    ComputationalResource::Initialize(1);
}

TEST(ComputationalResource, IdleThreadsSleepWhenTheMachineIsBusyAndPollWhenItIsNot)
{
    struct Case {
        int current;
        double share;  // of the time the threads waited for a processor
        int next;
    };
    const Case cases[] = {{1, 0.0, 1}, {1, 0.45, 1}, {1, 0.55, 0}, {0, 0.2, 0}, {0, 0.12, 0},
                          {0, 0.05, 1}, {-1, 0.0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ComputationalResource::NextWaitTime(c.current, c.share), c.next)
            << "from " << c.current << " at " << c.share;
    // The process's time on run queues is known on this system.
    double seconds = -1.0;
    int threads = 0;
    ASSERT_TRUE(ostrel::Platform::GetOwnRunQueueWait(seconds, threads));
    EXPECT_GE(seconds, 0.0);
    EXPECT_GE(threads, 1);
}

TEST(ComputationalResource, ALookAfterALongPauseOnlyTakesABaseline)
{
    // A look's share is the queue wait over the team's time since the last look. A look long
    // after the last (a serial stretch between two relaxations, when only one thread worked)
    // keeps the choice and only starts the next average.
    const double gap = ComputationalResource::WaitBaselineGap;
    struct Case {
        int current;
        double elapsed;     // seconds since the last look; 0: none before
        double queue_wait;  // seconds the threads waited for a processor in between
        int team;
        int next;
    };
    const Case cases[] = {
        {-1, 0.0, 0.0, 8, 1},              // the first look: polling
        {1, 0.1, 0.3, 4, 0},               // 0.75 of the team's time: sleep
        {1, 0.1, 0.3, 8, 1},               // 0.375 of a team twice the size: poll on
        {0, 0.1, 0.05, 8, 1},              // sleeping, 1/16: poll again
        {0, gap, 2.0 * gap, 8, 0},         // 1/4 over the longest average: sleep on
        {0, gap, 0.2, 8, 1},               // 1/20 over the longest average: poll again
        {0, 2.0 * gap, 0.2, 8, 0},         // after a pause: sleep on
        {1, 2.0 * gap, 10.0 * gap, 2, 1},  // after a pause, however much waited: poll on
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputationalResource::WaitTimeAfterLook(c.current, c.elapsed, c.queue_wait,
                                                           c.team),
                  c.next)
            << "from " << c.current << " after " << c.elapsed << " s, " << c.queue_wait
            << " s waited by " << c.team;
}

TEST(ComputationalResource, TheUsersWaitingSettingStands)
{
    // Each in a fresh process, as the program starts: the user's setting leaves the choice to
    // the runtime (-1); without one the program chooses, starting with polling threads (1).
    struct Case {
        const char* name;
        const char* value;
        int wait_time;
    };
    const Case cases[] = {{"OMP_WAIT_POLICY", "passive", -1}, {"KMP_BLOCKTIME", "5", -1},
                          {"GOMP_SPINCOUNT", "100000", -1}, {nullptr, nullptr, 1}};
    for (const Case& c : cases) {
        const testing_support::ProgramResult r = testing_support::RunInChild([&] {
            for (const char* name : {"OMP_WAIT_POLICY", "KMP_BLOCKTIME", "GOMP_SPINCOUNT"})
                unsetenv(name);
            if (c.name) setenv(c.name, c.value, 1);
            ComputationalResource::Initialize(2);
            std::printf("%d", ComputationalResource::GetWaitTime());
        });
        EXPECT_EQ(r.out, std::to_string(c.wait_time)) << (c.name ? c.name : "nothing set");
    }
    // GCC's polls of about 10 ns become whole milliseconds.
    const int endless = ComputationalResource::EndlessWait;
    for (const auto& c : {std::make_pair("0", 0), std::make_pair("1", 1),
                          std::make_pair("100000", 1), std::make_pair("250000", 3),
                          std::make_pair("infinite", endless), std::make_pair("1e30", endless)})
        EXPECT_EQ(ComputationalResource::WaitTimeForSpinCount(c.first), c.second) << c.first;
}
