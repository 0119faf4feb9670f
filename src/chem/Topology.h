#ifndef OSTREL_CHEM_TOPOLOGY_H
#define OSTREL_CHEM_TOPOLOGY_H

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "chem/Molecule.h"

namespace ostrel {

// The molecular-mechanics topology of one molecule (in a run: the growing product): one atom
// record per atom with its CGenFF type, charge, mass and Lennard-Jones values, the bonds of the
// molecule, every angle and proper dihedral once, and no impropers. Exported as a PSF file and a
// CHARMM parameter file of naive parameters for exactly the type combinations that occur.
class Topology {
public:
    struct Atom {
        std::string segment;
        int resid = 0;
        std::string resname;
        std::string name;        // element symbol
        std::string type;        // CGenFF atom type
        double mass = 0.0;       // amu
        int atomic_number = 0;
        double charge = 0.0;     // e
        double lj_epsilon = 0.2; // positive well depth, kJ/mol
        double lj_sigma = 3.8;   // diameter, Angstrom
    };
    typedef std::pair<int, int> Bond;
    typedef std::tuple<int, int, int> Angle;
    typedef std::tuple<int, int, int, int> Dihedral;

    static const double TripleBond;
    static const double DoubleBond;
    static const double SingleBond;
    static const double NoBond;
    static const double ScalingFactorT;
    static const double ScalingFactorD;
    static const double ScalingFactorS;

    Topology() {}
    ~Topology() {}

    // Fills the whole topology from the molecule: Initialize, IdentifyAtoms, BuildBonds,
    // BuildAnglesAndDihedrals, no impropers, AssignParams.
    void Build(const Molecule& molecule);
    void Initialize(const Molecule& molecule);
    void IdentifyAtoms();
    void BuildBonds();
    void BuildAnglesAndDihedrals();
    void BuildImpropers();
    void AssignParams();
    void IdentifyTypes() {}
    void BuildBondingMatrix() {}
    // Angles and dihedrals from the bond_orders matrix; a missing entry is no bond.
    void BuildAngles();
    void BuildDihedrals();
    double GetTotalCharge() const { return total_charge; }

    // prefix + ".psf", then prefix + "-naive.prm". Every export ends the run when its file
    // cannot be written, and refuses, before writing, a topology that our readers could not
    // take back (names that are not one word, types that read as parameter-file keywords or
    // comments, more atoms than the PSF index columns hold, lists naming missing atoms).
    void Export(const std::string& prefix) const;
    void ExportPSF(const std::string& file_name) const;
    void ExportNaiveParams(const std::string& file_name) const;
    // Gaussian input with connectivity; XYZ with a connectivity block; XYZ with a table of
    // charges and Lennard-Jones values. No run writes them.
    void ExportGJF(const std::string& file_name) const;
    void ExportBondingXYZ(const std::string& file_name) const;
    void ExportRigidXYZ(const std::string& file_name) const;

    Molecule molecule;  // a copy of the molecule given to Build
    int natoms = 0;
    std::vector<Atom> atoms;
    // Row-major natoms x natoms bond orders; a bond where an entry is above 0. Build leaves it
    // empty.
    std::vector<double> bond_orders;
    std::vector<Bond> bonds;             // (atom whose row stores the bond, partner)
    std::vector<Angle> angles;           // (end, centre, other end), smaller end first
    std::vector<Dihedral> dihedrals;     // four atoms along a chain of three bonds
    std::vector<Dihedral> impropers;     // always empty
    double total_charge = 0.0;

private:
    // The built-in Lennard-Jones values of CGenFF types: reference charge (e), well depth
    // epsilon (kcal/mol, CHARMM sign) and Rmin/2 (Angstrom), keyed by type in byte order.
    static const std::map<std::string, std::array<double, 3> > params;

    // The bond order of atoms i and j, 0 where the matrix has no entry.
    double BondOrder(int i, int j) const;
    std::string ConnectivityText() const;
};

}  // namespace ostrel

#endif
