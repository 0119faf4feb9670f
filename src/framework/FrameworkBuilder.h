#ifndef OSTREL_FRAMEWORK_FRAMEWORKBUILDER_H
#define OSTREL_FRAMEWORK_FRAMEWORKBUILDER_H

#include <string>
#include <utility>
#include <vector>

#include "charmm/CHARMMPotential.h"
#include "chem/Molecule.h"
#include "md/GeometryOptimization.h"
#include "md/MolecularDynamics.h"

namespace ostrel {

// Grows a framework from building units, one linked unit per reaction step.
class FrameworkBuilder {
public:
    // Growth settings, filled from the job file.
    struct Args {
        std::string dir_fn = "x";  // output directory
        int md_freq = 10;          // relax every so many steps
        CHARMMPotential::CHARMMArgs charmm_args;
        GeometryOptimization::GeoOptArgs geoopt_args;
        MolecularDynamics::MDArgs md_args;
        double r_probe = 1.8;      // probe radius for surface areas, Angstrom
        int asa_freq = 50;         // surface-area period in steps
        int num_steps = -1;        // step limit; negative: until nothing can react
        double r_intra = 4.0;      // ring-closure distance, Angstrom
    };

    // A building unit with its copies left and its label.
    struct UnitMol {
        Molecule molecule;
        int remaining;
        std::string label;  // "U" and index
        int index;          // position in the "unit" block
    };

    FrameworkBuilder() {}
    ~FrameworkBuilder() {}

    void Grow(const Args& args, const std::vector<std::pair<Molecule, int> >& units) const;

    // Places a copy of unit against product at the two sites and links it into out.
    void LinkAndEliminate(const Molecule& product, const Molecule& unit,
                          const Molecule::ReactiveSite& product_site,
                          const Molecule::ReactiveSite& unit_site, Molecule& out) const;
    // Whether an atom with index >= h lies closer than 0.7 Angstrom to one with index < h.
    bool ThereIsClash(const Molecule& molecule, int h) const;
    // Links the first pair of the molecule's own sites whose types match and whose link
    // centroids lie closer than r; true when a link was made.
    bool LinkAndEliminateOnce(double r, Molecule& molecule) const;
    // Repeats the ring closure until no pair qualifies and prints the count.
    void LinkAndEliminate(double r, Molecule& molecule) const;
    // Largest interatomic distance; -1 below two atoms.
    double CalcMaxL(const Molecule& molecule) const;
    // Relaxes the molecule in place with its own force field: writes prefix.psf and
    // prefix-naive.prm, minimises, and with dynamics steps runs NVT dynamics and minimises again,
    // saving the molecule after each stage (prefix-opt, -md, -post-opt).
    void Relax(const Args& args, Molecule& molecule, const std::string& prefix) const;
    // Prints the property block of the molecule.
    void CalcProperties(int step, const Args& args, const Molecule& molecule) const;

    // One reaction step's search: shuffles the records and attaches at most one unit to the
    // product, printing a line per trial. Returns whether a unit was attached.
    bool AttachOneUnit(std::vector<UnitMol>& records, Molecule& product,
                       std::vector<int>& counts) const;
    // Ring closure until no pair qualifies; returns the number of bonds formed.
    int CloseRings(double r, Molecule& product) const;

private:
    // A copy of unit moved so that its site meets the product's site; false when the sites
    // give no defined placement (a site without link or leaving atoms, or coordinates that are
    // not finite).
    bool PlaceUnit(const Molecule& product, const Molecule& unit,
                   const Molecule::ReactiveSite& product_site,
                   const Molecule::ReactiveSite& unit_site, Molecule& placed) const;
};

}  // namespace ostrel

#endif
