// Shared helpers of the benchmarks: a quiet log and grown frameworks.
#ifndef VELLOQUIN_BENCH_BENCHSUPPORT_H
#define VELLOQUIN_BENCH_BENCHSUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/FrameworkBuilder.h"

namespace bench_support {

// Sends the log (standard output) to /dev/null while it lives.
class QuietLog {
public:
    QuietLog() : saved(dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietLog()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    int saved;
};

// A tetraphenylmethane framework of at least the given atom count, grown as a run grows it
// (random order from the seed, ring closure after each step, no relaxation).
inline ostrel::Molecule GrowFramework(int atoms, unsigned seed)
{
    QuietLog quiet;
    std::srand(seed);
    ostrel::Molecule node;
    node.LoadFromXYZ(std::string(VELLOQUIN_SOURCE_DIR) + "/examples/paf-diamond/tetraphenylmethane.xyz",
                     true, "U0");
    std::vector<ostrel::FrameworkBuilder::UnitMol> records{{node, 1000000, "U0", 0}};
    std::vector<int> counts{1};
    ostrel::Molecule product = node;
    ostrel::FrameworkBuilder builder;
    while (product.GetNumAtoms() < atoms && builder.AttachOneUnit(records, product, counts))
        builder.CloseRings(4.0, product);
    return product;
}

}  // namespace bench_support

#endif
