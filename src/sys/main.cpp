#include "job/JobEngine.h"
#include "sys/InputFile.h"
#include "sys/RunStatus.h"

#if defined(__SSE__)
#include <xmmintrin.h>

namespace {

// Flush-to-zero and denormals-are-zero for the main thread. As a pre-initialiser it runs before
// any shared library's or this program's static initialisation; threads started later inherit it.
void EnableFlushToZero(int, char**, char**)
{
    _mm_setcsr(_mm_getcsr() | 0x8040);
}

__attribute__((section(".preinit_array"), used)) void (*const enable_flush_to_zero)(int, char**, char**) =
    &EnableFlushToZero;

}  // namespace
#endif

int main(int argc, char** argv)
{
    std::string input = ostrel::RunStatus::Start(argc, argv);
    ostrel::InputFile file(input);
    ostrel::JobEngine job;
    job.Run(file);
    return ostrel::RunStatus::NormalTerminate();
}
