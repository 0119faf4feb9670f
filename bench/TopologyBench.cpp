// Topology of a grown product: Build, then Export (PSF and naive parameter files), at about
// 20,000 and about 100,000 atoms.
#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "chem/Topology.h"

namespace {

using ostrel::Molecule;

// Tetraphenylmethane nodes linked one after the other at their para sites, without placement:
// the topology sees only atoms, types and bonds.
const Molecule& Product(int atoms)
{
    static std::map<int, Molecule> products;
    auto found = products.find(atoms);
    if (found != products.end()) return found->second;
    Molecule node;
    node.LoadFromXYZ(
        std::string(VELLOQUIN_SOURCE_DIR) + "/examples/paf-diamond/tetraphenylmethane.xyz", true,
        "U0");
    Molecule product = node;
    while (product.GetNumAtoms() < atoms)
        product.React(product.GetReactiveSites().back(), node, node.GetReactiveSites()[0]);
    return products[atoms] = product;
}

void BM_TopologyBuildExport(benchmark::State& state)
{
    const Molecule& product = Product(static_cast<int>(state.range(0)));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "velloquin-topology-bench";
    std::filesystem::create_directories(dir);
    const std::string prefix = (dir / "product-relax").string();
    for (auto _ : state) {
        ostrel::Topology topology;
        topology.Build(product);
        topology.Export(prefix);
    }
    state.counters["atoms"] = product.GetNumAtoms();
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_TopologyBuildExport)
    ->Arg(20000)
    ->Arg(100000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
