#include <gtest/gtest.h>

#include <sstream>

#include "chem/PeriodicTable.h"
#include "support/RunProgram.h"

using ostrel::PeriodicTable;
typedef PeriodicTable::ElementInformation Info;

namespace {

Info Marked()
{
    Info info;
    info.symbol = "mark";
    info.atomic_number = 77;
    info.weight = 3.5;
    return info;
}

void ExpectUntouched(const Info& info)
{
    EXPECT_EQ(info.symbol, "mark");
    EXPECT_EQ(info.atomic_number, 77);
    EXPECT_EQ(info.weight, 3.5);
}

}  // namespace

TEST(PeriodicTable, LookupBySymbolFillsTheWholeRecord)
{
    struct Case {
        const char* symbol;
        int z, core;
        double weight, r1, r2, r3, vdw, spin;
    };
    const Case cases[] = {
        {"X", 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0},
        {"H", 1, 0, 1.00784, 0.32, 0.0, 0.0, 1.1, 2.0},
        {"C", 6, 2, 12.0096, 0.75, 0.67, 0.6, 1.7, 3.0},
        {"O", 8, 2, 15.99903, 0.63, 0.57, 0.53, 1.52, 3.0},
        {"Cl", 17, 10, 35.446, 0.99, 0.95, 0.93, 1.75, 2.0},
        {"Fe", 26, 18, 55.845, 1.16, 1.09, 1.02, 0.0, 5.0},
        {"Ds", 110, 86, 269.0, 0.0, 0.0, 0.0, 0.0, 1.0},
        {"Og", 118, 86, 294.0, 0.0, 0.0, 0.0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        Info info = Marked();
        EXPECT_EQ(PeriodicTable::GetElementInformation(c.symbol, info), c.z) << c.symbol;
        EXPECT_EQ(info.symbol, c.symbol);
        EXPECT_EQ(info.atomic_number, c.z);
        EXPECT_EQ(info.num_core_electrons, c.core) << c.symbol;
        EXPECT_EQ(info.num_valence_electrons, c.z - c.core) << c.symbol;
        EXPECT_EQ(info.weight, c.weight) << c.symbol;
        EXPECT_EQ(info.covalent_radius_i, c.r1) << c.symbol;
        EXPECT_EQ(info.covalent_radius_ii, c.r2) << c.symbol;
        EXPECT_EQ(info.covalent_radius_iii, c.r3) << c.symbol;
        EXPECT_EQ(info.vdw_radius, c.vdw) << c.symbol;
        EXPECT_EQ(info.spin_multiplicity, c.spin) << c.symbol;
    }
}

TEST(PeriodicTable, EveryRowHoldsThePublishedValues)
{
    // Symbol, atomic weight (IUPAC 2016, lower ends of intervals), covalent radii for single,
    // double and triple bonds (Pyykko), van der Waals radius, spin multiplicity; 0 where no
    // value is published.
    struct Row {
        const char* symbol;
        double weight, r1, r2, r3, vdw;
        int spin;
    };
    const Row rows[] = {
        {"X", 0.0, 0.0, 0.0, 0.0, 0.0, 1},
        {"H", 1.00784, 0.32, 0.0, 0.0, 1.1, 2},
        {"He", 4.002602, 0.46, 0.0, 0.0, 1.4, 1},
        {"Li", 6.938, 1.33, 1.24, 0.0, 1.82, 2},
        {"Be", 9.0121831, 1.02, 0.9, 0.85, 1.53, 1},
        {"B", 10.806, 0.85, 0.78, 0.73, 1.92, 2},
        {"C", 12.0096, 0.75, 0.67, 0.6, 1.7, 3},
        {"N", 14.00643, 0.71, 0.6, 0.54, 1.55, 4},
        {"O", 15.99903, 0.63, 0.57, 0.53, 1.52, 3},
        {"F", 18.998403163, 0.64, 0.59, 0.53, 1.47, 2},
        {"Ne", 20.1797, 0.67, 0.96, 0.0, 1.54, 1},
        {"Na", 22.98976928, 1.55, 1.6, 0.0, 2.27, 2},
        {"Mg", 24.304, 1.39, 1.32, 1.27, 1.73, 1},
        {"Al", 26.9815385, 1.26, 1.13, 1.11, 1.84, 2},
        {"Si", 28.084, 1.16, 1.07, 1.02, 2.1, 3},
        {"P", 30.973761998, 1.11, 1.02, 0.94, 1.8, 4},
        {"S", 32.059, 1.03, 0.94, 0.95, 1.8, 3},
        {"Cl", 35.446, 0.99, 0.95, 0.93, 1.75, 2},
        {"Ar", 39.948, 0.96, 1.07, 0.96, 1.88, 1},
        {"K", 39.0983, 1.96, 1.93, 0.0, 2.75, 2},
        {"Ca", 40.078, 1.71, 1.47, 1.33, 2.31, 1},
        {"Sc", 44.955908, 1.48, 1.16, 1.14, 2.11, 2},
        {"Ti", 47.867, 1.36, 1.17, 1.08, 0.0, 3},
        {"V", 50.9415, 1.34, 1.12, 1.06, 0.0, 4},
        {"Cr", 51.9961, 1.22, 1.11, 1.03, 0.0, 7},
        {"Mn", 54.938044, 1.19, 1.05, 1.03, 0.0, 6},
        {"Fe", 55.845, 1.16, 1.09, 1.02, 0.0, 5},
        {"Co", 58.933194, 1.11, 1.03, 0.96, 0.0, 4},
        {"Ni", 58.6934, 1.1, 1.01, 1.01, 1.63, 3},
        {"Cu", 63.546, 1.12, 1.15, 1.2, 1.4, 2},
        {"Zn", 65.38, 1.18, 1.2, 0.0, 1.39, 1},
        {"Ga", 69.723, 1.24, 1.17, 1.21, 1.87, 2},
        {"Ge", 72.63, 1.24, 1.11, 1.14, 2.11, 3},
        {"As", 74.921595, 1.21, 1.14, 1.06, 1.85, 4},
        {"Se", 78.971, 1.16, 1.07, 1.07, 1.9, 3},
        {"Br", 79.901, 1.14, 1.09, 1.1, 1.85, 2},
        {"Kr", 83.798, 1.17, 1.21, 1.08, 2.02, 1},
        {"Rb", 85.4678, 2.1, 2.02, 0.0, 3.03, 2},
        {"Sr", 87.62, 1.85, 1.57, 1.39, 2.49, 1},
        {"Y", 88.90584, 1.63, 1.3, 1.24, 0.0, 2},
        {"Zr", 91.224, 1.54, 1.27, 1.21, 0.0, 3},
        {"Nb", 92.90637, 1.47, 1.25, 1.16, 0.0, 6},
        {"Mo", 95.95, 1.38, 1.21, 1.13, 0.0, 7},
        {"Tc", 98.0, 1.28, 1.2, 1.1, 0.0, 6},
        {"Ru", 101.07, 1.25, 1.14, 1.03, 0.0, 5},
        {"Rh", 102.9055, 1.25, 1.1, 1.06, 0.0, 4},
        {"Pd", 106.42, 1.2, 1.17, 1.12, 1.63, 1},
        {"Ag", 107.8682, 1.28, 1.39, 1.37, 1.72, 2},
        {"Cd", 112.414, 1.36, 1.44, 0.0, 1.58, 1},
        {"In", 114.818, 1.42, 1.36, 1.46, 1.93, 2},
        {"Sn", 118.71, 1.4, 1.3, 1.32, 2.17, 3},
        {"Sb", 121.76, 1.4, 1.33, 1.27, 2.06, 4},
        {"Te", 127.6, 1.36, 1.28, 1.21, 2.06, 3},
        {"I", 126.90447, 1.33, 1.29, 1.25, 1.98, 2},
        {"Xe", 131.293, 1.31, 1.35, 1.22, 2.16, 1},
        {"Cs", 132.90545196, 2.32, 2.09, 0.0, 3.43, 2},
        {"Ba", 137.327, 1.96, 1.61, 1.49, 2.68, 1},
        {"La", 138.90547, 1.8, 1.39, 1.39, 0.0, 2},
        {"Ce", 140.116, 1.63, 1.37, 1.31, 0.0, 1},
        {"Pr", 140.907, 1.76, 1.38, 1.28, 0.0, 4},
        {"Nd", 144.242, 1.74, 1.37, 0.0, 0.0, 5},
        {"Pm", 145.0, 1.73, 1.35, 0.0, 0.0, 6},
        {"Sm", 150.36, 1.72, 1.34, 0.0, 0.0, 7},
        {"Eu", 151.964, 1.68, 1.34, 0.0, 0.0, 8},
        {"Gd", 157.25, 1.69, 1.35, 1.32, 0.0, 9},
        {"Tb", 158.925, 1.68, 1.35, 0.0, 0.0, 6},
        {"Dy", 162.5, 1.67, 1.33, 0.0, 0.0, 5},
        {"Ho", 164.93033, 1.66, 1.33, 0.0, 0.0, 4},
        {"Er", 167.259, 1.65, 1.33, 0.0, 0.0, 3},
        {"Tm", 168.93422, 1.64, 1.31, 0.0, 0.0, 2},
        {"Yb", 173.045, 1.7, 1.29, 0.0, 0.0, 1},
        {"Lu", 174.9668, 1.62, 1.31, 1.31, 0.0, 2},
        {"Hf", 178.49, 1.52, 1.28, 1.22, 0.0, 3},
        {"Ta", 180.94788, 1.46, 1.26, 1.19, 0.0, 4},
        {"W", 183.84, 1.37, 1.2, 1.15, 0.0, 5},
        {"Re", 186.207, 1.31, 1.19, 1.1, 0.0, 6},
        {"Os", 190.23, 1.29, 1.16, 1.09, 0.0, 5},
        {"Ir", 192.217, 1.22, 1.15, 1.07, 0.0, 4},
        {"Pt", 195.084, 1.23, 1.12, 1.1, 1.75, 3},
        {"Au", 196.966569, 1.24, 1.21, 1.23, 1.66, 2},
        {"Hg", 200.592, 1.33, 1.42, 0.0, 1.55, 1},
        {"Tl", 204.382, 1.44, 1.42, 1.5, 1.96, 2},
        {"Pb", 207.2, 1.44, 1.35, 1.37, 2.02, 3},
        {"Bi", 208.9804, 1.51, 1.41, 1.35, 2.07, 4},
        {"Po", 209.0, 1.45, 1.35, 1.29, 1.97, 3},
        {"At", 210.0, 1.47, 1.38, 1.38, 2.02, 2},
        {"Rn", 222.0, 1.42, 1.45, 1.33, 2.2, 1},
        {"Fr", 223.0, 2.23, 2.18, 0.0, 3.48, 2},
        {"Ra", 226.0, 2.01, 1.73, 1.59, 2.83, 1},
        {"Ac", 227.0, 1.86, 1.53, 1.4, 0.0, 2},
        {"Th", 232.0377, 1.75, 1.43, 1.36, 0.0, 3},
        {"Pa", 231.03588, 1.69, 1.38, 1.29, 0.0, 4},
        {"U", 238.02891, 1.7, 1.34, 1.18, 1.86, 5},
        {"Np", 237.0, 1.71, 1.36, 1.16, 0.0, 6},
        {"Pu", 244.0, 1.72, 1.35, 0.0, 0.0, 7},
        {"Am", 243.0, 1.66, 1.35, 0.0, 0.0, 8},
        {"Cm", 247.0, 1.66, 1.36, 0.0, 0.0, 9},
        {"Bk", 247.0, 1.66, 1.39, 0.0, 0.0, 6},
        {"Cf", 251.0, 1.68, 1.4, 0.0, 0.0, 5},
        {"Es", 252.0, 1.65, 1.4, 0.0, 0.0, 4},
        {"Fm", 257.0, 1.67, 0.0, 0.0, 0.0, 3},
        {"Md", 258.0, 1.73, 1.39, 0.0, 0.0, 2},
        {"No", 259.0, 1.76, 1.59, 0.0, 0.0, 1},
        {"Lr", 262.0, 1.61, 1.41, 0.0, 0.0, 2},
        {"Rf", 261.0, 1.57, 1.4, 1.31, 0.0, 3},
        {"Db", 262.0, 1.49, 1.36, 1.26, 0.0, 2},
        {"Sg", 263.0, 1.43, 1.28, 1.21, 0.0, 1},
        {"Bh", 264.0, 1.41, 1.28, 1.19, 0.0, 2},
        {"Hs", 265.0, 1.34, 1.25, 1.18, 0.0, 1},
        {"Mt", 268.0, 1.29, 1.25, 1.13, 0.0, 2},
        {"Ds", 269.0, 0.0, 0.0, 0.0, 0.0, 1},
        {"Rg", 272.0, 0.0, 0.0, 0.0, 0.0, 2},
        {"Cn", 282.0, 0.0, 0.0, 0.0, 0.0, 1},
        {"Nh", 284.0, 0.0, 0.0, 0.0, 0.0, 2},
        {"Fl", 286.0, 0.0, 0.0, 0.0, 0.0, 1},
        {"Mc", 288.0, 0.0, 0.0, 0.0, 0.0, 2},
        {"Lv", 290.0, 0.0, 0.0, 0.0, 0.0, 1},
        {"Ts", 294.0, 0.0, 0.0, 0.0, 0.0, 2},
        {"Og", 294.0, 0.0, 0.0, 0.0, 0.0, 1},
    };
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), static_cast<std::size_t>(PeriodicTable::NumElements + 1));
    for (int z = 0; z <= PeriodicTable::NumElements; ++z) {
        const Row& row = rows[z];
        // The core is the electron count of the noble gas that closes the period before.
        int core = 0;
        for (int noble : {2, 10, 18, 36, 54, 86})
            if (noble < z) core = noble;
        Info info = Marked();
        ASSERT_EQ(PeriodicTable::GetElementInformation(row.symbol, info), z) << row.symbol;
        EXPECT_EQ(info.symbol, row.symbol);
        EXPECT_EQ(info.weight, row.weight) << row.symbol;
        EXPECT_EQ(info.covalent_radius_i, row.r1) << row.symbol;
        EXPECT_EQ(info.covalent_radius_ii, row.r2) << row.symbol;
        EXPECT_EQ(info.covalent_radius_iii, row.r3) << row.symbol;
        EXPECT_EQ(info.vdw_radius, row.vdw) << row.symbol;
        EXPECT_EQ(info.spin_multiplicity, row.spin) << row.symbol;
        EXPECT_EQ(info.num_core_electrons, core) << row.symbol;
        EXPECT_EQ(info.num_valence_electrons, z - core) << row.symbol;
    }
}

TEST(PeriodicTable, LookupByNumberMatchesLookupBySymbol)
{
    for (int z = 0; z <= PeriodicTable::NumElements; ++z) {
        Info by_number, by_symbol;
        ASSERT_EQ(PeriodicTable::WriteElementInformation(z, by_number), z);
        ASSERT_EQ(PeriodicTable::GetElementInformation(PeriodicTable::ElementSymbols[z], by_symbol), z);
        EXPECT_EQ(by_number.symbol, by_symbol.symbol);
        EXPECT_EQ(by_number.weight, by_symbol.weight);
    }
}

TEST(PeriodicTable, FailedLookupsLeaveTheRecordAlone)
{
    for (const char* symbol : {"c", "CL", "Cl ", " C", "", "C1", "Xx"}) {
        Info info = Marked();
        EXPECT_EQ(PeriodicTable::GetElementInformation(symbol, info), PeriodicTable::UnknownElement)
            << '"' << symbol << '"';
        ExpectUntouched(info);
    }
    for (int z : {-1, 119, 1000}) {
        Info info = Marked();
        EXPECT_EQ(PeriodicTable::GetElementInformation(z, info), -1) << z;
        ExpectUntouched(info);
    }
}

TEST(PeriodicTable, DefaultRecordIsAllZero)
{
    Info info;
    EXPECT_EQ(info.symbol, "");
    EXPECT_EQ(info.atomic_number, 0);
    EXPECT_EQ(info.num_valence_electrons, 0);
    EXPECT_EQ(info.weight, 0.0);
    EXPECT_EQ(info.covalent_radius_i, 0.0);
    EXPECT_EQ(info.spin_multiplicity, 0.0);
}

TEST(PeriodicTable, ListPrintsSourcesAndEveryElement)
{
    testing_support::ProgramResult r = testing_support::RunInChild([] { PeriodicTable::List(); });
    ASSERT_EQ(r.exit_code, 0);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 126u);
    const std::string rule(65, '-');
    EXPECT_EQ(lines[0], "Data sources:");
    EXPECT_EQ(lines[1].rfind(" Covalent radii I (Angstrom): ", 0), 0u);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 32), "Phys. Rev. B., 2012, 85, 024115.");
    EXPECT_EQ(lines[2].rfind(" Covalent radii II, III (Angstrom): ", 0), 0u);
    EXPECT_EQ(lines[2].substr(lines[2].size() - 29), "Chem. Eur. J., 2009, 15, 186.");
    EXPECT_EQ(lines[3].rfind(" Atomic weights (a.u.): ", 0), 0u);
    EXPECT_EQ(lines[3].substr(lines[3].size() - 30), "Pure Appl. Chem. 2016, 88, 265");
    EXPECT_EQ(lines[4], rule);
    EXPECT_EQ(lines[5], "  Charge Symbol     CovRI    CovRII   CovRIII      vdWR    Weight  Spin*2+1");
    EXPECT_EQ(lines[6], rule);
    EXPECT_EQ(lines[7], "       1      H     0.320     0.000     0.000     1.100     1.008         2");
    EXPECT_EQ(lines[12], "       6      C     0.750     0.670     0.600     1.700    12.010         3");
    EXPECT_EQ(lines[124], "     118     Og     0.000     0.000     0.000     0.000   294.000         1");
    EXPECT_EQ(lines[125], rule);
    EXPECT_EQ(r.out.back(), '\n');
}
