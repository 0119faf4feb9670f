// Grows a product from building units as a growth run does (random unit and site order, ring
// closure after each step, no relaxation), then writes its topology files:
//   topology_export <prefix> <seed> <steps> <r_intra> <unit.xyz> <copies> [<unit.xyz> <copies>]...
// (a negative step count grows until no unit can be linked) writes prefix.psf, prefix-naive.prm,
// prefix.gjf and prefix-bonding.xyz. The growth log goes to standard output.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chem/Topology.h"
#include "framework/FrameworkBuilder.h"

int main(int argc, char** argv)
{
    using ostrel::FrameworkBuilder;
    if (argc < 7 || (argc - 5) % 2 != 0) {
        std::fprintf(stderr, "usage: %s prefix seed steps r_intra unit.xyz copies ...\n", argv[0]);
        return 2;
    }
    const std::string prefix = argv[1];
    std::srand(static_cast<unsigned>(std::atoi(argv[2])));
    const int steps = std::atoi(argv[3]);
    const double r_intra = std::atof(argv[4]);
    std::vector<FrameworkBuilder::UnitMol> records;
    for (int a = 5; a + 1 < argc; a += 2) {
        const int index = static_cast<int>(records.size());
        const std::string label = "U" + std::to_string(index);
        ostrel::Molecule unit;
        unit.LoadFromXYZ(argv[a], true, label);
        records.push_back({unit, std::atoi(argv[a + 1]), label, index});
    }
    FrameworkBuilder builder;
    std::vector<int> counts(records.size(), 0);
    ostrel::Molecule product = records[0].molecule;
    --records[0].remaining;
    counts[0] = 1;
    for (int step = 2; steps < 0 || step <= steps; ++step) {
        if (!builder.AttachOneUnit(records, product, counts)) break;
        builder.CloseRings(r_intra, product);
    }
    ostrel::Topology topology;
    topology.Build(product);
    topology.Export(prefix);
    topology.ExportGJF(prefix + ".gjf");
    topology.ExportBondingXYZ(prefix + "-bonding.xyz");
    return 0;
}
