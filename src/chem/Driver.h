#ifndef OSTREL_CHEM_DRIVER_H
#define OSTREL_CHEM_DRIVER_H

#include <string>
#include <vector>

#include "charmm/CHARMMParameterFiles.h"
#include "charmm/CHARMMPotential.h"
#include "charmm/MolecularMechanicsTopology.h"
#include "chem/Molecule.h"
#include "md/MetadynRMSD.h"

namespace ostrel {

// What every relaxation engine works on: a copy of the molecule, its PSF topology and
// parameter tables, the CHARMM potential built from them, and the RMSD metadynamics bias with
// its settings. One bundle lives for one relaxation.
class Driver {
public:
    Driver();
    ~Driver();

    // Ends the run when the energy of the structure x (one point per atom of the potential) or
    // its gradient, as the potential has just computed them, is not a finite number: no
    // relaxation starts from such a structure. The message names the cause where it can be told.
    void RequireFiniteStart(const Vec3D* x, double energy, const Vec3D* gradient) const;

    Molecule molecule;  // its atom count sets the number of variables of every engine
    MolecularMechanicsTopology topology;
    CHARMMParameterFiles parameters;
    CHARMMPotential potential;
    MetadynRMSD metadynamics;
    double hill_height = 0.0;  // kcal/mol
    double hill_width = 0.0;   // 1/Angstrom^2
    int hill_period = 0;       // steps between hills; no hills below 1
    std::string spare_text;
    std::vector<int> cv_atoms;  // 0-based atoms of the RMSD collective variable
};

}  // namespace ostrel

#endif
