// Prints the energy components and the gradient of the CHARMM potential for a PSF file, a
// parameter file and coordinates (an XYZ file), for the independent checks.
//   potential_report system.psf params.prm coords.xyz scaling14 rcutoff rswitch
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <omp.h>

#include "charmm/CHARMMParameterFiles.h"
#include "charmm/CHARMMPotential.h"
#include "charmm/MolecularMechanicsTopology.h"
#include "sys/ComputationalResource.h"

namespace {

std::vector<ostrel::Vec3D> ReadXYZ(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    int n = 0;
    std::getline(in, line);
    std::istringstream(line) >> n;
    std::getline(in, line);
    std::vector<ostrel::Vec3D> x;
    while (static_cast<int>(x.size()) < n && std::getline(in, line)) {
        std::istringstream words(line);
        std::string element;
        ostrel::Vec3D p;
        if (words >> element >> p.x >> p.y >> p.z) x.push_back(p);
    }
    if (static_cast<int>(x.size()) != n) {
        std::fprintf(stderr, "%s: expected %d atoms\n", path.c_str(), n);
        std::exit(2);
    }
    return x;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s system.psf params.prm coords.xyz scaling14 rcutoff "
                             "rswitch\n", argv[0]);
        return 2;
    }
    ostrel::ComputationalResource::Initialize(omp_get_max_threads());
    ostrel::CHARMMParameterFiles params;
    params.AddFile(argv[2]);
    ostrel::MolecularMechanicsTopology topology;
    topology.LoadFromPSF(argv[1]);
    ostrel::CHARMMPotential::CHARMMArgs args;
    args.scaling14 = std::atof(argv[4]);
    args.rcutoff = std::atof(argv[5]);
    args.rswitch = std::atof(argv[6]);
    ostrel::CHARMMPotential potential;
    potential.Initialize(params, topology, args);

    std::vector<ostrel::Vec3D> x = ReadXYZ(argv[3]);
    if (static_cast<int>(x.size()) != potential.GetNumAtoms()) {
        std::fprintf(stderr, "coordinates and topology differ in atom count\n");
        return 2;
    }
    std::vector<ostrel::Vec3D> grad(x.size());
    const double total = potential.CalcEnergyGrad(x.data(), grad.data());
    double e[6];
    potential.GetEnergyComponents(e[0], e[1], e[2], e[3], e[4], e[5]);
    const char* names[6] = {"bond", "angle", "dihedral", "improper", "elec", "vdw"};
    for (int k = 0; k < 6; ++k) std::printf("%s %.17g\n", names[k], e[k]);
    std::printf("total %.17g\n", total);
    for (const ostrel::Vec3D& g : grad) std::printf("grad %.17g %.17g %.17g\n", g.x, g.y, g.z);
    return 0;
}
