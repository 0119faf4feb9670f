#ifndef OSTREL_CHARMM_MOLECULARMECHANICSTOPOLOGY_H
#define OSTREL_CHARMM_MOLECULARMECHANICSTOPOLOGY_H

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ostrel {

// The force field's topology of one system as a PSF file gives it: the atom records and the
// bond, angle, dihedral and improper lists as 0-based atom indices in file order.
class MolecularMechanicsTopology {
public:
    struct Atom {
        std::string name;
        std::string type;  // force-field atom type; parameter lookups match it exactly
        double charge;     // e
        double mass;       // amu
        std::string segment;
        std::string resname;
        std::int32_t resid;
    };
    typedef std::pair<int, int> Bond;
    typedef std::tuple<int, int, int> Angle;
    typedef std::tuple<int, int, int, int> Dihedral;
    typedef std::tuple<int, int, int, int> Improper;

    MolecularMechanicsTopology() {}
    ~MolecularMechanicsTopology() {}

    // Replaces the whole topology by the content of a PSF file, or ends the run.
    void LoadFromPSF(const std::string& path);

    const std::string& GetFilename() const { return file_name; }
    const std::vector<Atom>& GetAtoms() const { return atoms; }
    const std::vector<Bond>& GetBonds() const { return bonds; }
    const std::vector<Angle>& GetAngles() const { return angles; }
    const std::vector<Dihedral>& GetDihedrals() const { return dihedrals; }
    const std::vector<Improper>& GetImpropers() const { return impropers; }

private:
    std::string file_name;
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    std::vector<Angle> angles;
    std::vector<Dihedral> dihedrals;
    std::vector<Improper> impropers;
};

}  // namespace ostrel

#endif
