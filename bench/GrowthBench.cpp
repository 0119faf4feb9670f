// Time per reaction step of a growing tetraphenylmethane framework (no relaxation), at about
// 2,000 and about 20,000 atoms. A step is the unit search, ring closure, saving and the report.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "framework/FrameworkBuilder.h"
#include "sys/tinyfuns.h"

namespace {

using ostrel::FrameworkBuilder;
using ostrel::Molecule;

using bench_support::QuietLog;

struct Growth {
    FrameworkBuilder builder;
    FrameworkBuilder::Args args;
    std::vector<FrameworkBuilder::UnitMol> records;
    std::vector<int> counts{0};
    Molecule product;

    Growth()
    {
        Molecule node;
        node.LoadFromXYZ(std::string(VELLOQUIN_SOURCE_DIR) + "/examples/paf-diamond/tetraphenylmethane.xyz",
                         true, "U0");
        records.push_back({node, 1000000, "U0", 0});
        product = node;
        counts[0] = 1;
    }

    bool Step() { return builder.AttachOneUnit(records, product, counts); }
};

void BM_GrowthStep(benchmark::State& state)
{
    std::srand(12345);
    QuietLog quiet;
    char dir[] = "/tmp/velloquin-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    Growth growth;
    while (growth.product.GetNumAtoms() < state.range(0))
        if (!growth.Step()) break;
    const int start_atoms = growth.product.GetNumAtoms();
    int step = 0;
    for (auto _ : state) {
        growth.Step();
        growth.builder.CloseRings(growth.args.r_intra, growth.product);
        growth.product.Save(std::string(dir) + "/" + std::to_string(++step));
        growth.builder.CalcProperties(step, growth.args, growth.product);
    }
    state.counters["atoms"] = start_atoms;
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_GrowthStep)->Arg(2000)->Arg(20000)->Iterations(20)->Unit(benchmark::kMillisecond);
