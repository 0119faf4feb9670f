#include "chem/Molecule.h"

#include <algorithm>
#include <initializer_list>

#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

#undef OSTREL_SOURCE_FILE
#define OSTREL_SOURCE_FILE "src/chem/Molecule.cpp"  // fatal messages name the class's source

namespace ostrel {

namespace {

typedef Molecule::ReactiveSite ReactiveSite;

bool Contains(const std::vector<int>& list, int index)
{
    return std::find(list.begin(), list.end(), index) != list.end();
}

std::vector<int> Shifted(std::vector<int> list, int offset)
{
    for (int& index : list) index += offset;
    return list;
}

// Entries above a deleted atom move down by one.
void CloseGap(std::vector<int>& list, int index)
{
    for (int& entry : list)
        if (entry > index) --entry;
}

// After atom index is gone: a site that would bond through it can bond no more and goes; a site
// that would have lost it no longer lists it; every other entry keeps naming its atom.
void RenumberSites(std::vector<ReactiveSite>& sites, int index)
{
    std::vector<ReactiveSite> kept;
    for (ReactiveSite& site : sites) {
        if (Contains(site.linkA, index) || Contains(site.linkB, index)) continue;
        for (std::vector<int>* list : {&site.leaveA, &site.leaveB})
            list->erase(std::remove(list->begin(), list->end(), index), list->end());
        for (std::vector<int>* list : {&site.linkA, &site.leaveA, &site.linkB, &site.leaveB})
            CloseGap(*list, index);
        kept.push_back(std::move(site));
    }
    sites.swap(kept);
}

void EraseSitesActingAs(std::vector<ReactiveSite>& sites, const std::vector<int>& linkA,
                        const std::vector<int>& leaveA)
{
    sites.erase(std::remove_if(sites.begin(), sites.end(),
                               [&](const ReactiveSite& site) {
                                   return site.linkA == linkA && site.leaveA == leaveA;
                               }),
                sites.end());
}

// Why one side of a reaction cannot be carried out, or an empty text. n is the atom count of
// the side's molecule; other_link holds further link atoms of that molecule.
std::string SideFault(const char* side, const std::vector<int>& link,
                      const std::vector<int>& leave, const std::vector<int>& other_link, int n)
{
    if (link.empty()) return FormatText("The reactive site has no link atom on side \"%s\".", side);
    for (const std::vector<int>* list : {&link, &leave})
        for (int index : *list)
            if (index < 0 || index >= n)
                return FormatText(
                    "The reactive site names atom \"%d\" on side \"%s\", but the "
                    "molecule has %d atoms.",
                    index + 1, side, n);
    for (int index : leave)
        if (Contains(link, index) || Contains(other_link, index))
            return FormatText(
                "Atom \"%d\" on side \"%s\" of the reactive site is both a link atom and "
                "a leaving atom.",
                index + 1, side);
    return std::string();
}

// Why side A of siteA (in a molecule of nA atoms) cannot be linked with side B of siteB (nB
// atoms), or an empty text. Inside one molecule both sites name the same atoms: then neither
// side may lose a link atom of the other, and no atom may link on both sides, where it would
// be bonded to itself.
std::string ReactionFault(const ReactiveSite& siteA, int nA, const ReactiveSite& siteB, int nB,
                          bool one_molecule)
{
    const std::vector<int> none;
    std::string fault =
        SideFault("A", siteA.linkA, siteA.leaveA, one_molecule ? siteB.linkB : none, nA);
    if (fault.empty())
        fault = SideFault("B", siteB.linkB, siteB.leaveB, one_molecule ? siteA.linkA : none, nB);
    if (fault.empty() && siteA.linkA.size() != siteB.linkB.size())
        fault =
            FormatText("The size of idx_linkA (%d) and idx_linkB (%d) should be the same.",
                       static_cast<int>(siteA.linkA.size()), static_cast<int>(siteB.linkB.size()));
    if (fault.empty() && one_molecule)
        for (int index : siteA.linkA)
            if (Contains(siteB.linkB, index))
                return FormatText(
                    "Atom \"%d\" is a link atom on both sides of the reaction and would be "
                    "bonded to itself.",
                    index + 1);
    return fault;
}

}  // namespace

void Molecule::DeleteAtom(int index)
{
    const int n = static_cast<int>(coords.size());
    if (index < 0 || index >= n)
        RunStatus::ErrorTerminate("The arguments (idx0) = (%d) are invalid since they should be "
                                  "in [0, %d)." OSTREL_AT,
                                  index, n, OSTREL_HERE);
    PassCharge(index, Neighbours(index));
    EraseAtom(index);
}

bool Molecule::CanReact(const ReactiveSite& siteA, const Molecule& unit,
                        const ReactiveSite& siteB) const
{
    return ReactionFault(siteA, GetNumAtoms(), siteB, unit.GetNumAtoms(), false).empty();
}

bool Molecule::CanReact(int a, int b) const
{
    const int n = static_cast<int>(reactive_sites.size());
    if (a < 0 || b < 0 || a >= n || b >= n || a == b) return false;
    return ReactionFault(reactive_sites[a], GetNumAtoms(), reactive_sites[b], GetNumAtoms(), true)
        .empty();
}

void Molecule::React(ReactiveSite siteA, const Molecule& unit, ReactiveSite siteB)
{
    if (&unit == this) {
        Molecule copy(unit);
        React(siteA, copy, siteB);
        return;
    }
    const std::string fault =
        ReactionFault(siteA, GetNumAtoms(), siteB, unit.GetNumAtoms(), false);
    if (!fault.empty()) RunStatus::ErrorTerminate("%s" OSTREL_AT, fault.c_str(), OSTREL_HERE);

    EraseSitesActingAs(reactive_sites, siteA.linkA, siteA.leaveA);
    const int n0 = GetNumAtoms();
    AppendUnit(unit, siteB);
    residue_links.push_back(std::make_pair(atom_infos[siteA.linkA[0]].resid,
                                           atom_infos.back().resid));
    const std::vector<int> linkB = Shifted(siteB.linkB, n0);
    bonding.Link(siteA.linkA, unit.bonding, siteB.linkB, ChooseSwap(siteA.linkA, linkB));
    RemoveLeavingAtoms(siteA.linkA, siteA.leaveA, linkB, Shifted(siteB.leaveB, n0));
}

void Molecule::React(int a, int b)
{
    const int n = static_cast<int>(reactive_sites.size());
    if (a < 0 || b < 0 || a >= n || b >= n || a == b)
        RunStatus::ErrorTerminate("The reactive sites (a, b) = (%d, %d) are invalid since they "
                                  "should be two different sites in [0, %d)." OSTREL_AT,
                                  a, b, n, OSTREL_HERE);
    const ReactiveSite A = reactive_sites[a];
    const ReactiveSite B = reactive_sites[b];
    const std::string fault = ReactionFault(A, GetNumAtoms(), B, GetNumAtoms(), true);
    if (!fault.empty()) RunStatus::ErrorTerminate("%s" OSTREL_AT, fault.c_str(), OSTREL_HERE);

    EraseSitesActingAs(reactive_sites, A.linkA, A.leaveA);
    EraseSitesActingAs(reactive_sites, B.linkA, B.leaveA);
    residue_links.push_back(
        std::make_pair(atom_infos[A.linkA[0]].resid, atom_infos[B.linkB[0]].resid));
    bonding.Link(A.linkA, B.linkB, ChooseSwap(A.linkA, B.linkB));
    RemoveLeavingAtoms(A.linkA, A.leaveA, B.linkB, B.leaveB);
}

// The unit's atoms join as one new residue behind this molecule's atoms, with its sites but the
// reacting one.
void Molecule::AppendUnit(const Molecule& unit, const ReactiveSite& siteB)
{
    const int n0 = GetNumAtoms();
    for (ReactiveSite site : unit.reactive_sites) {
        if (site.linkB == siteB.linkB && site.leaveB == siteB.leaveB) continue;
        for (std::vector<int>* list : {&site.linkA, &site.leaveA, &site.linkB, &site.leaveB})
            *list = Shifted(*list, n0);
        reactive_sites.push_back(site);
    }
    symbols.insert(symbols.end(), unit.symbols.begin(), unit.symbols.end());
    coords.insert(coords.end(), unit.coords.begin(), unit.coords.end());
    const int resid = atom_infos[n0 - 1].resid + 1;
    for (AtomInfo info : unit.atom_infos) {
        info.resid = resid;
        atom_infos.push_back(info);
    }
}

// Two link atoms a side pair crosswise when that brings side A's first atom to side B's nearer
// one.
bool Molecule::ChooseSwap(const std::vector<int>& linkA, const std::vector<int>& linkB) const
{
    if (linkA.size() != 2 || linkB.size() != 2) return false;
    return SquaredDistance(coords[linkA[0]], coords[linkB[0]]) >
           SquaredDistance(coords[linkA[0]], coords[linkB[1]]);
}

// Deletes every leaving atom once, highest index first, so the atoms still to go keep their
// numbers. Each hands its charge to its bonded neighbours; one with no bond left hands it to
// the link atoms of its own side, so that the product carries the charge of its parts.
void Molecule::RemoveLeavingAtoms(std::vector<int> linkA, const std::vector<int>& leaveA,
                                  std::vector<int> linkB, const std::vector<int>& leaveB)
{
    std::vector<std::pair<int, std::vector<int>*> > leaving;
    for (int index : leaveA) leaving.push_back(std::make_pair(index, &linkA));
    for (int index : leaveB) leaving.push_back(std::make_pair(index, &linkB));
    std::stable_sort(leaving.begin(), leaving.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    leaving.erase(std::unique(leaving.begin(), leaving.end(),
                              [](const auto& x, const auto& y) { return x.first == y.first; }),
                  leaving.end());
    for (const auto& atom : leaving) {
        std::vector<int> heirs = Neighbours(atom.first);
        PassCharge(atom.first, heirs.empty() ? *atom.second : heirs);
        EraseAtom(atom.first);
        CloseGap(linkA, atom.first);
        CloseGap(linkB, atom.first);
    }
}

// Bonded partners of an atom in row order, once per stored bond.
std::vector<int> Molecule::Neighbours(int index) const
{
    std::vector<int> found;
    const Bonding::BondRows& rows = bonding.GetBonds();
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const Bonding::Bond& bond : rows[i]) {
            if (static_cast<int>(i) == index)
                found.push_back(bond.first);
            else if (bond.first == index)
                found.push_back(static_cast<int>(i));
        }
    return found;
}

// Spreads the atom's charge in equal shares over heirs; with none it is lost.
void Molecule::PassCharge(int index, const std::vector<int>& heirs)
{
    if (heirs.empty()) return;
    const double share = atom_infos[index].charge / static_cast<double>(heirs.size());
    for (int heir : heirs) atom_infos[heir].charge += share;
}

void Molecule::EraseAtom(int index)
{
    symbols.erase(symbols.begin() + index);
    coords.erase(coords.begin() + index);
    atom_infos.erase(atom_infos.begin() + index);
    bonding.DeleteAtom(index);
    RenumberSites(reactive_sites, index);
}

}  // namespace ostrel
