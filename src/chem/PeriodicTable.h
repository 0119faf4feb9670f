#ifndef OSTREL_CHEM_PERIODICTABLE_H
#define OSTREL_CHEM_PERIODICTABLE_H

#include <cstdint>
#include <string>

namespace ostrel {

// Built-in element data, one row per atomic number: the placeholder "X" (row 0) and the
// elements 1 to 118. Radii in Angstrom (0.0 where no value is known), weights in g/mol.
class PeriodicTable {
public:
    // The element data one atom carries. A record that no lookup filled is all zero with an
    // empty symbol.
    struct ElementInformation {
        std::string symbol;
        std::int32_t atomic_number = 0;
        std::int32_t num_core_electrons = 0;
        std::int32_t num_valence_electrons = 0;
        double covalent_radius_i = 0.0;
        double covalent_radius_ii = 0.0;
        double covalent_radius_iii = 0.0;
        double vdw_radius = 0.0;
        double weight = 0.0;
        double spin_multiplicity = 0.0;
    };

    static constexpr int NumElements = 118;
    static constexpr int UnknownElement = -1;

    static const char* const ElementSymbols[NumElements + 1];
    static const double Weights[NumElements + 1];
    static const double ElementCovalentRadii_I[NumElements + 1];
    static const double ElementCovalentRadii_II[NumElements + 1];
    static const double ElementCovalentRadii_III[NumElements + 1];
    static const double ElementvanderWaalsRadii[NumElements + 1];
    static const int NumCoreElectrons[NumElements + 1];
    static const int Spin2p1[NumElements + 1];

    PeriodicTable() {}
    ~PeriodicTable() {}

    // Fills info from row z and returns z; for z outside 0..118 returns UnknownElement and
    // leaves info as it was.
    static int WriteElementInformation(int z, ElementInformation& info);
    static int GetElementInformation(int z, ElementInformation& info);
    // Case-sensitive whole-symbol lookup ("C" finds carbon, "c" and "C " find nothing).
    static int GetElementInformation(const std::string& symbol, ElementInformation& info);
    // Prints the sources and the table of elements 1 to 118 to standard output.
    static void List();
};

}  // namespace ostrel

#endif
