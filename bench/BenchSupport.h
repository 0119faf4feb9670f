// Shared helpers of the benchmarks: a quiet log and grown frameworks.
#ifndef VELLOQUIN_BENCH_BENCHSUPPORT_H
#define VELLOQUIN_BENCH_BENCHSUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>

#include "chem/Topology.h"
#include "framework/FrameworkBuilder.h"
#include "sys/tinyfuns.h"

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

// Writes the product's topology files as a relaxation does and returns their prefix. With
// VELLOQUIN_BENCH_EXPORT set to a folder they are <folder>/<name>.psf and -naive.prm, kept for
// the OpenMM scripts beside <name>.xyz, the grown coordinates; else they go to /tmp until
// RemoveSystemFiles.
inline std::string WriteSystemFiles(const ostrel::Molecule& product, const std::string& name)
{
    const char* exported = std::getenv("VELLOQUIN_BENCH_EXPORT");
    const std::string base = exported ? std::string(exported) + "/" + name
                                      : "/tmp/" + name + "-" + std::to_string(getpid());
    ostrel::Topology topology;
    topology.Build(product);
    topology.Export(base);
    if (exported)
        ostrel::WriteTextFile(base + ".xyz", "w", [&product](std::FILE* xyz) {
            std::fprintf(xyz, "%d\ngrown product\n", product.GetNumAtoms());
            for (const ostrel::Vec3D& p : product.GetCoords())
                std::fprintf(xyz, "X %.10f %.10f %.10f\n", p.x, p.y, p.z);
        });
    return base;
}

// Removes the files of WriteSystemFiles once read back, unless they are exported.
inline void RemoveSystemFiles(const std::string& base)
{
    if (std::getenv("VELLOQUIN_BENCH_EXPORT")) return;
    std::remove((base + ".psf").c_str());
    std::remove((base + "-naive.prm").c_str());
}

// Threads of a case whose second argument is a thread count, 0 for all processors.
inline int Threads(const benchmark::State& state)
{
    return state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
}

}  // namespace bench_support

#endif
