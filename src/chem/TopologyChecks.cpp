#include "chem/TopologyChecks.h"

#include <array>
#include <cctype>
#include <tuple>

#include "sys/Parser.h"
#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

namespace ostrel {

namespace {

bool IsOneWord(const std::string& text)
{
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (std::isspace(c)) return false;
    return true;
}

// A message when an entry of the list names an atom outside the topology.
template <std::size_t N, class List>
std::string CheckList(const char* what, const List& list, int natoms)
{
    for (const auto& entry : list) {
        std::array<int, N> atoms;
        std::apply([&](auto... index) { atoms = {index...}; }, entry);
        for (int index : atoms)
            if (index < 0 || index >= natoms)
                return FormatText(
                    "The %s list of the topology names atom %d, but the topology has %d "
                    "atoms.",
                    what, index + 1, natoms);
    }
    return std::string();
}

}  // namespace

std::string TopologyChecks::Indices(const Topology& t)
{
    if (t.natoms < 0 || static_cast<std::size_t>(t.natoms) != t.atoms.size() ||
        t.natoms != t.molecule.GetNumAtoms())
        return FormatText(
            "The topology holds %d atom records and a molecule of %d atoms, but an atom "
            "count of %d.",
            static_cast<int>(t.atoms.size()), t.molecule.GetNumAtoms(), t.natoms);
    std::string fault = CheckList<2>("bond", t.bonds, t.natoms);
    if (fault.empty()) fault = CheckList<3>("angle", t.angles, t.natoms);
    if (fault.empty()) fault = CheckList<4>("dihedral", t.dihedrals, t.natoms);
    if (fault.empty()) fault = CheckList<4>("improper", t.impropers, t.natoms);
    return fault;
}

std::string TopologyChecks::PSFSize(const Topology& t)
{
    if (t.natoms > MaxPSFAtoms)
        return FormatText("A PSF file cannot hold %d atoms: its index columns take at most %d.",
                          t.natoms, MaxPSFAtoms);
    return std::string();
}

std::string TopologyChecks::PSFWords(const Topology& t)
{
    for (int i = 0; i < t.natoms; ++i) {
        const Topology::Atom& atom = t.atoms[i];
        const std::pair<const char*, const std::string*> fields[] = {
            {"segment", &atom.segment},
            {"residue name", &atom.resname},
            {"atom name", &atom.name},
            {"atom type", &atom.type}};
        for (const auto& field : fields)
            if (!IsOneWord(*field.second))
                return FormatText("The %s \"%s\" of atom %d is not one word.", field.first,
                                  field.second->c_str(), i + 1);
    }
    return std::string();
}

std::string TopologyChecks::ParameterTypes(const Topology& t)
{
    static const char* const keywords[] = {"END",      "BONDS",     "ANGLES", "DIHEDRALS",
                                           "IMPROPER", "NONBONDED", "CMAP"};
    for (std::size_t i = 0; i < t.atoms.size(); ++i) {
        const std::string& type = t.atoms[i].type;
        if (!IsOneWord(type))
            return FormatText("The atom type \"%s\" of atom %d is not one word.", type.c_str(),
                              static_cast<int>(i) + 1);
        if (type.find('!') != std::string::npos)
            return FormatText(
                "The atom type \"%s\" of atom %d holds \"!\", which starts a comment in "
                "parameter files.",
                type.c_str(), static_cast<int>(i) + 1);
        const std::string upper = Parser::ToUpperCase(type);
        for (const char* keyword : keywords)
            if (upper == keyword)
                return FormatText(
                    "The atom type \"%s\" of atom %d reads as the keyword \"%s\" of "
                    "parameter files.",
                    type.c_str(), static_cast<int>(i) + 1, keyword);
    }
    return std::string();
}

std::string TopologyChecks::FirstFault(const Topology& t, std::initializer_list<Check> checks)
{
    for (Check check : checks) {
        std::string fault = check(t);
        if (!fault.empty()) return fault;
    }
    return std::string();
}

void TopologyChecks::Refuse(const Topology& t, std::initializer_list<Check> checks,
                            const char* file, int line, const char* function)
{
    const std::string fault = FirstFault(t, checks);
    if (!fault.empty())
        RunStatus::ErrorTerminate("%s" OSTREL_AT, fault.c_str(), file, line, function);
}

}  // namespace ostrel
