#include "chem/Bonding.h"

#include <algorithm>

#include "sys/Parser.h"
#include "sys/RunStatus.h"

namespace ostrel {

Bonding::Bonding(const std::vector<std::string>& symbols_,
                 const std::vector<std::vector<std::string> >& lines)
    : symbols(symbols_)
{
    ParseConnections(lines);
}

void Bonding::ParseConnections(const std::vector<std::vector<std::string> >& lines)
{
    const int n = static_cast<int>(symbols.size());
    bonds.assign(symbols.size(), std::vector<Bond>());
    for (const std::vector<std::string>& words : lines) {
        if (words.size() % 2 == 0)
            RunStatus::ErrorTerminate("There should be an odd number of arguments in connection "
                                      "information, but line \"%s ...\" has %d." OSTREL_AT,
                                      words.empty() ? "" : words[0].c_str(),
                                      static_cast<int>(words.size()), OSTREL_HERE);
        int main = 0;
        if (!Parser::ParseInteger(words[0], main) || main < 1 || main > n)
            RunStatus::ErrorTerminate("In connection information, the argument \"%s\" should be "
                                      "an integer between 1 and %d." OSTREL_AT,
                                      words[0].c_str(), n, OSTREL_HERE);
        for (std::size_t k = 1; k + 1 < words.size(); k += 2) {
            int partner = 0;
            double order = 0.0;
            if (!Parser::ParseInteger(words[k], partner) || partner < 1 || partner > n)
                RunStatus::ErrorTerminate("In connection information, the argument \"%s\" should "
                                          "be an integer between 1 and %d." OSTREL_AT,
                                          words[k].c_str(), n, OSTREL_HERE);
            if (!Parser::ParseRealNumber(words[k + 1], order))
                RunStatus::ErrorTerminate("In connection information, the argument \"%s\" should "
                                          "be a real number." OSTREL_AT,
                                          words[k + 1].c_str(), OSTREL_HERE);
            if (partner <= main)
                RunStatus::ErrorTerminate("In connection information, the argument \"%d\" should "
                                          "be less than the main index %d." OSTREL_AT,
                                          main, partner, OSTREL_HERE);
            bonds[main - 1].push_back(Bond(partner - 1, order));
        }
    }
}

void Bonding::AddLinkBonds(const std::vector<int>& linkA, const std::vector<int>& linkB,
                           int offset, bool swap)
{
    if (linkA.size() == 2 && linkB.size() == 2 && swap) {
        bonds[linkA[0]].push_back(Bond(linkB[1] + offset, 1.0));
        bonds[linkA[1]].push_back(Bond(linkB[0] + offset, 1.0));
        return;
    }
    for (std::size_t i = 0; i < linkA.size(); ++i)
        bonds[linkA[i]].push_back(Bond(linkB[i] + offset, 1.0));
}

void Bonding::Link(const std::vector<int>& linkA, const std::vector<int>& linkB, bool swap)
{
    if (linkA.size() != linkB.size())
        RunStatus::ErrorTerminate("The size of idx_linkA (%d) and idx_linkB (%d) should be the "
                                  "same." OSTREL_AT,
                                  static_cast<int>(linkA.size()), static_cast<int>(linkB.size()),
                                  OSTREL_HERE);
    AddLinkBonds(linkA, linkB, 0, swap);
}

void Bonding::Link(const std::vector<int>& linkA, const Bonding& other,
                   const std::vector<int>& linkB, bool swap)
{
    const int offset = static_cast<int>(symbols.size());
    symbols.insert(symbols.end(), other.symbols.begin(), other.symbols.end());
    if (linkA.size() != linkB.size())
        RunStatus::ErrorTerminate("The size of idx_linkA (%d) and idx_linkB (%d) should be the "
                                  "same." OSTREL_AT,
                                  static_cast<int>(linkA.size()), static_cast<int>(linkB.size()),
                                  OSTREL_HERE);
    AddLinkBonds(linkA, linkB, offset, swap);
    for (std::vector<Bond> row : other.bonds) {
        for (Bond& bond : row) bond.first += offset;
        bonds.push_back(row);
    }
}

void Bonding::DeleteAtom(int index)
{
    symbols.erase(symbols.begin() + index);
    bonds.erase(bonds.begin() + index);
    for (std::vector<Bond>& row : bonds) {
        row.erase(std::remove_if(row.begin(), row.end(),
                                 [index](const Bond& bond) { return bond.first == index; }),
                  row.end());
        for (Bond& bond : row)
            if (bond.first > index) --bond.first;
    }
}

}  // namespace ostrel
