// Samples the probe-accessible surface area of a molecule file many times.
// Usage: surface_area unit.xyz probe calls
// Prints one line "atom x y z radius" per atom (radius: van der Waals), then one line
// "all a_1 ... a_calls" of the areas sampled against every atom and one line
// "fast a_1 ... a_calls" of those sampled against neighbour lists.
#include <cstdio>
#include <cstdlib>

#include "chem/Molecule.h"
#include "framework/Properties.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: surface_area unit.xyz probe calls\n");
        return 2;
    }
    ostrel::Molecule molecule;
    if (!molecule.LoadFromXYZ(argv[1], false, "U0")) return 1;
    const double probe = std::atof(argv[2]);
    const int calls = std::atoi(argv[3]);
    for (int i = 0; i < molecule.GetNumAtoms(); ++i) {
        const ostrel::Vec3D& p = molecule.GetCoords()[i];
        std::printf("atom %.10f %.10f %.10f %.4f\n", p.x, p.y, p.z, molecule.GetAtomInfos()[i].element.vdw_radius);
    }
    std::printf("all");
    for (int k = 0; k < calls; ++k) std::printf(" %.10f", ostrel::Properties::CalcAccessibleSurfaceArea(molecule, probe));
    std::printf("\nfast");
    for (int k = 0; k < calls; ++k)
        std::printf(" %.10f", ostrel::Properties::CalcAccessibleSurfaceAreaFast(molecule, probe));
    std::printf("\n");
    return 0;
}
