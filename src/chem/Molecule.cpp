#include "chem/Molecule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include <boost/spirit/include/classic_actions.hpp>
#include <boost/spirit/include/classic_core.hpp>

#include "sys/CodeInfo.h"
#include "sys/Parser.h"
#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

namespace ostrel {

namespace {

typedef Molecule::ReactiveSite ReactiveSite;
typedef std::vector<std::vector<std::string> > WordLines;

// ---------------------------------------------------------------------------------------------
// Building-unit reader

// A fault of the unit file: its message, and whether it ends the run even when the caller
// asked for a false result instead.
struct Fault {
    std::string message;
    bool always_fatal = false;
};

// What a unit file holds, in file order.
struct UnitParts {
    std::string title;
    std::vector<std::string> symbols;
    std::vector<Vec3D> coords;
    Bonding bonding;
    std::vector<ReactiveSite> sites;
    std::vector<Molecule::AtomInfo> infos;
};

// The lines of a text; a carriage return before a line feed is not part of its line.
class LineCursor {
public:
    explicit LineCursor(const std::string& text)
    {
        std::size_t begin = 0;
        while (begin < text.size()) {
            std::size_t end = text.find('\n', begin);
            if (end == std::string::npos) {
                lines.push_back(text.substr(begin));
                break;
            }
            std::size_t length = end - begin;
            if (length > 0 && text[end - 1] == '\r') --length;
            lines.push_back(text.substr(begin, length));
            begin = end + 1;
        }
    }
    // The next line, or false (and line untouched) at the end of the text.
    bool Next(std::string& line)
    {
        if (next == lines.size()) return false;
        line = lines[next++];
        return true;
    }
    std::size_t Remaining() const { return lines.size() - next; }

private:
    std::vector<std::string> lines;
    std::size_t next = 0;
};

bool Contains(const std::vector<int>& list, int index)
{
    return std::find(list.begin(), list.end(), index) != list.end();
}

// The first atom of leave that is also in link, or -1.
int LinkedLeavingAtom(const std::vector<int>& link, const std::vector<int>& leave)
{
    for (int index : leave)
        if (Contains(link, index)) return index;
    return -1;
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    Parser::SplitSentence(line, words);
    return words;
}

// Optional blanks, the symbol, blanks, then x, y and z; a number may start right where the one
// before it ends when it begins with a sign or a decimal point.
bool ParseAtomLine(const std::string& line, std::string& symbol, Vec3D& p)
{
    namespace sp = boost::spirit::classic;
    return sp::parse(line.begin(), line.end(),
                     *sp::blank_p >> (+sp::graph_p)[sp::assign_a(symbol)] >> +sp::blank_p >>
                         sp::real_p[sp::assign_a(p.x)] >> *sp::blank_p >>
                         sp::real_p[sp::assign_a(p.y)] >> *sp::blank_p >>
                         sp::real_p[sp::assign_a(p.z)] >> *sp::blank_p)
        .full;
}

Fault ReadAtoms(LineCursor& in, int n, const std::string& path, UnitParts& unit)
{
    // The count line alone does not decide the memory: a short file holds fewer atoms.
    std::size_t expected = std::min(static_cast<std::size_t>(n), in.Remaining());
    unit.symbols.reserve(expected);
    unit.coords.reserve(expected);
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (!in.Next(line))
            return {
                FormatText("Incorrect XYZ file format in \"%s\": %d lines are expected but only "
                           "%d lines have been read.",
                           path.c_str(), n, i)};
        std::string symbol;
        Vec3D p;
        if (!ParseAtomLine(line, symbol, p))
            return {FormatText("Incorrect XYZ file [ %s ] format near: \" %s \".", path.c_str(),
                               line.c_str())};
        // The parser reads 1e999 as infinity.
        if (!AllFinite(1, &p))
            return {FormatText("Incorrect XYZ file format in \"%s\" near \" %s \": The "
                               "coordinates must be finite numbers.",
                               path.c_str(), line.c_str())};
        unit.symbols.push_back(symbol);
        unit.coords.push_back(p);
    }
    return {};
}

// Lines up to the first one without a word (consumed) or the end of the text.
std::vector<std::string> ReadBlock(LineCursor& in)
{
    std::vector<std::string> block;
    std::string line;
    while (in.Next(line) && !Words(line).empty()) block.push_back(line);
    return block;
}

// Takes values up to the list's terminator: 0, or for a leaving list any value below 1.
bool TakeList(const std::vector<int>& values, std::size_t& next, bool leaving,
              std::vector<int>& list)
{
    for (; next < values.size(); ++next) {
        int v = values[next];
        if (v == 0 || (leaving && v < 0)) {
            ++next;
            return true;
        }
        list.push_back(v);
    }
    return false;
}

// Atom numbers 1..n become 0-based indices; returns false at the first number outside.
bool ToIndices(std::vector<int>& list, int n, int& bad)
{
    for (int& v : list) {
        if (v < 1 || v > n) {
            bad = v;
            return false;
        }
        --v;
    }
    return true;
}

// One site line: linkA 0 leaveA 0 linkB 0 leaveB 0 type; returns a message on a fault.
std::string ParseSiteLine(const std::string& line, int n, ReactiveSite& site)
{
    std::vector<std::string> words = Words(line);
    std::vector<int> values(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!Parser::ParseInteger(words[i], values[i]))
            return FormatText("The reactive site data should be an integer but not \"%s\".",
                              words[i].c_str());
    std::size_t next = 0;
    if (!TakeList(values, next, false, site.linkA) || !TakeList(values, next, true, site.leaveA) ||
        !TakeList(values, next, false, site.linkB) || !TakeList(values, next, true, site.leaveB) ||
        next == values.size())
        return FormatText("Insufficient number of data for reactive site: \"%s\".", line.c_str());
    site.typeA = site.typeB = values[next];
    int bad = 0;
    for (std::vector<int>* list : {&site.linkA, &site.leaveA, &site.linkB, &site.leaveB})
        if (!ToIndices(*list, n, bad))
            return FormatText(
                "In reactive site \"%s\", the atom number \"%d\" should be between 1 "
                "and %d.",
                line.c_str(), bad, n);
    // A side that bonds through an atom it also loses could never react.
    const std::pair<const char*, int> overlaps[] = {
        {"A", LinkedLeavingAtom(site.linkA, site.leaveA)},
        {"B", LinkedLeavingAtom(site.linkB, site.leaveB)}};
    for (const auto& overlap : overlaps)
        if (overlap.second >= 0)
            return FormatText(
                "In reactive site \"%s\", the atom number \"%d\" is both a link atom and "
                "a leaving atom of side \"%s\".",
                line.c_str(), overlap.second + 1, overlap.first);
    return std::string();
}

Fault ReadSites(LineCursor& in, int n, UnitParts& unit)
{
    for (const std::string& line : ReadBlock(in)) {
        ReactiveSite site;
        std::string message = ParseSiteLine(line, n, site);
        if (!message.empty()) return {message, true};
        unit.sites.push_back(site);
    }
    return {};
}

Fault ReadAtomTypes(LineCursor& in, int n, const std::string& path, const std::string& resname,
                    UnitParts& unit)
{
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (!in.Next(line))
            return {
                FormatText("Incorrect XYZ file format in \"%s\": %d lines of atomic types are "
                           "expected but only %d lines have been read.",
                           path.c_str(), n, i)};
        std::vector<std::string> words = Words(line);
        if (words.size() != 2) return {"There should be 2 words in the atomic type line.", true};
        Molecule::AtomInfo info;
        if (!Parser::ParseRealNumber(words[1], info.charge))
            return {FormatText("The second word in the atomic type line must be a real number but "
                               "not \"%s\".",
                               words[1].c_str()),
                    true};
        if (!std::isfinite(info.charge))
            return {FormatText("Incorrect XYZ file format in \"%s\" near \" %s \": The charge "
                               "must be a finite number.",
                               path.c_str(), line.c_str()),
                    true};
        info.resname = resname;
        info.resid = 1;
        info.type = words[0];
        // An unknown symbol keeps the all-zero element record.
        PeriodicTable::GetElementInformation(unit.symbols[i], info.element);
        unit.infos.push_back(info);
    }
    return {};
}

Fault ReadUnitFile(const std::string& path, const std::string& resname, UnitParts& unit)
{
    std::string text;
    if (!ReadTextFile(path, text))
        return {FormatText("Cannot open XYZ file \" %s \".", path.c_str())};
    LineCursor in(text);
    std::string line;
    in.Next(line);
    int n = 0;
    if (!Parser::ParseInteger(line, n) || n <= 0)
        return {
            FormatText("Incorrect XYZ file format in \"%s\" near \" %s \": A positive number is "
                       "needed.",
                       path.c_str(), line.c_str())};
    in.Next(unit.title);
    Fault fault = ReadAtoms(in, n, path, unit);
    if (!fault.message.empty()) return fault;
    in.Next(line);  // separator
    WordLines connections;
    for (const std::string& connection : ReadBlock(in)) connections.push_back(Words(connection));
    unit.bonding = Bonding(unit.symbols, connections);
    fault = ReadSites(in, n, unit);
    if (!fault.message.empty()) return fault;
    return ReadAtomTypes(in, n, path, resname, unit);
}

// ---------------------------------------------------------------------------------------------
// Writers

// Every bond goes to the line of its lower-numbered atom, so that each line lists only higher
// partners, as a unit file demands; bonds already stored that way keep their row order.
Bonding::BondRows ConnectionLines(const Bonding::BondRows& rows)
{
    Bonding::BondRows lines(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const Bonding::Bond& bond : rows[i]) {
            int atom = static_cast<int>(i);
            int low = std::min(atom, bond.first);
            lines[low].push_back(Bonding::Bond(std::max(atom, bond.first), bond.second));
        }
    return lines;
}

void WriteIndexList(std::FILE* out, const std::vector<int>& list)
{
    for (int index : list) std::fprintf(out, "%d ", index + 1);
    std::fprintf(out, "0 ");
}

void WriteXYZ(std::FILE* out, const Molecule& m)
{
    const int n = m.GetNumAtoms();
    std::fprintf(out, "%d\n", n);
    std::fprintf(out, "%s\n", m.GetTitle().c_str());
    for (int i = 0; i < n; ++i) {
        const Vec3D& p = m.GetCoords()[i];
        std::fprintf(out, "%5s %20.8f %20.8f %20.8f\n", m.GetSymbols()[i].c_str(), p.x, p.y, p.z);
    }
    std::fprintf(out, "\n");
    Bonding::BondRows lines = ConnectionLines(m.GetBonding().GetBonds());
    for (int i = 0; i < n; ++i) {
        std::fprintf(out, "%d ", i + 1);
        for (const Bonding::Bond& bond : lines[i])
            std::fprintf(out, "%d %.1f ", bond.first + 1, bond.second);
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "\n");
    for (const ReactiveSite& site : m.GetReactiveSites()) {
        for (const std::vector<int>* list : {&site.linkA, &site.leaveA, &site.linkB, &site.leaveB})
            WriteIndexList(out, *list);
        std::fprintf(out, " %d \n", site.typeB);
    }
    std::fprintf(out, "\n");
    for (const Molecule::AtomInfo& info : m.GetAtomInfos())
        std::fprintf(out, "%s %15.8f\n", info.type.c_str(), info.charge);
    std::fprintf(out, "\n");
}

void WritePDB(std::FILE* out, const Molecule& m)
{
    std::fprintf(out, "REMARK Generated by %s\n", CodeInfo::GetName().c_str());
    for (int i = 0; i < m.GetNumAtoms(); ++i) {
        const Vec3D& p = m.GetCoords()[i];
        const Molecule::AtomInfo& info = m.GetAtomInfos()[i];
        std::fprintf(out, "ATOM  %5d %-4s %3s%2s%4d    %8.3f%8.3f%8.3f  1.00  0.00\n",
                     (i + 1) % 99999 + 1, m.GetSymbols()[i].c_str(), info.resname.c_str(), "U",
                     info.resid % 9999 + 1, p.x, p.y, p.z);
    }
    std::fprintf(out, "END\n");
}

// ---------------------------------------------------------------------------------------------
// Surgery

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

// ---------------------------------------------------------------------------------------------

void Molecule::SetCoords(const Vec3D* p)
{
    coords.assign(p, p + GetNumAtoms());
}

bool Molecule::LoadFromXYZ(const std::string& path_, bool exit_on_error,
                           const std::string& resname_)
{
    // The arguments may live inside this molecule (its own file name or residue name).
    const std::string path = path_;
    const std::string resname = resname_;
    *this = Molecule();
    file_name = path;
    UnitParts unit;
    Fault fault = ReadUnitFile(path, resname, unit);
    if (!fault.message.empty()) {
        if (exit_on_error || fault.always_fatal)
            RunStatus::ErrorTerminate("%s" OSTREL_AT, fault.message.c_str(), OSTREL_HERE);
        return false;
    }
    title = std::move(unit.title);
    symbols = std::move(unit.symbols);
    coords = std::move(unit.coords);
    atom_infos = std::move(unit.infos);
    bonding = std::move(unit.bonding);
    reactive_sites = std::move(unit.sites);
    return true;
}

void Molecule::Save(const std::string& base) const
{
    SaveAsXYZ(base + ".xyz");
    SaveAsPDB(base + ".pdb");
    SaveAsResGraph(base + "-resgraph.txt");
}

void Molecule::SaveAsXYZ(const std::string& path) const
{
    EndRunUnlessWritten(
        WriteTextFile(path, "w", [this](std::FILE* out) { WriteXYZ(out, *this); }), path,
        FormatText("Cannot save the molecule to an XYZ file \"%s\".", path.c_str()), OSTREL_HERE);
}

void Molecule::SaveAsPDB(const std::string& path) const
{
    EndRunUnlessWritten(
        WriteTextFile(path, "w", [this](std::FILE* out) { WritePDB(out, *this); }), path,
        FormatText("Cannot save the molecule to a PDB file \"%s\".", path.c_str()), OSTREL_HERE);
}

void Molecule::SaveAsResGraph(const std::string& path) const
{
    auto write = [this](std::FILE* out) {
        for (const std::pair<int, int>& link : residue_links)
            std::fprintf(out, "%d %d\n", link.first, link.second);
    };
    EndRunUnlessWritten(
        WriteTextFile(path, "w", write), path,
        FormatText("Cannot save the molecule to a residue-graph file \"%s\".", path.c_str()),
        OSTREL_HERE);
}

void Molecule::ExportPropertiesInXYZ(const Vec3D* values, const std::string& comment,
                                     bool append, const std::string& path) const
{
    auto write = [&](std::FILE* out) {
        std::fprintf(out, "%d\n", GetNumAtoms());
        std::fprintf(out, "%s\n", comment.c_str());
        for (int i = 0; i < GetNumAtoms(); ++i)
            std::fprintf(out, "%5s %15.8f %15.8f %15.8f\n", symbols[i].c_str(), values[i].x,
                         values[i].y, values[i].z);
    };
    EndRunUnlessWritten(WriteTextFile(path, append ? "a" : "w", write), path,
                        FormatText("Cannot open file \"%s\" to export properties.", path.c_str()),
                        OSTREL_HERE);
}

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
