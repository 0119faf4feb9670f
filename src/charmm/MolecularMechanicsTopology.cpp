#include "charmm/MolecularMechanicsTopology.h"

#include <algorithm>
#include <cstdio>

#include "sys/Parser.h"
#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

namespace ostrel {

namespace {

// Lines of a text held in memory, each up to a line feed or to the end of the text.
class LineReader {
public:
    explicit LineReader(const std::string& text_) : text(text_), next(0) {}

    // The next line, or false (and an empty line) when the text has run out.
    bool Next(std::string& line)
    {
        line.clear();
        if (next >= text.size()) return false;
        std::size_t end = std::min(text.find('\n', next), text.size());
        line.assign(text, next, end - next);
        next = end + 1;
        return true;
    }
    std::size_t RemainingBytes() const { return next < text.size() ? text.size() - next : 0; }

private:
    const std::string& text;
    std::size_t next;
};

bool FirstInteger(const std::string& line, int& value)
{
    std::vector<std::string> words;
    Parser::SplitSentence(line, words);
    return !words.empty() && Parser::ParseInteger(words[0], value);
}

[[noreturn]] void FormatError(const std::string& path, const std::string& line, const char* file,
                              int at, const char* function)
{
    RunStatus::ErrorTerminate("The format of PSF file \"%s\" near \"%s\" is wrong." OSTREL_AT,
                              path.c_str(), line.c_str(), file, at, function);
}

// The integers of one index section: its count line, then index lines up to a blank line or
// the end of the text. The count only sizes the reservation, never beyond what the rest of the
// text can hold (an integer and its separator take two bytes at least).
void ReadIndexSection(const std::string& path, LineReader& psf, std::vector<int>& values)
{
    std::string line;
    int count = 0;
    psf.Next(line);
    if (!FirstInteger(line, count)) FormatError(path, line, OSTREL_HERE);
    values.clear();
    if (count > 0)
        values.reserve(std::min<std::size_t>(count, psf.RemainingBytes() / 2 + 1));
    std::vector<std::string> words;
    while (psf.Next(line)) {
        Parser::SplitSentence(line, words);
        if (words.empty()) break;
        for (const std::string& word : words) {
            int value = 0;
            if (!Parser::ParseInteger(word, value)) FormatError(path, line, OSTREL_HERE);
            values.push_back(value);
        }
    }
}

typedef MolecularMechanicsTopology::Atom Atom;

// One atom line of nine or eleven words into atom; the fault's message, or an empty text.
std::string ReadAtom(const std::string& path, const std::string& line, Atom& atom)
{
    std::vector<std::string> w;
    Parser::SplitSentence(line, w);
    if (w.size() != 9 && w.size() != 11)
        return FormatText("The format of PSF file \"%s\" near \"%s\" is wrong.", path.c_str(),
                          line.c_str());
    if (!Parser::ParseInteger(w[2], atom.resid))
        return FormatText("In the PSF file \"%s\", residue ID should be an integer but not \"%s\".",
                          path.c_str(), w[2].c_str());
    if (!Parser::ParseRealNumber(w[6], atom.charge))
        return FormatText("In the PSF file \"%s\", charge should be a real number but not \"%s\".",
                          path.c_str(), w[6].c_str());
    if (!Parser::ParseRealNumber(w[7], atom.mass))
        return FormatText("In the PSF file \"%s\", mass should be a real number but not \"%s\".",
                          path.c_str(), w[7].c_str());
    atom.name = w[4];
    atom.type = w[5];
    atom.segment = w[1];
    atom.resname = w[3];
    return std::string();
}

struct IndexSection {
    const char* name;
    std::size_t group;
};
const IndexSection IndexSections[] = {{"bond", 2}, {"angle", 3}, {"dihedral", 4}, {"improper", 4}};

}  // namespace

void MolecularMechanicsTopology::LoadFromPSF(const std::string& path)
{
    file_name = path;
    std::string text;
    if (!ReadTextFile(path, text))
        RunStatus::ErrorTerminate("Cannot open PSF file \"%s\"." OSTREL_AT, path.c_str(),
                                  OSTREL_HERE);
    LineReader psf(text);
    std::string line;
    psf.Next(line);  // "PSF EXT"
    psf.Next(line);
    int ntitle = 0;
    psf.Next(line);
    if (!FirstInteger(line, ntitle)) FormatError(path, line, OSTREL_HERE);
    for (long long skip = 0; skip <= static_cast<long long>(ntitle); ++skip)
        if (!psf.Next(line))
            RunStatus::ErrorTerminate("In the PSF file \"%s\", there should be %d "
                                      "remarks." OSTREL_AT,
                                      path.c_str(), ntitle, OSTREL_HERE);
    int natom = 0;
    psf.Next(line);
    if (!FirstInteger(line, natom)) FormatError(path, line, OSTREL_HERE);
    atoms.clear();
    for (int i = 0; i < natom; ++i) {
        if (!psf.Next(line))
            RunStatus::ErrorTerminate("In the PSF file \"%s\", there should be %d lines of atomic "
                                      "information." OSTREL_AT,
                                      path.c_str(), natom, OSTREL_HERE);
        Atom atom;
        const std::string fault = ReadAtom(path, line, atom);
        if (!fault.empty()) RunStatus::ErrorTerminate("%s" OSTREL_AT, fault.c_str(), OSTREL_HERE);
        atoms.push_back(atom);
    }
    psf.Next(line);  // the blank line after the atoms

    std::vector<int> values[4];
    for (int s = 0; s < 4; ++s) {
        const IndexSection& section = IndexSections[s];
        ReadIndexSection(path, psf, values[s]);
        if (values[s].size() % section.group != 0)
            RunStatus::ErrorTerminate("There should be %dn number of %s indices in \"%s\" but not "
                                      "%d." OSTREL_AT,
                                      static_cast<int>(section.group), section.name, path.c_str(),
                                      static_cast<int>(values[s].size()), OSTREL_HERE);
        // Every consumer indexes the atom records with these: refuse what lies outside them.
        for (int& index : values[s]) {
            if (index < 1 || index > static_cast<int>(atoms.size()))
                RunStatus::ErrorTerminate("In the PSF file \"%s\", %s indices should be between 1 "
                                          "and %d but not %d." OSTREL_AT,
                                          path.c_str(), section.name,
                                          static_cast<int>(atoms.size()), index, OSTREL_HERE);
            --index;
        }
    }
    const std::vector<int>& b = values[0];
    bonds.clear();
    for (std::size_t i = 0; i < b.size(); i += 2) bonds.emplace_back(b[i], b[i + 1]);
    const std::vector<int>& a = values[1];
    angles.clear();
    for (std::size_t i = 0; i < a.size(); i += 3) angles.emplace_back(a[i], a[i + 1], a[i + 2]);
    const std::vector<int>& d = values[2];
    dihedrals.clear();
    for (std::size_t i = 0; i < d.size(); i += 4)
        dihedrals.emplace_back(d[i], d[i + 1], d[i + 2], d[i + 3]);
    const std::vector<int>& m = values[3];
    impropers.clear();
    for (std::size_t i = 0; i < m.size(); i += 4)
        impropers.emplace_back(m[i], m[i + 1], m[i + 2], m[i + 3]);
}

// ---------------------------------------------------------------------------------------------
// Editing and the PSF writer

namespace {

typedef MolecularMechanicsTopology::Atom Atom;

// Calls f on each atom index of a bond, angle, dihedral or improper, in order.
template <class Entry, class F>
void ForEachIndex(Entry& entry, F f)
{
    std::apply([&f](auto&... index) { (f(index), ...); }, entry);
}

// Drops the entries that hold an atom of first..last and moves the indices above last by shift.
template <class Entry>
void RemoveRange(std::vector<Entry>& list, int first, int last, int shift)
{
    auto touches = [first, last](const Entry& entry) {
        bool inside = false;
        ForEachIndex(entry, [&](int index) { inside |= first <= index && index <= last; });
        return inside;
    };
    list.erase(std::remove_if(list.begin(), list.end(), touches), list.end());
    for (Entry& entry : list)
        ForEachIndex(entry, [=](int& index) {
            if (index > last) index += shift;
        });
}

template <class Entry>
void AppendShifted(std::vector<Entry>& list, const std::vector<Entry>& extra, int offset)
{
    list.reserve(list.size() + extra.size());
    for (Entry entry : extra) {
        ForEachIndex(entry, [offset](int& index) { index += offset; });
        list.push_back(entry);
    }
}

// The entries whose atoms all have a new index (not -1), renumbered.
template <class Entry>
std::vector<Entry> Reindexed(const std::vector<Entry>& list, const std::vector<int>& new_index)
{
    std::vector<Entry> kept;
    for (Entry entry : list) {
        bool selected = true;
        ForEachIndex(entry, [&](int& index) {
            index = new_index[index];
            selected = selected && index >= 0;
        });
        if (selected) kept.push_back(entry);
    }
    return kept;
}

std::int32_t ResidueNumber(long long value) { return static_cast<std::int32_t>(value); }

template <class Entry>
void WriteIndexSection(std::FILE* out, const char* label, const std::vector<Entry>& list,
                       std::size_t per_line)
{
    std::fprintf(out, "%8d %s\n", static_cast<int>(list.size()), label);
    for (std::size_t k = 0; k < list.size(); ++k) {
        ForEachIndex(list[k], [out](int index) { std::fprintf(out, "%10d", index + 1); });
        if (k % per_line == per_line - 1 || k + 1 == list.size()) std::fprintf(out, "\n");
    }
    std::fprintf(out, "\n");
}

void WritePSF(std::FILE* out, const MolecularMechanicsTopology& t)
{
    const std::vector<Atom>& atoms = t.GetAtoms();
    std::fprintf(out, "PSF EXT\n\n       1 !NTITLE\n REMARKS Generated by Quorvat\n\n");
    std::fprintf(out, "%8d !NATOM\n", static_cast<int>(atoms.size()));
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const Atom& a = atoms[i];
        std::fprintf(out,
                     "  %8d %-2s        %-4d     %-8s %-4s     %-6s %10.6f %13.4f           0\n",
                     static_cast<int>(i + 1), a.segment.c_str(), a.resid, a.resname.c_str(),
                     a.name.c_str(), a.type.c_str(), a.charge, a.mass);
    }
    std::fprintf(out, "\n");
    WriteIndexSection(out, "!NBOND: bonds", t.GetBonds(), 4);
    WriteIndexSection(out, "!NTHETA: angles", t.GetAngles(), 3);
    WriteIndexSection(out, "!NPHI: dihedrals", t.GetDihedrals(), 2);
    WriteIndexSection(out, "!NIMPHI: impropers", t.GetImpropers(), 2);
    std::fprintf(out, "       0 !NDON: donors\n\n\n       0 !NACC: acceptors\n\n\n"
                      "       0 !NNB\n\n");
    for (std::size_t i = 0; i < atoms.size(); ++i)
        std::fprintf(out, (i % 8 == 7 || i + 1 == atoms.size()) ? "%8d\n" : "%8d", 0);
    std::fprintf(out, "\n\n       1       0 !NGRP\n       0       0       0\n\n");
}

}  // namespace

void MolecularMechanicsTopology::SaveAsPSF(const std::string& path) const
{
    RunStatus::EndRunUnlessWritten(
        WriteTextFile(path, "w", [this](std::FILE* out) { WritePSF(out, *this); }), path,
        FormatText("Cannot save the topology to a PSF file \"%s\".", path.c_str()), OSTREL_HERE);
}

void MolecularMechanicsTopology::Merge(const MolecularMechanicsTopology& other)
{
    if (other.atoms.empty()) return;
    if (&other == this) {
        const MolecularMechanicsTopology copy(other);
        Merge(copy);
        return;
    }
    const int c = static_cast<int>(atoms.size());
    const long long next = atoms.empty() ? 1 : atoms.back().resid + 1LL;
    const long long shift = next - other.atoms.front().resid;
    atoms.reserve(atoms.size() + other.atoms.size());
    for (Atom atom : other.atoms) {
        atom.resid = ResidueNumber(atom.resid + shift);
        atoms.push_back(atom);
    }
    AppendShifted(bonds, other.bonds, c);
    AppendShifted(angles, other.angles, c);
    AppendShifted(dihedrals, other.dihedrals, c);
    AppendShifted(impropers, other.impropers, c);
}

void MolecularMechanicsTopology::Mutate(const std::pair<int, int>& range,
                                        const MolecularMechanicsTopology& fragment,
                                        const std::vector<std::pair<int, int>>& links)
{
    if (&fragment == this) {
        const MolecularMechanicsTopology copy(fragment);
        Mutate(range, copy, links);
        return;
    }
    // Copies first: range and links may be entries of this topology's bond list.
    const int first = range.first, last = range.second;
    const std::vector<std::pair<int, int>> link_list(links);
    const int n = static_cast<int>(atoms.size());
    const int m = static_cast<int>(fragment.atoms.size());
    if (first < 0 || first > last || last >= n)
        RunStatus::ErrorTerminate("The mutated range (%d-%d) is invalid: the first should be not "
                                  "greater than the second one, and both should lie in "
                                  "[0, %d]." OSTREL_AT,
                                  first, last, n - 1, OSTREL_HERE);
    ReplaceAtoms(first, last, fragment);
    const long long shift = m - (last - first + 1LL);
    for (const std::pair<int, int>& link : link_list) {
        const int o = link.first, f = link.second;
        if (o >= first && o <= last)
            RunStatus::ErrorTerminate("The original fragment atom index %d should not be one in "
                                      "the mutated region." OSTREL_AT,
                                      o, OSTREL_HERE);
        const long long moved = o > last ? o + shift : o;
        if (moved < 0 || moved >= static_cast<long long>(atoms.size()))
            RunStatus::ErrorTerminate("The original fragment atom index %d should lie in [0,%d] "
                                      "[%d,%d]." OSTREL_AT,
                                      o, first - 1, last + 1, n - 1, OSTREL_HERE);
        if (f < 0 || f >= m)
            RunStatus::ErrorTerminate("The fragment atom index %d should line in "
                                      "[0, %d]." OSTREL_AT,
                                      f, m - 1, OSTREL_HERE);
        Link(static_cast<int>(moved), f + first);
    }
}

void MolecularMechanicsTopology::ReplaceAtoms(int first, int last,
                                              const MolecularMechanicsTopology& fragment)
{
    const int m = static_cast<int>(fragment.atoms.size());
    const int shift = m - (last - first + 1);
    atoms.erase(atoms.begin() + first, atoms.begin() + last + 1);
    RemoveRange(bonds, first, last, shift);
    RemoveRange(angles, first, last, shift);
    RemoveRange(dihedrals, first, last, shift);
    RemoveRange(impropers, first, last, shift);
    atoms.insert(atoms.begin() + first, fragment.atoms.begin(), fragment.atoms.end());
    NumberInsertedResidues(first, m);
    AppendShifted(bonds, fragment.bonds, first);
    AppendShifted(angles, fragment.angles, first);
    AppendShifted(dihedrals, fragment.dihedrals, first);
    AppendShifted(impropers, fragment.impropers, first);
}

// The inserted atoms join the segment of the atom before them and number their residues on
// from it; at the very start they keep their own segment and number from 1. Later atoms of the
// segment that the block ends with number on from the block.
void MolecularMechanicsTopology::NumberInsertedResidues(int first, int m)
{
    if (m > 0) {
        const long long r0 = atoms[first].resid;
        long long next = 1;
        if (first > 0) {
            const Atom before = atoms[first - 1];
            next = before.resid + 1LL;
            for (int i = first; i < first + m; ++i) atoms[i].segment = before.segment;
        }
        for (int i = first; i < first + m; ++i)
            atoms[i].resid = ResidueNumber(atoms[i].resid - r0 + next);
    }
    const int after = first + m;
    if (after == 0 || after >= static_cast<int>(atoms.size())) return;
    const Atom last = atoms[after - 1];
    const long long rf = atoms[after].resid;
    for (std::size_t i = after; i < atoms.size(); ++i)
        if (atoms[i].segment == last.segment)
            atoms[i].resid = ResidueNumber(atoms[i].resid - rf + last.resid + 1);
}

void MolecularMechanicsTopology::Link(int o, int f)
{
    std::vector<int> partners_o, partners_f;
    for (const Bond& bond : bonds) {
        if ((bond.first == o && bond.second == f) || (bond.first == f && bond.second == o))
            return;  // linked before: every entry across this bond exists already
        if (bond.first == o) partners_o.push_back(bond.second);
        if (bond.second == o) partners_o.push_back(bond.first);
        if (bond.first == f) partners_f.push_back(bond.second);
        if (bond.second == f) partners_f.push_back(bond.first);
    }
    // Angles that end at o or f, as the two atoms that follow it.
    std::vector<std::pair<int, int>> from_o, from_f;
    for (const Angle& angle : angles) {
        const int x = std::get<0>(angle), y = std::get<1>(angle), z = std::get<2>(angle);
        if (x == o) from_o.emplace_back(y, z);
        if (z == o) from_o.emplace_back(y, x);
        if (x == f) from_f.emplace_back(y, z);
        if (z == f) from_f.emplace_back(y, x);
    }
    bonds.emplace_back(o, f);
    for (int a : partners_o) angles.emplace_back(f, o, a);
    for (int b : partners_f) angles.emplace_back(o, f, b);
    // A chain that ends where it starts runs around a ring of three: no dihedral.
    auto add_dihedral = [this](int w, int x, int y, int z) {
        if (w != z) dihedrals.emplace_back(w, x, y, z);
    };
    for (const std::pair<int, int>& yz : from_o) add_dihedral(f, o, yz.first, yz.second);
    for (const std::pair<int, int>& yz : from_f) add_dihedral(o, f, yz.first, yz.second);
    for (int a : partners_o)
        for (int b : partners_f) add_dihedral(a, o, f, b);
}

void MolecularMechanicsTopology::ExtractSubTopology(std::vector<int> selection,
                                                    MolecularMechanicsTopology& target) const
{
    // Built aside first, since the target may be this topology.
    const int n = static_cast<int>(atoms.size());
    std::vector<int> new_index(atoms.size(), -1);
    std::vector<Atom> selected;
    selected.reserve(selection.size());
    for (std::size_t k = 0; k < selection.size(); ++k) {
        const int v = selection[k];
        if (v < 0 || v >= n)
            RunStatus::ErrorTerminate("Invalid indices \"%lld\". It should be in "
                                      "[1, %d]." OSTREL_AT,
                                      v + 1LL, n, OSTREL_HERE);
        if (new_index[v] < 0) new_index[v] = static_cast<int>(k);
        selected.push_back(atoms[v]);
    }
    std::vector<Bond> new_bonds = Reindexed(bonds, new_index);
    std::vector<Angle> new_angles = Reindexed(angles, new_index);
    std::vector<Dihedral> new_dihedrals = Reindexed(dihedrals, new_index);
    std::vector<Improper> new_impropers = Reindexed(impropers, new_index);
    target.atoms.swap(selected);
    target.bonds.swap(new_bonds);
    target.angles.swap(new_angles);
    target.dihedrals.swap(new_dihedrals);
    target.impropers.swap(new_impropers);
}

}  // namespace ostrel
