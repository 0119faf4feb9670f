#include "chem/Topology.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "chem/TopologyChecks.h"
#include "chem/miniCHARMMParameterFiles.h"
#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

#undef OSTREL_SOURCE_FILE
#define OSTREL_SOURCE_FILE "src/chem/Topology.cpp"  // fatal messages name the class's source

namespace ostrel {

namespace {

typedef miniCHARMMParameterFiles Store;

const double KJToWellDepth = -0.2390057361376673;  // inverse of the topology's -4.184
const double SigmaToHalfRmin = 0.5612311615745228;  // inverse of the topology's 1.781797

std::uint64_t Bits(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The single-bond covalent radius, 0 where the element table has none.
double CovalentRadius(const PeriodicTable::ElementInformation& element)
{
    return element.covalent_radius_i > 0.0 ? element.covalent_radius_i : 0.0;
}

// Lines of one section: each distinct line once, in byte order.
std::string SortedLines(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

// The parameter lines of one export. Every distinct combination of types (and, for guessed
// bonds, of covalent radii) is looked up and formatted once: its lines do not depend on which
// atoms carry the types.
class NaiveParameters {
public:
    NaiveParameters(const Topology& t, const Store& store_) : topology(t), store(store_)
    {
        std::unordered_map<std::string, int> ids;
        type_of.reserve(t.atoms.size());
        for (const Topology::Atom& atom : t.atoms) {
            auto [entry, inserted] = ids.emplace(atom.type, static_cast<int>(types.size()));
            if (inserted) types.push_back(&atom.type);
            type_of.push_back(entry->second);
        }
    }

    std::string Bonds() const;
    std::string Angles() const;
    std::string Dihedrals() const;
    std::string Nonbonded() const;

private:
    const std::string& Name(int id) const { return *types[id]; }
    const char* Type(int id) const { return types[id]->c_str(); }
    const PeriodicTable::ElementInformation& Element(int atom) const
    {
        return topology.molecule.GetAtomInfos()[atom].element;
    }

    const Topology& topology;
    const Store& store;
    std::vector<const std::string*> types;  // by type id
    std::vector<int> type_of;               // type id of each atom
};

// A bond the store lacks is guessed at the sum of the single-bond covalent radii; an element
// without one (the dummy atom X, Ds to Og) adds nothing to the length.
std::string NaiveParameters::Bonds() const
{
    std::map<std::array<int, 2>, std::pair<bool, Store::BondParam> > found;  // by type pair
    std::set<std::array<std::uint64_t, 3> > seen;  // type pair and the guessed length
    std::vector<std::string> lines;
    for (const Topology::Bond& bond : topology.bonds) {
        const int i = bond.first, j = bond.second;
        const PeriodicTable::ElementInformation& ei = Element(i);
        const PeriodicTable::ElementInformation& ej = Element(j);
        const std::array<int, 2> key = {type_of[i], type_of[j]};
        const double length = CovalentRadius(ei) + CovalentRadius(ej);
        if (!seen.insert({static_cast<std::uint64_t>(key[0]), static_cast<std::uint64_t>(key[1]),
                          Bits(length)})
                 .second)
            continue;
        auto [entry, first] = found.try_emplace(key);
        std::pair<bool, Store::BondParam>& lookup = entry->second;
        if (first) lookup.first = store.GetBondParam(Name(key[0]), Name(key[1]), lookup.second);
        std::string line;
        if (lookup.first) {
            const Store::BondParam& p = lookup.second;
            AppendFormat(line, "%7s %7s %15.8f %15.8f %s\n", Type(key[0]), Type(key[1]), p.kb,
                         p.b0, "");
        } else {
            AppendFormat(line, "%7s %7s %15.8f %15.8f %s\n", Type(key[0]), Type(key[1]), 300.0,
                         length, "! Guess");
        }
        lines.push_back(line);
    }
    return SortedLines(lines);
}

std::string NaiveParameters::Angles() const
{
    std::set<std::array<int, 3> > seen;
    std::vector<std::string> lines;
    for (const Topology::Angle& angle : topology.angles) {
        const std::array<int, 3> key = {type_of[std::get<0>(angle)], type_of[std::get<1>(angle)],
                                        type_of[std::get<2>(angle)]};
        if (!seen.insert(key).second) continue;
        Store::AngleParam p;
        const char* comment = "";
        if (!store.GetAngleParam(Name(key[0]), Name(key[1]), Name(key[2]), p)) {
            const bool sulfur_like = Type(key[1])[0] == 'S';
            p = {sulfur_like ? 70.0 : 80.0, sulfur_like ? 97.0 : 120.0, 0.0, 0.0};
            comment = "! Guess";
        }
        std::string line;
        AppendFormat(line, "%7s %7s %7s %15.8f %15.8f %15.8f %15.8f %s\n", Type(key[0]),
                     Type(key[1]), Type(key[2]), p.ktheta, p.theta0, p.kUB, p.S0, comment);
        lines.push_back(line);
    }
    return SortedLines(lines);
}

// Of the terms of one type sequence, only the first of each multiplicity is written.
std::string NaiveParameters::Dihedrals() const
{
    std::set<std::array<int, 4> > seen;
    std::vector<std::string> lines;
    for (const Topology::Dihedral& dihedral : topology.dihedrals) {
        const std::array<int, 4> key = {
            type_of[std::get<0>(dihedral)], type_of[std::get<1>(dihedral)],
            type_of[std::get<2>(dihedral)], type_of[std::get<3>(dihedral)]};
        if (!seen.insert(key).second) continue;
        std::vector<Store::DihedralParam> terms;
        const char* comment = "";
        if (!store.GetDihedralParam(Name(key[0]), Name(key[1]), Name(key[2]), Name(key[3]),
                                    terms)) {
            terms.assign(1, Store::DihedralParam{4.0, 2, 180.0});
            comment = "! Guess";
        }
        std::set<int> multiplicities;
        for (const Store::DihedralParam& term : terms) {
            if (!multiplicities.insert(term.multiplicity).second) continue;
            std::string line;
            AppendFormat(line, "%7s %7s %7s %7s %15.8f %4d %15.8f %s\n", Type(key[0]),
                         Type(key[1]), Type(key[2]), Type(key[3]), term.kchi, term.multiplicity,
                         term.delta, comment);
            lines.push_back(line);
        }
    }
    return SortedLines(lines);
}

std::string NaiveParameters::Nonbonded() const
{
    std::set<std::array<std::uint64_t, 3> > seen;
    std::vector<std::string> lines;
    for (int i = 0; i < topology.natoms; ++i) {
        const Topology::Atom& atom = topology.atoms[i];
        if (!seen.insert({static_cast<std::uint64_t>(type_of[i]), Bits(atom.lj_epsilon),
                          Bits(atom.lj_sigma)})
                 .second)
            continue;
        std::string line;
        AppendFormat(line, "%7s 0.0 %15.8f %15.8f\n", atom.type.c_str(),
                     atom.lj_epsilon * KJToWellDepth, atom.lj_sigma * SigmaToHalfRmin);
        lines.push_back(line);
    }
    return SortedLines(lines);
}

}  // namespace

void Topology::ExportNaiveParams(const std::string& file_name) const
{
    TopologyChecks::Refuse(*this, {TopologyChecks::Indices, TopologyChecks::ParameterTypes},
                           OSTREL_HERE);
    const NaiveParameters parameters(*this, Store::BuiltIn());
    std::string text =
        "! Naive Force Field Parameters for a Molecule\n"
        "! Please cite:\n"
        "! K. Vanommeslaeghe et al., J. Comput. Chem. 2010, 31, 671-690.\n"
        "\n"
        "ATOMS\n"
        "! Nothing to write.\n"
        "\n";
    text += "BONDS\n" + parameters.Bonds() + "\n";
    text += "ANGLES\n" + parameters.Angles() + "\n";
    text += "DIHEDRALS\n" + parameters.Dihedrals() + "\n";
    text += "NONBONDED\n" + parameters.Nonbonded() + "\n";
    text += "END\n\n";
    RunStatus::EndRunUnlessWritten(
        WriteTextFile(file_name, text), file_name,
        FormatText("Cannot open \"%s\" to export parameter file.", file_name.c_str()), OSTREL_HERE);
}

}  // namespace ostrel
