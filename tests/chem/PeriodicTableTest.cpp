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
