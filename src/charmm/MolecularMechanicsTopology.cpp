#include "charmm/MolecularMechanicsTopology.h"

#include <algorithm>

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

}  // namespace ostrel
