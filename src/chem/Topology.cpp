#include "chem/Topology.h"

#include <tuple>

namespace ostrel {

namespace {

// kcal/mol well depth (negative) to kJ/mol (positive), and Rmin/2 to the diameter sigma.
const double WellDepthToKJ = -4.184;
const double HalfRminToSigma = 1.781797;

}  // namespace

const double Topology::TripleBond = 3.0;
const double Topology::DoubleBond = 2.0;
const double Topology::SingleBond = 1.0;
const double Topology::NoBond = 0.0;
const double Topology::ScalingFactorT = 1.04;
const double Topology::ScalingFactorD = 1.04;
const double Topology::ScalingFactorS = 1.1;

void Topology::Build(const Molecule& molecule_)
{
    Initialize(molecule_);
    IdentifyAtoms();
    BuildBonds();
    BuildAnglesAndDihedrals();
    impropers.clear();
    AssignParams();
}

void Topology::Initialize(const Molecule& molecule_)
{
    molecule = molecule_;
    natoms = molecule.GetNumAtoms();
}

void Topology::IdentifyAtoms()
{
    atoms.clear();
    atoms.reserve(natoms);
    const std::vector<Molecule::AtomInfo>& infos = molecule.GetAtomInfos();
    for (int i = 0; i < natoms; ++i) {
        const Molecule::AtomInfo& info = infos[i];
        Atom atom;
        atom.segment = "U";
        atom.resid = info.resid;
        atom.resname = info.resname;
        atom.name = molecule.GetSymbols()[i];
        atom.type = info.type;
        atom.mass = info.element.weight;
        atom.atomic_number = info.element.atomic_number;
        atom.charge = info.charge;
        atoms.push_back(atom);
    }
}

void Topology::BuildBonds()
{
    bonds.clear();
    const Bonding::BondRows& rows = molecule.GetBonding().GetBonds();
    for (int i = 0; i < natoms && i < static_cast<int>(rows.size()); ++i)
        for (const Bonding::Bond& bond : rows[i]) bonds.emplace_back(i, bond.first);
}

// Each angle once, smaller end first; each chain of three bonds once, oriented by the angle that
// produces it.
void Topology::BuildAnglesAndDihedrals()
{
    std::vector<std::vector<int> > neighbours(atoms.size());
    for (const Bond& bond : bonds) {
        neighbours[bond.first].push_back(bond.second);
        neighbours[bond.second].push_back(bond.first);
    }
    // Room for every pair of bonds at an atom and every chain of three bonds (rings of three
    // take less).
    std::size_t pairs = 0, chains = 0;
    for (const std::vector<int>& list : neighbours) pairs += list.size() * (list.size() - 1) / 2;
    for (const Bond& bond : bonds)
        chains += (neighbours[bond.first].size() - 1) * (neighbours[bond.second].size() - 1);
    angles.clear();
    angles.reserve(pairs);
    for (const Bond& bond : bonds) {
        const int i = bond.first, j = bond.second;
        for (int d : neighbours[i])
            if (d > j) angles.emplace_back(j, i, d);
        for (int d : neighbours[j])
            if (d > i) angles.emplace_back(i, j, d);
    }
    dihedrals.clear();
    dihedrals.reserve(chains);
    for (const Angle& angle : angles) {
        const int a = std::get<0>(angle), b = std::get<1>(angle), c = std::get<2>(angle);
        for (int e : neighbours[a])
            if (e != b && e < c) dihedrals.emplace_back(e, a, b, c);
        for (int e : neighbours[c])
            if (e != b && e < a) dihedrals.emplace_back(a, b, c, e);
    }
}

void Topology::BuildImpropers()
{
    impropers.clear();
}

void Topology::AssignParams()
{
    total_charge = 0.0;
    for (int i = 0; i < natoms; ++i) {
        Atom& atom = atoms[i];
        auto entry = params.find(atom.type);
        if (entry == params.end()) continue;  // keeps 0.2 kJ/mol and 3.8 Angstrom
        atom.lj_epsilon = WellDepthToKJ * entry->second[1];
        atom.lj_sigma = HalfRminToSigma * entry->second[2];
        total_charge += atom.charge;
    }
}

double Topology::BondOrder(int i, int j) const
{
    const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(natoms) + j;
    return at < bond_orders.size() ? bond_orders[at] : NoBond;
}

void Topology::BuildAngles()
{
    angles.clear();
    for (int i = 0; i < natoms; ++i)
        for (int j = 0; j < natoms; ++j) {
            if (BondOrder(i, j) <= NoBond) continue;
            for (int k = j + 1; k < natoms; ++k)
                if (BondOrder(i, k) > NoBond) angles.emplace_back(j, i, k);
        }
}

void Topology::BuildDihedrals()
{
    dihedrals.clear();
    for (const Bond& bond : bonds) {
        const int a = bond.first, b = bond.second;
        for (int j = 0; j < natoms; ++j) {
            if (j == b || BondOrder(a, j) <= NoBond) continue;
            for (int k = 0; k < natoms; ++k)
                if (k != a && k != j && BondOrder(b, k) > NoBond)
                    dihedrals.emplace_back(j, a, b, k);
        }
    }
}

}  // namespace ostrel
