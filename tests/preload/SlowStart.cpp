// Slows the start of every process that loads it by 60 ms, as a machine busy with many
// processes does. Given in LD_PRELOAD to a run of the test suite, it makes a test that depends on
// how fast a program starts fail on any machine.
#include <ctime>

namespace {

__attribute__((constructor)) void SlowStart()
{
    timespec pause = {0, 60000000};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

}  // namespace
