#ifndef OSTREL_CHARMM_PARAMETERSTORE_H
#define OSTREL_CHARMM_PARAMETERSTORE_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sys/Parser.h"
#include "sys/RunStatus.h"

// True when every name of the stored key equals the query's name at the same position or is the
// wildcard type "X".
template <class Tuple, std::size_t N>
class TupleMatch {
public:
    static bool Match(const Tuple& stored, const Tuple& query)
    {
        return Match(stored, query, std::make_index_sequence<N>());
    }

private:
    template <std::size_t... I>
    static bool Match(const Tuple& stored, const Tuple& query, std::index_sequence<I...>)
    {
        return ((std::get<I>(stored) == std::get<I>(query) || std::get<I>(stored) == "X") && ...);
    }
};

namespace ostrel {

// Tables of CHARMM force-field parameters keyed by atom-type names, the grammar of CHARMM
// parameter text, and the lookups with reversal and the wildcard type "X". Owner is the concrete
// store: it gets record types of its own and declares the five section adders, which
// OSTREL_PARAMETER_ADDERS defines in its source file. Owner also names the source of text parsed
// without a file name (UnnamedText).
template <class Owner>
class ParameterStore {
public:
    // Units as the text gives them; nothing is converted.
    struct BondParam {
        double kb;  // kcal/mol/Angstrom^2, energy kb (r - b0)^2
        double b0;  // Angstrom
    };
    struct AngleParam {
        double ktheta;  // kcal/mol/rad^2
        double theta0;  // degrees
        double kUB;     // Urey-Bradley, kcal/mol/Angstrom^2 (0 without a Urey-Bradley part)
        double S0;      // Urey-Bradley 1-3 distance, Angstrom (0 without a Urey-Bradley part)
    };
    struct DihedralParam {
        double kchi;       // kcal/mol
        int multiplicity;  // periodicity n
        double delta;      // phase, degrees
    };
    struct ImproperParam {
        double kpsi;  // kcal/mol/rad^2
        double psi0;  // degrees
    };
    struct LennardJonesParam {
        double epsilon;    // well depth, kcal/mol, negative in CHARMM text
        double rmin;       // Rmin/2, Angstrom
        double epsilon14;  // the same for 1-4 pairs
        double rmin14;
    };

    typedef std::vector<std::string> Words;
    typedef std::array<std::string, 2> BondKey;
    typedef std::array<std::string, 3> AngleKey;
    typedef std::array<std::string, 4> DihedralKey;
    typedef std::array<std::string, 4> ImproperKey;
    typedef std::map<BondKey, BondParam> BondTable;
    typedef std::map<AngleKey, AngleParam> AngleTable;
    typedef std::map<DihedralKey, std::vector<DihedralParam> > DihedralTable;
    typedef std::map<ImproperKey, ImproperParam> ImproperTable;
    typedef std::map<std::string, LennardJonesParam> LennardJonesTable;

    static constexpr const char* AtomWildcard = "X";

    void Parse(const std::string& text);

    // Exact key, then the reversed key, then the first wildcard key in key order that matches
    // the query or its reverse. A miss returns false and leaves out untouched.
    bool GetBondParam(const std::string& a, const std::string& b, BondParam& out) const;
    bool GetAngleParam(const std::string& a, const std::string& b, const std::string& c,
                       AngleParam& out) const;
    bool GetDihedralParam(const std::string& a, const std::string& b, const std::string& c,
                          const std::string& d, std::vector<DihedralParam>& out) const;
    bool GetImproperParam(const std::string& a, const std::string& b, const std::string& c,
                          const std::string& d, ImproperParam& out) const;
    // The type name exactly: no reversal, no wildcard.
    bool GetLennardJonesParam(const std::string& type, LennardJonesParam& out) const;

    const std::vector<std::string>& GetFilenames() const { return filenames; }
    const BondTable& GetBondTable() const { return bond_table; }
    const AngleTable& GetAngleTable() const { return angle_table; }
    const DihedralTable& GetDihedralTable() const { return dihedral_table; }
    const ImproperTable& GetImproperTable() const { return improper_table; }
    const LennardJonesTable& GetLennardJonesTable() const { return lj_table; }

protected:
    ParameterStore() {}

    // Store one data line of a section; file, line and function locate the calling adder.
    void StoreBond(const Words& words, const char* file, int line, const char* function);
    void StoreAngle(const Words& words, const char* file, int line, const char* function);
    void StoreDihedral(const Words& words, const char* file, int line, const char* function);
    void StoreImproper(const Words& words, const char* file, int line, const char* function);
    void StoreLennardJones(const Words& words, const char* file, int line,
                           const char* function);

    std::vector<std::string> filenames;

private:
    enum Section { NoSection, Bonds, Angles, Dihedrals, Impropers, Nonbonded };

    // How many keys of each bonded table hold "X": a table without any answers a miss at once.
    struct WildcardKeyCounts {
        std::size_t bond = 0, angle = 0, dihedral = 0, improper = 0;
    };

    // The section a keyword line opens (NoSection for "CMAP"); false for a data line.
    static bool IsKeyword(const std::string& word, Section& section);
    void AddDataLine(Section section, const Words& words);
    const char* TextName() const;

    template <class Map>
    static typename Map::mapped_type& Entry(Map& table, std::size_t& wildcard_keys,
                                            const typename Map::key_type& key);
    template <class Map>
    static const typename Map::mapped_type* Find(const Map& table, std::size_t wildcard_keys,
                                                 const typename Map::key_type& query);

    BondTable bond_table;
    AngleTable angle_table;
    DihedralTable dihedral_table;
    ImproperTable improper_table;
    LennardJonesTable lj_table;
    WildcardKeyCounts wildcard_keys;
};

template <class Owner>
void ParameterStore<Owner>::Parse(const std::string& text)
{
    Section section = NoSection;
    Words words;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = std::min(text.find('\n', begin), text.size());
        Parser::SplitSentence(Parser::Trim('!', text.substr(begin, end - begin)), words);
        begin = end + 1;
        if (words.empty()) continue;  // blank, comment only, or vertical tabs and form feeds
        std::string keyword = Parser::ToUpperCase(words[0]);
        if (keyword == "END") return;
        if (!IsKeyword(keyword, section)) AddDataLine(section, words);
    }
}

template <class Owner>
bool ParameterStore<Owner>::IsKeyword(const std::string& word, Section& section)
{
    static const std::pair<const char*, Section> keywords[] = {
        {"BONDS", Bonds},         {"ANGLES", Angles},       {"DIHEDRALS", Dihedrals},
        {"IMPROPER", Impropers},  {"NONBONDED", Nonbonded}, {"CMAP", NoSection},
    };
    for (const auto& keyword : keywords)
        if (word == keyword.first) {
            section = keyword.second;
            return true;
        }
    return false;
}

template <class Owner>
void ParameterStore<Owner>::AddDataLine(Section section, const Words& words)
{
    Owner& owner = static_cast<Owner&>(*this);
    switch (section) {
    case Bonds: owner.AddBondParams(words); break;
    case Angles: owner.AddAngleParams(words); break;
    case Dihedrals: owner.AddDihedralParams(words); break;
    case Impropers: owner.AddImproperParams(words); break;
    case Nonbonded: owner.AddLennardJonesParams(words); break;
    case NoSection: break;
    }
}

template <class Owner>
const char* ParameterStore<Owner>::TextName() const
{
    return filenames.empty() ? Owner::UnnamedText : filenames.back().c_str();
}

template <class Owner>
void ParameterStore<Owner>::StoreBond(const Words& w, const char* file, int line,
                                      const char* function)
{
    if (w.size() != 4) return;
    BondParam p{};
    if (!Parser::ParseRealNumber(w[2], p.kb) || !Parser::ParseRealNumber(w[3], p.b0))
        RunStatus::ErrorTerminate("The bond parameters in \"%s\" should be real numbers but not "
                                  "\"%s\" and \"%s\"." OSTREL_AT,
                                  TextName(), w[2].c_str(), w[3].c_str(), file, line, function);
    Entry(bond_table, wildcard_keys.bond, BondKey{w[0], w[1]}) = p;
}

template <class Owner>
void ParameterStore<Owner>::StoreAngle(const Words& w, const char* file, int line,
                                       const char* function)
{
    if (w.size() != 5 && w.size() != 7) return;
    AngleParam p{};  // kUB and S0 stay 0 on a line without a Urey-Bradley part
    bool angle_ok =
        Parser::ParseRealNumber(w[3], p.ktheta) && Parser::ParseRealNumber(w[4], p.theta0);
    if (!angle_ok && w.size() == 5)
        RunStatus::ErrorTerminate("The angle parameters in \"%s\" should be real numbers but not "
                                  "\"%s\" and \"%s\"." OSTREL_AT,
                                  TextName(), w[3].c_str(), w[4].c_str(), file, line, function);
    if (w.size() == 7 && !(angle_ok && Parser::ParseRealNumber(w[5], p.kUB) &&
                           Parser::ParseRealNumber(w[6], p.S0)))
        RunStatus::ErrorTerminate("The angle and Urey-Bradley parameters in \"%s\" should be real "
                                  "numbers but not \"%s\", \"%s\", \"%s\", and \"%s\"." OSTREL_AT,
                                  TextName(), w[3].c_str(), w[4].c_str(), w[5].c_str(),
                                  w[6].c_str(), file, line, function);
    Entry(angle_table, wildcard_keys.angle, AngleKey{w[0], w[1], w[2]}) = p;
}

template <class Owner>
void ParameterStore<Owner>::StoreDihedral(const Words& w, const char* file, int line,
                                          const char* function)
{
    if (w.size() != 7) return;
    DihedralParam p{};
    if (!Parser::ParseRealNumber(w[4], p.kchi) || !Parser::ParseInteger(w[5], p.multiplicity) ||
        !Parser::ParseRealNumber(w[6], p.delta))
        RunStatus::ErrorTerminate("The dihedral parameters in \"%s\" should be real numbers but "
                                  "not \"%s\", \"%s\" and \"%s\"." OSTREL_AT,
                                  TextName(), w[4].c_str(), w[5].c_str(), w[6].c_str(), file,
                                  line, function);
    Entry(dihedral_table, wildcard_keys.dihedral, DihedralKey{w[0], w[1], w[2], w[3]})
        .push_back(p);
}

template <class Owner>
void ParameterStore<Owner>::StoreImproper(const Words& w, const char* file, int line,
                                          const char* function)
{
    if (w.size() != 7) return;
    ImproperParam p{};  // word 6, the multiplicity column, is not read
    if (!Parser::ParseRealNumber(w[4], p.kpsi) || !Parser::ParseRealNumber(w[6], p.psi0))
        RunStatus::ErrorTerminate("The improper parameters in \"%s\" should be real numbers but "
                                  "not \"%s\" and \"%s\"." OSTREL_AT,
                                  TextName(), w[4].c_str(), w[6].c_str(), file, line, function);
    Entry(improper_table, wildcard_keys.improper, ImproperKey{w[0], w[1], w[2], w[3]}) = p;
}

template <class Owner>
void ParameterStore<Owner>::StoreLennardJones(const Words& w, const char* file, int line,
                                              const char* function)
{
    if (w.size() != 4 && w.size() != 7) return;
    LennardJonesParam p{};  // words 2 and 5 (ignored columns) are not read
    std::size_t bad = 0;    // position of the first of the two quoted words
    if (!Parser::ParseRealNumber(w[2], p.epsilon) || !Parser::ParseRealNumber(w[3], p.rmin))
        bad = 2;
    else if (w.size() == 4) {
        p.epsilon14 = p.epsilon;
        p.rmin14 = p.rmin;
    } else if (!Parser::ParseRealNumber(w[5], p.epsilon14) ||
               !Parser::ParseRealNumber(w[6], p.rmin14))
        bad = 5;
    if (bad != 0)
        RunStatus::ErrorTerminate("The Lennard-Jones parameters in \"%s\" should be real numbers "
                                  "but not \"%s\" and \"%s\"." OSTREL_AT,
                                  TextName(), w[bad].c_str(), w[bad + 1].c_str(), file, line,
                                  function);
    lj_table[w[0]] = p;
}

template <class Owner>
template <class Map>
typename Map::mapped_type& ParameterStore<Owner>::Entry(Map& table, std::size_t& wildcard_keys,
                                                        const typename Map::key_type& key)
{
    auto [entry, inserted] = table.try_emplace(key);
    if (inserted && std::find(key.begin(), key.end(), AtomWildcard) != key.end()) ++wildcard_keys;
    return entry->second;
}

template <class Owner>
template <class Map>
const typename Map::mapped_type* ParameterStore<Owner>::Find(const Map& table,
                                                             std::size_t wildcard_keys,
                                                             const typename Map::key_type& query)
{
    typedef typename Map::key_type Key;
    Key reversed;
    std::reverse_copy(query.begin(), query.end(), reversed.begin());
    typename Map::const_iterator exact = table.find(query);
    if (exact == table.end()) exact = table.find(reversed);
    if (exact != table.end()) return &exact->second;
    // Keys without "X" match only by equality, already tested: the walk can find nothing new.
    if (wildcard_keys == 0) return nullptr;
    typedef TupleMatch<Key, std::tuple_size<Key>::value> KeyMatch;
    for (const auto& entry : table)
        if (KeyMatch::Match(entry.first, query) || KeyMatch::Match(entry.first, reversed))
            return &entry.second;
    return nullptr;
}

template <class Owner>
bool ParameterStore<Owner>::GetBondParam(const std::string& a, const std::string& b,
                                         BondParam& out) const
{
    const BondParam* found = Find(bond_table, wildcard_keys.bond, BondKey{a, b});
    if (found != nullptr) out = *found;
    return found != nullptr;
}

template <class Owner>
bool ParameterStore<Owner>::GetAngleParam(const std::string& a, const std::string& b,
                                          const std::string& c, AngleParam& out) const
{
    const AngleParam* found = Find(angle_table, wildcard_keys.angle, AngleKey{a, b, c});
    if (found != nullptr) out = *found;
    return found != nullptr;
}

template <class Owner>
bool ParameterStore<Owner>::GetDihedralParam(const std::string& a, const std::string& b,
                                             const std::string& c, const std::string& d,
                                             std::vector<DihedralParam>& out) const
{
    const std::vector<DihedralParam>* found =
        Find(dihedral_table, wildcard_keys.dihedral, DihedralKey{a, b, c, d});
    if (found != nullptr) out = *found;
    return found != nullptr;
}

template <class Owner>
bool ParameterStore<Owner>::GetImproperParam(const std::string& a, const std::string& b,
                                             const std::string& c, const std::string& d,
                                             ImproperParam& out) const
{
    const ImproperParam* found =
        Find(improper_table, wildcard_keys.improper, ImproperKey{a, b, c, d});
    if (found != nullptr) out = *found;
    return found != nullptr;
}

template <class Owner>
bool ParameterStore<Owner>::GetLennardJonesParam(const std::string& type,
                                                 LennardJonesParam& out) const
{
    typename LennardJonesTable::const_iterator found = lj_table.find(type);
    if (found != lj_table.end()) out = found->second;
    return found != lj_table.end();
}

}  // namespace ostrel

// Defines the five section adders of the store class Store, in its source file and namespace:
// each forwards a data line to its Store* member with its own location, so that a fatal message
// names the class's source file and the class's adder.
#define OSTREL_PARAMETER_ADDERS(Store)                                                          \
    void Store::AddBondParams(const std::vector<std::string>& words)                           \
    {                                                                                           \
        StoreBond(words, OSTREL_HERE);                                                          \
    }                                                                                           \
    void Store::AddAngleParams(const std::vector<std::string>& words)                          \
    {                                                                                           \
        StoreAngle(words, OSTREL_HERE);                                                         \
    }                                                                                           \
    void Store::AddDihedralParams(const std::vector<std::string>& words)                       \
    {                                                                                           \
        StoreDihedral(words, OSTREL_HERE);                                                      \
    }                                                                                           \
    void Store::AddImproperParams(const std::vector<std::string>& words)                       \
    {                                                                                           \
        StoreImproper(words, OSTREL_HERE);                                                      \
    }                                                                                           \
    void Store::AddLennardJonesParams(const std::vector<std::string>& words)                   \
    {                                                                                           \
        StoreLennardJones(words, OSTREL_HERE);                                                  \
    }

#endif
