#include "chem/Molecule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <boost/spirit/include/classic_actions.hpp>
#include <boost/spirit/include/classic_core.hpp>

#include "sys/Parser.h"
#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

namespace ostrel {

namespace {

typedef Molecule::ReactiveSite ReactiveSite;
typedef std::vector<std::vector<std::string> > WordLines;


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

// The first atom of leave that is also in link, or -1.
int LinkedLeavingAtom(const std::vector<int>& link, const std::vector<int>& leave)
{
    for (int index : leave)
        if (std::find(link.begin(), link.end(), index) != link.end()) return index;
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

}  // namespace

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

}  // namespace ostrel
