// CHARMM potential: one energy and gradient evaluation (cutoff 12, switching from 10 Angstrom,
// neighbour lists kept) and one neighbour-list build, on grown tetraphenylmethane frameworks of
// about 20,000 and 100,000 atoms, at one thread and at all threads. Each product is grown once
// (fixed seed, ring closure after each step, no relaxation) and its topology written and read
// back as a relaxation does. With VELLOQUIN_BENCH_EXPORT set to a folder the systems are kept
// there as <atoms>.psf, <atoms>-naive.prm and <atoms>.xyz, for bench/openmm_potential_bench.py.
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "charmm/CHARMMParameterFiles.h"
#include "charmm/CHARMMPotential.h"
#include "charmm/MolecularMechanicsTopology.h"
#include "charmm/NeighbourTable.h"
#include "charmm/PointCloud.h"
#include "framework/FrameworkBuilder.h"
#include "sys/ComputationalResource.h"

namespace {

using ostrel::CHARMMParameterFiles;
using ostrel::CHARMMPotential;
using ostrel::FrameworkBuilder;
using ostrel::MolecularMechanicsTopology;
using ostrel::Molecule;
using ostrel::Vec3D;

using bench_support::QuietLog;
using bench_support::Threads;

struct System {
    std::vector<Vec3D> x;
    MolecularMechanicsTopology topology;
    CHARMMParameterFiles params;
};

Molecule GrowProduct(int atoms)
{
    return bench_support::GrowFramework(atoms, 1);
}

// The grown system of about the given atom count, built once and kept.
System& GetSystem(int atoms)
{
    static std::map<int, System> systems;
    auto found = systems.find(atoms);
    if (found != systems.end()) return found->second;
    System& s = systems[atoms];
    const Molecule product = GrowProduct(atoms);
    const std::string base = bench_support::WriteSystemFiles(product, std::to_string(atoms));
    s.topology.LoadFromPSF(base + ".psf");
    s.params.AddFile(base + "-naive.prm");
    s.x = product.GetCoords();
    bench_support::RemoveSystemFiles(base);
    return s;
}

void BM_CalcEnergyGrad(benchmark::State& state)
{
    System& s = GetSystem(static_cast<int>(state.range(0)));
    ostrel::ComputationalResource::Initialize(Threads(state));
    CHARMMPotential::CHARMMArgs args;
    args.rcutoff = 12.0;
    args.rswitch = 10.0;
    CHARMMPotential potential;
    potential.Initialize(s.params, s.topology, args);
    std::vector<Vec3D> grad(s.x.size());
    potential.CalcEnergyGrad(s.x.data(), grad.data());  // builds the neighbour lists
    for (auto _ : state) benchmark::DoNotOptimize(potential.CalcEnergyGrad(s.x.data(), grad.data()));
    state.counters["atoms"] = static_cast<double>(s.x.size());
    state.counters["threads"] = Threads(state);
    ostrel::ComputationalResource::Initialize(1);
}

// The set-up of the potential from its parameter store and topology (tables, exclusions and
// 1-4 pairs, type-pair coefficients).
void BM_Initialize(benchmark::State& state)
{
    System& s = GetSystem(static_cast<int>(state.range(0)));
    ostrel::ComputationalResource::Initialize(Threads(state));
    CHARMMPotential::CHARMMArgs args;
    for (auto _ : state) {
        CHARMMPotential potential;
        potential.Initialize(s.params, s.topology, args);
        benchmark::DoNotOptimize(potential.GetNumAtoms());
    }
    state.counters["atoms"] = static_cast<double>(s.x.size());
    ostrel::ComputationalResource::Initialize(1);
}

void BM_PairListBuild(benchmark::State& state)
{
    System& s = GetSystem(static_cast<int>(state.range(0)));
    ostrel::ComputationalResource::Initialize(Threads(state));
    ostrel::NeighbourTable table;
    std::size_t pairs = 0;
    for (auto _ : state) {
        ostrel::PointCloud cloud;
        table.Clear();
        cloud.UpdatePairTable(static_cast<int>(s.x.size()), s.x.data(), 12.0, 2.5, false, nullptr,
                              table);
        pairs = table.CountPairs();
    }
    state.counters["atoms"] = static_cast<double>(s.x.size());
    state.counters["listed_pairs"] = static_cast<double>(pairs);
    ostrel::ComputationalResource::Initialize(1);
}

// Thread count 0 stands for all processors.
void Sizes(benchmark::internal::Benchmark* b, std::initializer_list<int> thread_counts)
{
    for (int atoms : {20000, 100000})
        for (int threads : thread_counts) b->Args({atoms, threads});
    b->ArgNames({"atoms", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_CalcEnergyGrad)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, {1, 2, 4, 0}); });
BENCHMARK(BM_PairListBuild)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, {1, 0}); });
BENCHMARK(BM_Initialize)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, {1}); });
