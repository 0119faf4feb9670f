#ifndef OSTREL_CHEM_BONDING_H
#define OSTREL_CHEM_BONDING_H

#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// The bonds of one molecule: for every atom a row of (partner, bond order) pairs, each bond
// stored once. Indices are 0-based.
class Bonding {
public:
    typedef std::pair<int, double> Bond;
    typedef std::vector<std::vector<Bond> > BondRows;

    Bonding() {}
    // One empty row per symbol, then the bonds of the connection lines (words of each line).
    Bonding(const std::vector<std::string>& symbols,
            const std::vector<std::vector<std::string> >& lines);

    // Replaces all rows by the bonds of the lines: main index, then pairs of partner index and
    // bond order, 1-based, every partner above its main index. A faulty line ends the run.
    void ParseConnections(const std::vector<std::vector<std::string> >& lines);
    const BondRows& GetBonds() const { return bonds; }

    // Bonds of order 1.0 from linkA[i] to linkB[i], stored in the rows of linkA; two-atom lists
    // pair crosswise when swap is true.
    void Link(const std::vector<int>& linkA, const std::vector<int>& linkB, bool swap);
    // Appends the atoms and bonds of other behind this molecule's atoms, then links as above;
    // linkB holds other's own indices.
    void Link(const std::vector<int>& linkA, const Bonding& other, const std::vector<int>& linkB,
              bool swap);
    // Removes the atom and its bonds; partners above it move down by one.
    void DeleteAtom(int index);

private:
    void AddLinkBonds(const std::vector<int>& linkA, const std::vector<int>& linkB, int offset,
                      bool swap);

    BondRows bonds;
    std::vector<std::string> symbols;
};

}  // namespace ostrel

#endif
