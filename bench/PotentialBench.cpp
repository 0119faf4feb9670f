// CHARMM potential: one energy and gradient evaluation (cutoff 12, switching from 10 Angstrom,
// neighbour lists kept) and one neighbour-list build, on about 20,000 and 100,000 atoms, at one
// thread and at all threads. The systems are copies of N-methylacetamide (the test fixture with
// every term family), turned at random on a cubic lattice at the density of a porous solid.
// With VELLOQUIN_BENCH_EXPORT set to a folder, each system is also written there as
// <atoms>.psf, <atoms>.prm and <atoms>.xyz, for bench/openmm_potential_bench.py.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include "charmm/CHARMMParameterFiles.h"
#include "charmm/CHARMMPotential.h"
#include "charmm/MolecularMechanicsTopology.h"
#include "charmm/NeighbourTable.h"
#include "charmm/PointCloud.h"
#include "sys/ComputationalResource.h"

namespace {

using ostrel::CHARMMParameterFiles;
using ostrel::CHARMMPotential;
using ostrel::MolecularMechanicsTopology;
using ostrel::Vec3D;

const std::string FixtureFolder = std::string(VELLOQUIN_SOURCE_DIR) + "/tests/data/charmm/";
const double Spacing = 7.0;  // Angstrom between molecule centres: 0.035 atoms per Angstrom^3

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct System {
    std::string folder, psf, prm, xyz;
    std::vector<Vec3D> x;
    MolecularMechanicsTopology topology;
    CHARMMParameterFiles params;
};

std::vector<Vec3D> FixtureCoordinates()
{
    std::istringstream in(ReadText(FixtureFolder + "nma.xyz"));
    std::string line, element;
    std::getline(in, line);
    std::getline(in, line);
    std::vector<Vec3D> x;
    Vec3D p;
    while (in >> element >> p.x >> p.y >> p.z) x.push_back(p);
    return x;
}

// PSF text of copies of one molecule; the term lists repeat with moved indices.
std::string ReplicatedPSF(const MolecularMechanicsTopology& unit, int copies)
{
    const int n = static_cast<int>(unit.GetAtoms().size());
    std::ostringstream out;
    char line[200];
    out << "PSF EXT\n\n       1 !NTITLE\n REMARKS benchmark system\n\n";
    std::snprintf(line, sizeof(line), "%8d !NATOM\n", n * copies);
    out << line;
    for (int c = 0; c < copies; ++c)
        for (int i = 0; i < n; ++i) {
            const auto& a = unit.GetAtoms()[i];
            std::snprintf(line, sizeof(line), "%10d U        %-8d %-8s %-8s %-6s %10.6f %13.4f %11d\n",
                          c * n + i + 1, c + 1, a.resname.c_str(), a.name.c_str(), a.type.c_str(),
                          a.charge, a.mass, 0);
            out << line;
        }
    auto block = [&](const std::vector<std::vector<int> >& terms, int per_line, const char* title) {
        std::snprintf(line, sizeof(line), "\n%8d %s\n", static_cast<int>(terms.size()) * copies,
                      title);
        out << line;
        int on_line = 0;
        for (int c = 0; c < copies; ++c)
            for (const auto& term : terms) {
                for (int i : term) {
                    std::snprintf(line, sizeof(line), "%10d", c * n + i + 1);
                    out << line;
                }
                if (++on_line == per_line) out << "\n", on_line = 0;
            }
        if (on_line != 0) out << "\n";
    };
    std::vector<std::vector<int> > bonds, angles, dihedrals, impropers;
    for (const auto& b : unit.GetBonds()) bonds.push_back({b.first, b.second});
    for (const auto& a : unit.GetAngles())
        angles.push_back({std::get<0>(a), std::get<1>(a), std::get<2>(a)});
    for (const auto& d : unit.GetDihedrals())
        dihedrals.push_back({std::get<0>(d), std::get<1>(d), std::get<2>(d), std::get<3>(d)});
    for (const auto& d : unit.GetImpropers())
        impropers.push_back({std::get<0>(d), std::get<1>(d), std::get<2>(d), std::get<3>(d)});
    block(bonds, 4, "!NBOND: bonds");
    block(angles, 3, "!NTHETA: angles");
    block(dihedrals, 2, "!NPHI: dihedrals");
    block(impropers, 2, "!NIMPHI: impropers");
    out << "\n       0 !NDON: donors\n\n\n       0 !NACC: acceptors\n\n\n       0 !NNB\n\n"
           "       0       0       0       0       0       0       0\n\n\n"
           "       1       0 !NGRP\n       0       0       0\n";
    return out.str();
}

std::vector<Vec3D> LatticeCoordinates(const std::vector<Vec3D>& unit, int copies)
{
    std::mt19937 random(7);
    std::normal_distribution<double> normal;
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(copies))));
    std::vector<Vec3D> x;
    for (int c = 0; c < copies; ++c) {
        double q[4] = {normal(random), normal(random), normal(random), normal(random)};
        const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        const double w = q[0] / norm, a = q[1] / norm, b = q[2] / norm, d = q[3] / norm;
        const double R[3][3] = {{1 - 2 * (b * b + d * d), 2 * (a * b - d * w), 2 * (a * d + b * w)},
                                {2 * (a * b + d * w), 1 - 2 * (a * a + d * d), 2 * (b * d - a * w)},
                                {2 * (a * d - b * w), 2 * (b * d + a * w), 1 - 2 * (a * a + b * b)}};
        const Vec3D centre((c % side) * Spacing, (c / side % side) * Spacing,
                           (c / side / side) * Spacing);
        for (const Vec3D& p : unit)
            x.push_back(Vec3D(centre.x + R[0][0] * p.x + R[0][1] * p.y + R[0][2] * p.z,
                              centre.y + R[1][0] * p.x + R[1][1] * p.y + R[1][2] * p.z,
                              centre.z + R[2][0] * p.x + R[2][1] * p.y + R[2][2] * p.z));
    }
    return x;
}

// The system of about the given atom count, built once and kept.
System& GetSystem(int atoms)
{
    static std::map<int, System> systems;
    auto found = systems.find(atoms);
    if (found != systems.end()) return found->second;
    System& s = systems[atoms];
    MolecularMechanicsTopology unit;
    unit.LoadFromPSF(FixtureFolder + "nma.psf");
    const std::vector<Vec3D> unit_x = FixtureCoordinates();
    const int copies = atoms / static_cast<int>(unit_x.size());
    const char* exported = std::getenv("VELLOQUIN_BENCH_EXPORT");
    s.folder = exported ? exported : std::string("/tmp");
    const std::string base = s.folder + "/" + std::to_string(atoms) +
                             (exported ? "" : "-" + std::to_string(getpid()));
    s.psf = base + ".psf";
    s.prm = base + ".prm";
    s.xyz = base + ".xyz";
    std::ofstream(s.psf) << ReplicatedPSF(unit, copies);
    std::ofstream(s.prm) << ReadText(FixtureFolder + "nma.prm");
    s.x = LatticeCoordinates(unit_x, copies);
    std::ofstream xyz(s.xyz);
    xyz << s.x.size() << "\nbenchmark system\n";
    char line[128];
    for (const Vec3D& p : s.x) {
        std::snprintf(line, sizeof(line), "X %.10f %.10f %.10f\n", p.x, p.y, p.z);
        xyz << line;
    }
    xyz.close();
    s.topology.LoadFromPSF(s.psf);
    s.params.AddFile(s.prm);
    if (!exported)
        for (const std::string& path : {s.psf, s.prm, s.xyz}) std::remove(path.c_str());
    return s;
}

int Threads(const benchmark::State& state)
{
    return state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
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
    state.counters["listed_pairs"] = static_cast<double>(pairs);
    ostrel::ComputationalResource::Initialize(1);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int atoms : {20004, 100008})
        for (int threads : {1, 0}) b->Args({atoms, threads});
    b->ArgNames({"atoms", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_CalcEnergyGrad)->Apply(Sizes);
BENCHMARK(BM_PairListBuild)->Apply(Sizes);
