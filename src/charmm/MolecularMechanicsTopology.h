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
    // Writes the topology as a PSF file that LoadFromPSF reads back, or ends the run.
    void SaveAsPSF(const std::string& path) const;

    // Appends another topology; its residues are numbered on from the last residue here.
    void Merge(const MolecularMechanicsTopology& other);
    // Replaces the atoms range.first to range.second (0-based, both included) by the fragment
    // and bonds each link (an atom here before the edit, an atom of the fragment), adding the
    // angles and dihedrals across the new bond; ends the run on bad indices.
    void Mutate(const std::pair<int, int>& range, const MolecularMechanicsTopology& fragment,
                const std::vector<std::pair<int, int>>& links);
    // Refills the target with the selected atoms (0-based, in selection order) and every
    // bond, angle, dihedral and improper among them; ends the run on an index out of range.
    void ExtractSubTopology(std::vector<int> selection, MolecularMechanicsTopology& target) const;

    const std::string& GetFilename() const { return file_name; }
    const std::vector<Atom>& GetAtoms() const { return atoms; }
    const std::vector<Bond>& GetBonds() const { return bonds; }
    const std::vector<Angle>& GetAngles() const { return angles; }
    const std::vector<Dihedral>& GetDihedrals() const { return dihedrals; }
    const std::vector<Improper>& GetImpropers() const { return impropers; }

private:
    // Mutate without its checks: the atoms first to last become the fragment's.
    void ReplaceAtoms(int first, int last, const MolecularMechanicsTopology& fragment);
    // Residue numbers of the m atoms inserted at first and of the atoms after them.
    void NumberInsertedResidues(int first, int m);
    // The bond o-f with the angles and dihedrals across it; nothing when it exists already.
    void Link(int o, int f);

    std::string file_name;
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    std::vector<Angle> angles;
    std::vector<Dihedral> dihedrals;
    std::vector<Improper> impropers;
};

}  // namespace ostrel

#endif
