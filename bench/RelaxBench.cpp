// Relaxation engines: time per dynamics step (velocity Verlet with the Nose-Hoover chain, one
// force-field evaluation) and per L-BFGS iteration, on tetraphenylmethane frameworks grown to
// about 5,000 and 20,000 atoms with the default force-field settings (cutoff 15, switching from
// 10 Angstrom), and dynamics steps of a framework of about 13,000 atoms with cutoff 12 and
// switching from 10 Angstrom; at one thread and at all threads. Each framework's topology is
// written and read back and its potential set up as a relaxation does. The dynamics write no
// output here. With VELLOQUIN_BENCH_EXPORT set to a folder each system is kept there as
// relax-<atoms>.psf, relax-<atoms>-naive.prm and relax-<atoms>.xyz, for
// bench/openmm_relax_bench.py.
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "chem/Driver.h"
#include "md/GeometryOptimization.h"
#include "md/MolecularDynamics.h"
#include "sys/ComputationalResource.h"

namespace {

using ostrel::Driver;
using ostrel::GeometryOptimization;
using ostrel::MolecularDynamics;
using ostrel::Vec3D;
using bench_support::Threads;

const int kSteps = 50;  // dynamics steps or optimiser iterations per timed run

// A relaxation bundle of a grown framework, filled as a relaxation fills it. The optimiser
// starts from the grown coordinates, the dynamics from the bundle molecule's, which are
// minimised first as a relaxation minimises before its dynamics.
std::unique_ptr<Driver> MakeBundle(int atoms)
{
    const ostrel::Molecule product = bench_support::GrowFramework(atoms, 1);
    const std::string base =
        bench_support::WriteSystemFiles(product, "relax-" + std::to_string(atoms));
    std::unique_ptr<Driver> driver(new Driver);
    driver->molecule = product;
    driver->parameters.AddFile(base + "-naive.prm");
    driver->topology.LoadFromPSF(base + ".psf");
    bench_support::RemoveSystemFiles(base);
    return driver;
}

// Grown (not minimised) coordinates of each bundle.
std::map<int, std::vector<Vec3D> > grown;

// The force-field settings with the given cutoff; switching from 10 Angstrom.
ostrel::CHARMMPotential::CHARMMArgs Settings(int cutoff)
{
    ostrel::CHARMMPotential::CHARMMArgs args;
    args.rcutoff = cutoff;
    args.rswitch = 10.0;
    return args;
}

// The bundle of about the given atom count with its potential set up for the thread count and
// cutoff (the first call of each size minimises with its cutoff).
Driver& Bundle(int atoms, int threads, int cutoff)
{
    static std::map<int, std::unique_ptr<Driver> > bundles;
    std::unique_ptr<Driver>& driver = bundles[atoms];
    ostrel::ComputationalResource::Initialize(threads);
    if (!driver) {
        driver = MakeBundle(atoms);
        driver->potential.Initialize(driver->parameters, driver->topology, Settings(cutoff));
        grown[atoms] = driver->molecule.GetCoords();
        std::vector<Vec3D> minimised = grown[atoms];
        GeometryOptimization::GeoOptArgs args;
        bench_support::QuietLog quiet;
        GeometryOptimization().Run(args, *driver, minimised);
        driver->molecule.SetCoords(minimised.data());
    }
    driver->potential.Initialize(driver->parameters, driver->topology, Settings(cutoff));
    return *driver;
}

void NoOutput(const MolecularDynamics::MDArgs&, Driver&, MolecularDynamics::MDSnapshot&) {}

void Report(benchmark::State& state, const Driver& driver)
{
    state.counters["atoms"] = driver.molecule.GetNumAtoms();
    state.counters["threads"] = Threads(state);
    // Milliseconds per step: the run's time over its steps.
    state.counters["ms_per_step"] = benchmark::Counter(
        kSteps / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ostrel::ComputationalResource::Initialize(1);
}

void BM_MDStep(benchmark::State& state)
{
    Driver& driver = Bundle(static_cast<int>(state.range(0)), Threads(state),
                            static_cast<int>(state.range(2)));
    MolecularDynamics::MDArgs args;
    args.num_steps = kSteps;
    MolecularDynamics md;
    MolecularDynamics::MDSnapshot warm;
    md.Initialize(args, driver, warm);
    warm.evaluate(args, driver, warm);  // neighbour lists
    for (auto _ : state) {
        state.PauseTiming();
        MolecularDynamics::MDSnapshot snapshot;
        md.Initialize(args, driver, snapshot);
        snapshot.write = NoOutput;
        state.ResumeTiming();
        // Step 0 and the steps after it: one evaluation more than steps, counted as steps.
        md.Run(args, driver, snapshot);
        if (snapshot.step != kSteps + 1) state.SkipWithError("the dynamics diverged");
    }
    Report(state, driver);
}

void BM_OptStep(benchmark::State& state)
{
    Driver& driver = Bundle(static_cast<int>(state.range(0)), Threads(state),
                            static_cast<int>(state.range(2)));
    GeometryOptimization::GeoOptArgs args;
    args.num_steps = kSteps;
    args.epsilon = 1e-12;
    bench_support::QuietLog quiet;
    for (auto _ : state) {
        std::vector<Vec3D> coords = grown[static_cast<int>(state.range(0))];
        GeometryOptimization().Run(args, driver, coords);
    }
    Report(state, driver);
}

}  // namespace

// The frameworks at one thread and at all threads (0), three timed runs each.
void Cases(benchmark::internal::Benchmark* b, std::initializer_list<int> sizes)
{
    b->ArgNames({"atoms", "threads", "cutoff"});
    for (int atoms : sizes)
        for (int threads : {1, 0}) b->Args({atoms, threads, atoms == 13000 ? 12 : 15});
    b->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_MDStep)->Apply([](benchmark::internal::Benchmark* b) {
    Cases(b, {5000, 13000, 20000});
});
BENCHMARK(BM_OptStep)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, {5000, 20000}); });
