#include "chem/Topology.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <unordered_map>

#include "chem/miniCHARMMParameterFiles.h"
#include "sys/CodeInfo.h"
#include "sys/Parser.h"
#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

namespace ostrel {

namespace {

// Lennard-Jones values of CGenFF atom types: reference charge (e), well depth epsilon (kcal/mol,
// CHARMM sign) and Rmin/2 (Angstrom). Keys in byte order.
const std::map<std::string, std::array<double, 3> > params = {
    {"ALG1", {1.16, -0.65, 2.0}},
    {"BG201", {-0.13, -0.038, 2.55}},
    {"BRGA1", {-0.1, -0.48, 1.97}},
    {"BRGA2", {-0.04, -0.53, 2.05}},
    {"BRGA3", {-0.01, -0.54, 2.0}},
    {"BRGR1", {-0.01, -0.32, 1.98}},
    {"CG1N1", {0.36, -0.18, 1.87}},
    {"CG1T1", {-0.08, -0.167, 1.84}},
    {"CG1T2", {-0.41, -0.1032, 1.9925}},
    {"CG251O", {0.1, -0.068, 2.09}},
    {"CG252O", {0.18, -0.068, 2.09}},
    {"CG25C1", {-0.1, -0.068, 2.09}},
    {"CG25C2", {-0.09, -0.068, 2.09}},
    {"CG2D1", {0.0, -0.068, 2.09}},
    {"CG2D1O", {-0.06, -0.068, 2.09}},
    {"CG2D2", {-0.42, -0.064, 2.08}},
    {"CG2DC1", {0.36, -0.068, 2.09}},
    {"CG2DC2", {-0.15, -0.068, 2.09}},
    {"CG2DC3", {-0.42, -0.064, 2.08}},
    {"CG2N1", {0.64, -0.11, 2.0}},
    {"CG2N2", {0.66, -0.11, 2.0}},
    {"CG2O1", {0.42, -0.11, 2.0}},
    {"CG2O2", {0.75, -0.098, 1.7}},
    {"CG2O3", {0.62, -0.07, 2.0}},
    {"CG2O4", {0.2, -0.06, 1.8}},
    {"CG2O5", {0.36, -0.09, 2.0}},
    {"CG2O6", {1.42, -0.07, 2.0}},
    {"CG2O7", {0.6, -0.058, 1.563}},
    {"CG2R51", {-0.05, -0.05, 2.1}},
    {"CG2R52", {0.35, -0.02, 2.2}},
    {"CG2R53", {0.25, -0.02, 2.2}},
    {"CG2R57", {0.25, -0.05, 2.1}},
    {"CG2R61", {-0.115, -0.07, 1.9924}},
    {"CG2R62", {0.17, -0.09, 1.9}},
    {"CG2R63", {0.54, -0.1, 1.9}},
    {"CG2R64", {0.5, -0.04, 2.1}},
    {"CG2R66", {0.17, -0.07, 1.9}},
    {"CG2R67", {0.0, -0.07, 1.9924}},
    {"CG2R71", {-0.24, -0.067, 1.9948}},
    {"CG2RC0", {0.28, -0.099, 1.86}},
    {"CG2RC7", {0.07, -0.099, 1.86}},
    {"CG301", {0.0, -0.032, 2.0}},
    {"CG302", {0.38, -0.02, 2.3}},
    {"CG311", {0.14, -0.032, 2.0}},
    {"CG312", {0.24, -0.042, 2.05}},
    {"CG314", {0.22, -0.031, 2.165}},
    {"CG321", {-0.28, -0.056, 2.01}},
    {"CG322", {-0.06, -0.06, 1.9}},
    {"CG323", {-0.47, -0.11, 2.2}},
    {"CG324", {0.13, -0.055, 2.175}},
    {"CG331", {-0.37, -0.078, 2.05}},
    {"CG334", {0.11, -0.077, 2.215}},
    {"CG3AM0", {-0.06, -0.07, 1.97}},
    {"CG3AM1", {-0.06, -0.078, 1.98}},
    {"CG3AM2", {-0.06, -0.08, 1.99}},
    {"CG3C31", {-0.18, -0.056, 2.01}},
    {"CG3C41", {-0.18, -0.065, 2.02}},
    {"CG3C50", {0.028, -0.036, 2.01}},
    {"CG3C51", {0.02, -0.036, 2.01}},
    {"CG3C52", {-0.18, -0.06, 2.02}},
    {"CG3C53", {0.12, -0.035, 2.175}},
    {"CG3C54", {-0.35, -0.059, 2.185}},
    {"CG3RC1", {-0.09, -0.032, 2.0}},
    {"CLGA1", {-0.04, -0.343, 1.91}},
    {"CLGA3", {0.14, -0.31, 1.91}},
    {"CLGR1", {-0.21, -0.23, 1.86}},
    {"FGA1", {-0.22, -0.135, 1.63}},
    {"FGA2", {-0.19, -0.105, 1.63}},
    {"FGA3", {-0.15, -0.097, 1.6}},
    {"FGP1", {-0.54, -0.097, 1.6}},
    {"FGR1", {-0.21, -0.12, 1.7}},
    {"HGA1", {0.09, -0.045, 1.34}},
    {"HGA2", {0.09, -0.035, 1.34}},
    {"HGA3", {0.09, -0.024, 1.34}},
    {"HGA4", {0.15, -0.031, 1.25}},
    {"HGA5", {0.21, -0.026, 1.26}},
    {"HGA6", {0.11, -0.028, 1.32}},
    {"HGA7", {0.1, -0.03, 1.3}},
    {"HGAAM0", {0.09, -0.028, 1.28}},
    {"HGAAM1", {0.09, -0.028, 1.28}},
    {"HGAAM2", {0.09, -0.04, 1.26}},
    {"HGP1", {0.43, -0.046, 0.2245}},
    {"HGP2", {0.33, -0.046, 0.2245}},
    {"HGP3", {0.16, -0.1, 0.45}},
    {"HGP4", {0.32, -0.046, 0.2245}},
    {"HGP5", {0.25, -0.046, 0.7}},
    {"HGPAM1", {0.42, -0.009, 0.875}},
    {"HGPAM2", {0.34, -0.01, 0.875}},
    {"HGPAM3", {0.375, -0.012, 0.87}},
    {"HGR51", {0.14, -0.03, 1.3582}},
    {"HGR52", {0.08, -0.046, 0.9}},
    {"HGR53", {0.18, -0.046, 0.7}},
    {"HGR61", {0.115, -0.03, 1.3582}},
    {"HGR62", {0.12, -0.046, 1.1}},
    {"HGR63", {0.19, -0.046, 0.9}},
    {"HGR71", {0.23, -0.03, 1.3582}},
    {"IGR1", {-0.17, -0.52, 2.24}},
    {"LPH", {0.05, -0.0, 0.0}},
    {"NG1T1", {-0.46, -0.18, 1.79}},
    {"NG2D1", {-0.6, -0.2, 1.85}},
    {"NG2O1", {0.4, -0.2, 1.85}},
    {"NG2P1", {-0.8, -0.2, 1.85}},
    {"NG2R43", {-0.54, -0.2, 1.85}},
    {"NG2R50", {-0.7, -0.2, 1.85}},
    {"NG2R51", {-0.36, -0.2, 1.85}},
    {"NG2R52", {-0.51, -0.2, 1.85}},
    {"NG2R53", {-0.58, -0.2, 1.85}},
    {"NG2R57", {-0.35, -0.2, 1.85}},
    {"NG2R60", {-0.6, -0.06, 1.89}},
    {"NG2R61", {-0.34, -0.2, 1.85}},
    {"NG2R62", {-0.74, -0.05, 2.06}},
    {"NG2R67", {-0.11, -0.2, 1.85}},
    {"NG2RC0", {-0.28, -0.2, 1.85}},
    {"NG2S0", {-0.29, -0.2, 1.85}},
    {"NG2S1", {-0.47, -0.2, 1.85}},
    {"NG2S2", {-0.69, -0.2, 1.85}},
    {"NG2S3", {-0.85, -0.2, 1.85}},
    {"NG301", {-0.27, -0.035, 2.0}},
    {"NG311", {-0.69, -0.045, 2.0}},
    {"NG321", {-0.96, -0.06, 1.99}},
    {"NG331", {-1.125, -0.07, 1.98}},
    {"NG3C51", {-0.6, -0.2, 1.85}},
    {"NG3N1", {-0.78, -0.06, 2.05}},
    {"NG3P0", {-0.6, -0.2, 1.85}},
    {"NG3P1", {-0.4, -0.2, 1.85}},
    {"NG3P2", {-0.22, -0.2, 1.85}},
    {"NG3P3", {-0.3, -0.2, 1.85}},
    {"OG2D1", {-0.55, -0.12, 1.7}},
    {"OG2D2", {-0.76, -0.12, 1.7}},
    {"OG2D3", {-0.47, -0.05, 1.7}},
    {"OG2D4", {-0.51, -0.12, 1.7}},
    {"OG2D5", {-0.3, -0.165, 1.692}},
    {"OG2N1", {-0.34, -0.12, 1.7}},
    {"OG2P1", {-0.65, -0.12, 1.7}},
    {"OG2R50", {-0.28, -0.12, 1.7}},
    {"OG2S1", {-0.9, -0.1423, 1.6796}},
    {"OG301", {-0.43, -0.1, 1.65}},
    {"OG302", {-0.49, -0.1, 1.65}},
    {"OG303", {-0.28, -0.1, 1.65}},
    {"OG304", {-0.74, -0.1, 1.65}},
    {"OG311", {-0.63, -0.1921, 1.765}},
    {"OG312", {-0.92, -0.12, 1.75}},
    {"OG3C31", {-0.4, -0.1, 1.65}},
    {"OG3C51", {-0.4, -0.1, 1.65}},
    {"OG3C61", {-0.4, -0.1, 1.65}},
    {"OG3R60", {-0.32, -0.1, 1.65}},
    {"PG0", {1.5, -0.585, 2.15}},
    {"PG1", {1.5, -0.585, 2.15}},
    {"PG2", {1.1, -0.585, 2.15}},
    {"SEGD1", {-0.16, -0.623, 2.175}},
    {"SG2D1", {-0.24, -0.565, 2.05}},
    {"SG2P1", {-0.9, -0.6308, 2.0937}},
    {"SG2P2", {-0.9, -0.6199, 2.0546}},
    {"SG2R50", {-0.1, -0.45, 2.0}},
    {"SG301", {-0.08, -0.38, 1.975}},
    {"SG302", {-0.8, -0.47, 2.2}},
    {"SG311", {-0.23, -0.45, 2.0}},
    {"SG3O1", {1.33, -0.47, 2.1}},
    {"SG3O2", {0.61, -0.35, 2.0}},
    {"SG3O3", {0.31, -0.35, 2.0}},
};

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

// ---------------------------------------------------------------------------------------------
// Files

namespace {

typedef miniCHARMMParameterFiles Store;

// Appends printf-style text of any length.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...)
{
    const std::size_t old = out.size();
    std::size_t room = 128;
    for (;;) {
        out.resize(old + room);
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(&out[old], room, format, args);
        va_end(args);
        if (n < 0) {
            out.resize(old);
            return;
        }
        if (static_cast<std::size_t>(n) < room) {
            out.resize(old + n);
            return;
        }
        room = static_cast<std::size_t>(n) + 1;
    }
}

// "%*d": value right-justified in width characters (wider values are written whole).
void AppendInt(std::string& out, long long value, int width)
{
    char digits[24];  // a long long takes at most 20 characters
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    const int length = static_cast<int>(r.ptr - digits);
    if (length < width) out.append(static_cast<std::size_t>(width - length), ' ');
    out.append(digits, r.ptr);
}

// ---------------------------------------------------------------------------------------------
// What the readers of the written files demand

// Atom numbers run to nine digits: a tenth would join the "%10d" index columns of a PSF file.
const int MaxPSFAtoms = 999999999;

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

// The atom count, the atom records and the molecule agree, and every list names their atoms.
std::string CheckIndices(const Topology& t)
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

std::string CheckPSFSize(const Topology& t)
{
    if (t.natoms > MaxPSFAtoms)
        return FormatText("A PSF file cannot hold %d atoms: its index columns take at most %d.",
                          t.natoms, MaxPSFAtoms);
    return std::string();
}

// The PSF reader takes an atom line word by word.
std::string CheckPSFWords(const Topology& t)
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

// The parameter-file grammar cuts a line at "!" and takes a first word such as "end" or "bonds"
// for a section keyword, whatever its case.
std::string CheckParameterTypes(const Topology& t)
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

typedef std::string (*Check)(const Topology&);

// The message of the first check that fails, or an empty text.
std::string FirstFault(const Topology& t, std::initializer_list<Check> checks)
{
    for (Check check : checks) {
        std::string fault = check(t);
        if (!fault.empty()) return fault;
    }
    return std::string();
}

// ---------------------------------------------------------------------------------------------
// PSF file

// Text for an open file, handed to it in chunks of about a megabyte, so that the text of a
// large product is never held whole in memory.
class TextChunks {
public:
    explicit TextChunks(std::FILE* file) : file(file) {}

    // The text still to be written, to append to; a full chunk goes to the file first.
    std::string& Text()
    {
        if (text.size() >= ChunkSize) Flush();
        return text;
    }
    // Hands the text so far to the file (whose error indicator records a failed write).
    void Flush()
    {
        std::fwrite(text.data(), 1, text.size(), file);
        text.clear();
    }

private:
    static const std::size_t ChunkSize = 1 << 20;

    std::FILE* file;
    std::string text;
};

// Entries of width columns each, per entries to a line; the last line ends where the list does.
template <class List>
void WriteIndexList(TextChunks& out, const List& list, std::size_t per_line)
{
    for (std::size_t k = 0; k < list.size(); ++k) {
        std::string& text = out.Text();
        std::apply([&](auto... index) { (AppendInt(text, index + 1, 10), ...); }, list[k]);
        if (k % per_line == per_line - 1 || k + 1 == list.size()) text += '\n';
    }
}

void WritePSF(TextChunks& out, const Topology& t)
{
    AppendFormat(out.Text(), "PSF EXT\n\n       1 !NTITLE\n REMARKS Generated by %s\n\n",
                 CodeInfo::GetName().c_str());
    AppendFormat(out.Text(), "%8d !NATOM\n", t.natoms);
    for (int i = 0; i < t.natoms; ++i) {
        const Topology::Atom& a = t.atoms[i];
        AppendFormat(out.Text(),
                     "  %8d %-2s       %-4d     %-8s %-4s     %-6s %10.6f %13.4f           0\n",
                     i + 1, a.segment.c_str(), a.resid, a.resname.c_str(), a.name.c_str(),
                     a.type.c_str(), a.charge, a.mass);
    }
    AppendFormat(out.Text(), "\n%8d !NBOND: bonds\n", static_cast<int>(t.bonds.size()));
    WriteIndexList(out, t.bonds, 4);
    AppendFormat(out.Text(), "\n%8d !NTHETA: angles\n", static_cast<int>(t.angles.size()));
    WriteIndexList(out, t.angles, 3);
    AppendFormat(out.Text(), "\n%8d !NPHI: dihedrals\n", static_cast<int>(t.dihedrals.size()));
    WriteIndexList(out, t.dihedrals, 2);
    AppendFormat(out.Text(), "\n%8d !NIMPHI: impropers\n", static_cast<int>(t.impropers.size()));
    WriteIndexList(out, t.impropers, 2);
    out.Text() += "\n       0 !NDON: donors\n\n\n       0 !NACC: acceptors\n\n\n       0 !NNB\n\n";
    for (int k = 0; k < t.natoms; ++k) {
        std::string& text = out.Text();
        text += "       0";
        if (k % 8 == 7 || k + 1 == t.natoms) text += '\n';
    }
    out.Text() += "\n\n       1       0 !NGRP\n       0       0       0\n\n";
}

// ---------------------------------------------------------------------------------------------
// Naive parameter file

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

// ---------------------------------------------------------------------------------------------
// Other exports

void AppendCoordinates(std::string& out, const Topology& t)
{
    for (int i = 0; i < t.natoms; ++i) {
        const Vec3D& p = t.molecule.GetCoords()[i];
        AppendFormat(out, "%4s %15.8f %15.8f %15.8f\n", t.molecule.GetSymbols()[i].c_str(), p.x,
                     p.y, p.z);
    }
}

// The atom count, a title and one coordinate line per atom.
std::string XYZText(const Topology& t)
{
    std::string out;
    AppendFormat(out, "%d\nGenerated by %s\n", t.natoms, CodeInfo::GetName().c_str());
    AppendCoordinates(out, t);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void Topology::Export(const std::string& prefix) const
{
    // Both files are refused before either is written.
    const std::string fault =
        FirstFault(*this, {CheckPSFSize, CheckIndices, CheckPSFWords, CheckParameterTypes});
    if (!fault.empty()) RunStatus::ErrorTerminate("%s" OSTREL_AT, fault.c_str(), OSTREL_HERE);
    ExportPSF(prefix + ".psf");
    ExportNaiveParams(prefix + "-naive.prm");
}

void Topology::ExportPSF(const std::string& file_name) const
{
    const std::string fault = FirstFault(*this, {CheckPSFSize, CheckIndices, CheckPSFWords});
    if (!fault.empty()) RunStatus::ErrorTerminate("%s" OSTREL_AT, fault.c_str(), OSTREL_HERE);
    auto write = [this](std::FILE* file) {
        TextChunks out(file);
        WritePSF(out, *this);
        out.Flush();
    };
    EndRunUnlessWritten(WriteTextFile(file_name, "w", write), file_name,
                        FormatText("Cannot open \"%s\" to export PSF file.", file_name.c_str()),
                        OSTREL_HERE);
}

void Topology::ExportNaiveParams(const std::string& file_name) const
{
    std::string fault = FirstFault(*this, {CheckIndices, CheckParameterTypes});
    if (!fault.empty()) RunStatus::ErrorTerminate("%s" OSTREL_AT, fault.c_str(), OSTREL_HERE);
    Store store;
    store.Initialize();
    const NaiveParameters parameters(*this, store);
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
    EndRunUnlessWritten(
        WriteTextFile(file_name, text), file_name,
        FormatText("Cannot open \"%s\" to export parameter file.", file_name.c_str()), OSTREL_HERE);
}

// One line per atom: its number, then each higher-numbered partner with the bond order. The
// bonds come from the bond_orders matrix when it is filled, else from the bond list with the
// orders the molecule gives them.
std::string Topology::ConnectivityText() const
{
    std::vector<std::vector<std::pair<int, double> > > partners(natoms);
    if (!bond_orders.empty()) {
        for (int i = 0; i < natoms; ++i)
            for (int j = i + 1; j < natoms; ++j)
                if (BondOrder(i, j) > NoBond) partners[i].emplace_back(j, BondOrder(i, j));
    } else {
        std::map<std::pair<int, int>, double> orders;
        const Bonding::BondRows& rows = molecule.GetBonding().GetBonds();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            for (const Bonding::Bond& bond : rows[i])
                orders.emplace(std::minmax(i, bond.first), bond.second);
        for (const Bond& bond : bonds) {
            const std::pair<int, int> pair = std::minmax(bond.first, bond.second);
            if (pair.first == pair.second) continue;
            auto order = orders.find(pair);
            partners[pair.first].emplace_back(
                pair.second, order != orders.end() ? order->second : SingleBond);
        }
        for (auto& list : partners)
            std::stable_sort(list.begin(), list.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
    }
    std::string out;
    for (int i = 0; i < natoms; ++i) {
        AppendFormat(out, "%d ", i + 1);
        for (const auto& partner : partners[i])
            AppendFormat(out, "%d %.1f ", partner.first + 1, partner.second);
        out += '\n';
    }
    return out;
}

void Topology::ExportGJF(const std::string& file_name) const
{
    const std::string fault = CheckIndices(*this);
    if (!fault.empty()) RunStatus::ErrorTerminate("%s" OSTREL_AT, fault.c_str(), OSTREL_HERE);
    std::string text;
    AppendFormat(text, "#N Geom(Connectivity)\n\nGenerated by %s\n\n0 1\n",
                 CodeInfo::GetName().c_str());
    AppendCoordinates(text, *this);
    // Gaussian ends the connectivity block, and the input, at a blank line.
    text += "\n" + ConnectivityText() + "\n";
    EndRunUnlessWritten(WriteTextFile(file_name, text), file_name,
                        FormatText("Cannot open \"%s\" to export GJF file.", file_name.c_str()),
                        OSTREL_HERE);
}

void Topology::ExportBondingXYZ(const std::string& file_name) const
{
    const std::string fault = CheckIndices(*this);
    if (!fault.empty()) RunStatus::ErrorTerminate("%s" OSTREL_AT, fault.c_str(), OSTREL_HERE);
    EndRunUnlessWritten(WriteTextFile(file_name, XYZText(*this) + "\n" + ConnectivityText()),
                        file_name,
                        FormatText("Cannot open \"%s\" to export XYZ file.", file_name.c_str()),
                        OSTREL_HERE);
}

void Topology::ExportRigidXYZ(const std::string& file_name) const
{
    const std::string fault = CheckIndices(*this);
    if (!fault.empty()) RunStatus::ErrorTerminate("%s" OSTREL_AT, fault.c_str(), OSTREL_HERE);
    std::string text = XYZText(*this) + "par_all36_prot   q   epsilon (kJ/mol) sigma (AA)\n";
    for (int i = 0; i < natoms; ++i)
        AppendFormat(text, "%8.4f %8.4f %8.4f # %s\n", atoms[i].charge, atoms[i].lj_epsilon,
                     atoms[i].lj_sigma, atoms[i].type.c_str());
    EndRunUnlessWritten(WriteTextFile(file_name, text), file_name,
                        FormatText("Cannot open \"%s\" to export XYZ file.", file_name.c_str()),
                        OSTREL_HERE);
}

}  // namespace ostrel
