#ifndef OSTREL_CHEM_MOLECULE_H
#define OSTREL_CHEM_MOLECULE_H

#include <string>
#include <utility>
#include <vector>

#include "chem/Bonding.h"
#include "chem/PeriodicTable.h"
#include "geometry/Vec3D.h"

namespace ostrel {

// A building unit, a placed copy of one, or the growing framework: atoms with coordinates,
// per-atom records, bonds, the reactive sites still free, and the residue links made so far.
// Atoms are addressed by 0-based index.
class Molecule {
public:
    struct AtomInfo {
        std::string resname;
        int resid = 0;
        std::string type;  // force-field atom type, case-sensitive
        double charge = 0.0;
        PeriodicTable::ElementInformation element;
    };

    // Side A links and loses atoms when this molecule's site meets side B of another site.
    struct ReactiveSite {
        std::vector<int> linkA;
        std::vector<int> leaveA;
        std::vector<int> linkB;
        std::vector<int> leaveB;
        int typeA = 0;
        int typeB = 0;

        // Whether side A of type a may react with side B of type b: their sum, taken without
        // overflow, is zero.
        static bool TypesMatch(int a, int b) { return static_cast<long long>(a) + b == 0; }
    };

    Molecule() {}

    const std::string& GetFileName() const { return file_name; }
    const std::string& GetTitle() const { return title; }
    const std::vector<std::string>& GetSymbols() const { return symbols; }
    const std::vector<Vec3D>& GetCoords() const { return coords; }
    const std::vector<AtomInfo>& GetAtomInfos() const { return atom_infos; }
    const Bonding& GetBonding() const { return bonding; }
    const std::vector<ReactiveSite>& GetReactiveSites() const { return reactive_sites; }
    int GetNumAtoms() const { return static_cast<int>(symbols.size()); }

    void SetTitle(const std::string& title_) { title = title_; }
    // Replaces the coordinates by p[0] ... p[N-1].
    void SetCoords(const Vec3D* p);

    // Reads a building unit (extended XYZ with bonds, sites, types and charges). With
    // exit_on_error false, faults of the file's shape return false instead of ending the run.
    bool LoadFromXYZ(const std::string& path, bool exit_on_error, const std::string& resname);

    // base + ".xyz", ".pdb" and "-resgraph.txt".
    void Save(const std::string& base) const;
    void SaveAsXYZ(const std::string& path) const;
    void SaveAsPDB(const std::string& path) const;
    void SaveAsResGraph(const std::string& path) const;
    // One XYZ frame of the N vectors values[0] ... values[N-1].
    void ExportPropertiesInXYZ(const Vec3D* values, const std::string& comment, bool append,
                               const std::string& path) const;

    // Removes one atom; its charge goes in equal shares to its bonded neighbours (an atom
    // without bonds takes it along). A site that would bond through the atom goes with it; a
    // site that would have lost it no longer lists it.
    void DeleteAtom(int index);
    // Whether React(siteA, unit, siteB) and React(a, b) can link the two sites; where this is
    // false they end the run instead.
    bool CanReact(const ReactiveSite& siteA, const Molecule& unit,
                  const ReactiveSite& siteB) const;
    bool CanReact(int a, int b) const;
    // Attaches unit, already placed, linking side A of siteA (this molecule's) with side B of
    // siteB (the unit's, in the unit's numbering); the leaving atoms are removed. A leaving atom
    // left without bonds hands its charge to the link atoms of its side, so the product carries
    // the charge of both parts. Sites that cannot react end the run.
    void React(ReactiveSite siteA, const Molecule& unit, ReactiveSite siteB);
    // Links side A of site a with side B of site b of this molecule, as above; an atom that links
    // on both sides, or leaves on one side and links on the other, ends the run.
    void React(int a, int b);

private:
    void AppendUnit(const Molecule& unit, const ReactiveSite& siteB);
    bool ChooseSwap(const std::vector<int>& linkA, const std::vector<int>& linkB) const;
    void RemoveLeavingAtoms(std::vector<int> linkA, const std::vector<int>& leaveA,
                            std::vector<int> linkB, const std::vector<int>& leaveB);
    std::vector<int> Neighbours(int index) const;
    void PassCharge(int index, const std::vector<int>& heirs);
    void EraseAtom(int index);

    std::string file_name;
    std::string title;
    std::vector<std::string> symbols;
    std::vector<Vec3D> coords;
    std::vector<AtomInfo> atom_infos;
    Bonding bonding;
    std::vector<ReactiveSite> reactive_sites;
    std::vector<std::pair<int, int> > residue_links;
};

}  // namespace ostrel

#endif
