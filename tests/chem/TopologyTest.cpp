#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "chem/ChemTestSupport.h"
#include "chem/Topology.h"

using chem_testing::FromText;
using ostrel::Molecule;
using ostrel::Topology;

namespace {

typedef std::vector<Topology::Angle> Angles;
typedef std::vector<Topology::Dihedral> Dihedrals;

// A unit-file text of n carbon atoms (CG321) with the given connection lines and site lines.
std::string Skeleton(int n, const std::string& connections, const std::string& sites = "")
{
    std::ostringstream text;
    text << n << "\nskeleton\n";
    for (int i = 0; i < n; ++i) text << "C " << i << " 0 0\n";
    text << "\n" << connections << "\n" << sites << "\n";
    for (int i = 0; i < n; ++i) text << "CG321 0.0\n";
    return text.str();
}

Topology Built(const Molecule& m)
{
    Topology t;
    t.Build(m);
    return t;
}

// Every path w-x-y-z of three bonds between four different atoms, once, as the smaller of the
// tuple and its reverse.
std::set<Topology::Dihedral> ReferenceChains(const Topology& t)
{
    std::vector<std::set<int> > adjacent(t.natoms);
    for (const Topology::Bond& b : t.bonds) {
        adjacent[b.first].insert(b.second);
        adjacent[b.second].insert(b.first);
    }
    std::set<Topology::Dihedral> chains;
    for (int x = 0; x < t.natoms; ++x)
        for (int y : adjacent[x])
            for (int w : adjacent[x])
                for (int z : adjacent[y])
                    if (w != y && z != x && w != z)
                        chains.insert(std::min(Topology::Dihedral(w, x, y, z),
                                               Topology::Dihedral(z, y, x, w)));
    return chains;
}

}  // namespace

TEST(Topology, AnglesAndDihedralsInEnumerationOrder)
{
    struct Case {
        const char* name;
        int atoms;
        const char* connections;
        Angles angles;
        Dihedrals dihedrals;
    };
    const Case cases[] = {
        {"chain", 4, "1 2 1.0\n2 3 1.0\n3 4 1.0\n", {{0, 1, 2}, {1, 2, 3}}, {{0, 1, 2, 3}}},
        {"three-ring", 3, "1 2 1.0 3 1.0\n2 3 1.0\n", {{1, 0, 2}, {0, 1, 2}, {0, 2, 1}}, {}},
        {"four-ring",
         4,
         "1 2 1.0 4 1.0\n2 3 1.0\n3 4 1.0\n",
         {{1, 0, 3}, {0, 1, 2}, {0, 3, 2}, {1, 2, 3}},
         {{2, 1, 0, 3}, {1, 0, 3, 2}, {0, 1, 2, 3}, {1, 2, 3, 0}}},
        {"branch", 4, "1 2 1.0 3 1.0 4 1.0\n", {{1, 0, 2}, {1, 0, 3}, {2, 0, 3}}, {}},
    };
    for (const Case& c : cases) {
        const Topology t = Built(FromText(Skeleton(c.atoms, c.connections)));
        EXPECT_EQ(t.angles, c.angles) << c.name;
        EXPECT_EQ(t.dihedrals, c.dihedrals) << c.name;
        EXPECT_TRUE(t.impropers.empty()) << c.name;
    }
}

TEST(Topology, BondsKeepTheRowTheyAreStoredIn)
{
    // The connection line stores 1-2 in row 1; the reaction stores 1-0 in row 1 behind it.
    Molecule m = FromText(Skeleton(3, "2 3 1.0\n", "2 0 0 2 0 0 1\n1 0 0 1 0 0 -1\n"));
    m.React(0, 1);
    const Topology t = Built(m);
    EXPECT_EQ(t.bonds, (std::vector<Topology::Bond>{{1, 2}, {1, 0}}));
    EXPECT_EQ(t.angles, (Angles{{0, 1, 2}}));
    EXPECT_TRUE(t.dihedrals.empty());
}

TEST(Topology, EveryAngleAndDihedralOnceInRingsAndFusedRings)
{
    const std::pair<const char*, std::string> cases[] = {
        {"five-ring", Skeleton(5, "1 2 1.0 5 1.0\n2 3 1.0\n3 4 1.0\n4 5 1.0\n")},
        {"six-ring", Skeleton(6, "1 2 1.0 6 1.0\n2 3 1.0\n3 4 1.0\n4 5 1.0\n5 6 1.0\n")},
        {"naphthalene", Skeleton(10, "1 2 1.0 6 1.0\n2 3 1.0\n3 4 1.0\n4 5 1.0 7 1.0\n5 6 1.0 "
                                     "10 1.0\n7 8 1.0\n8 9 1.0\n9 10 1.0\n")},
        {"bicyclobutane", Skeleton(4, "1 2 1.0 3 1.0 4 1.0\n2 4 1.0\n3 4 1.0\n")},
        {"cubane", Skeleton(8, "1 2 1.0 4 1.0 5 1.0\n2 3 1.0 6 1.0\n3 4 1.0 7 1.0\n4 8 1.0\n"
                               "5 6 1.0 8 1.0\n6 7 1.0\n7 8 1.0\n")},
        {"spiro and chain", Skeleton(9, "1 2 1.0 3 1.0\n2 3 1.0\n3 4 1.0 5 1.0 6 1.0\n4 6 1.0\n"
                                        "5 7 1.0\n7 8 1.0\n8 9 1.0\n")},
    };
    for (const auto& c : cases) {
        const Topology t = Built(FromText(c.second));
        // Angles: one per pair of bonds sharing an atom, smaller end first.
        std::set<Topology::Angle> angles(t.angles.begin(), t.angles.end());
        EXPECT_EQ(angles.size(), t.angles.size()) << c.first;
        std::size_t pairs = 0;
        std::vector<int> degree(t.natoms, 0);
        for (const Topology::Bond& b : t.bonds) ++degree[b.first], ++degree[b.second];
        for (int d : degree) pairs += d * (d - 1) / 2;
        EXPECT_EQ(t.angles.size(), pairs) << c.first;
        for (const Topology::Angle& a : t.angles)
            EXPECT_LT(std::get<0>(a), std::get<2>(a)) << c.first;
        // Dihedrals: every chain of three bonds exactly once.
        std::multiset<Topology::Dihedral> found;
        for (const Topology::Dihedral& d : t.dihedrals) {
            const Topology::Dihedral r(std::get<3>(d), std::get<2>(d), std::get<1>(d),
                                       std::get<0>(d));
            found.insert(std::min(d, r));
        }
        const std::set<Topology::Dihedral> expected = ReferenceChains(t);
        EXPECT_EQ(found, std::multiset<Topology::Dihedral>(expected.begin(), expected.end()))
            << c.first;
    }
}

TEST(Topology, AtomRecordsAndLennardJonesValues)
{
    const Molecule m = FromText(
        "6\nsix\nH 0 0 0\nH 1 0 0\nC 2 0 0\nCl 3 0 0\nX 4 0 0\nH 5 0 0\n\n1 2 1.0\n\n\n"
        "HGA1 0.09\nhga1 0.5\nCG2D2O 0.25\nCLGR1 -0.1\nLPH 0.05\nHGA1 0.09\n");
    const Topology t = Built(m);
    ASSERT_EQ(t.natoms, 6);
    ASSERT_EQ(t.atoms.size(), 6u);
    struct Expected {
        const char* name;
        double mass;
        int z;
        double epsilon;
        double sigma;
    };
    const Expected expected[] = {
        {"H", 1.00784, 1, 0.18828, 2.38760798},     {"H", 1.00784, 1, 0.2, 3.8},
        {"C", 12.0096, 6, 0.2, 3.8},                {"Cl", 35.446, 17, 0.96232, 3.31414242},
        {"X", 0.0, 0, 0.0, 0.0},                    {"H", 1.00784, 1, 0.18828, 2.38760798},
    };
    for (int i = 0; i < 6; ++i) {
        const Topology::Atom& a = t.atoms[i];
        const Molecule::AtomInfo& info = m.GetAtomInfos()[i];
        EXPECT_EQ(a.segment, "U") << i;
        EXPECT_EQ(a.resid, 1) << i;
        EXPECT_EQ(a.resname, "U0") << i;
        EXPECT_EQ(a.name, expected[i].name) << i;
        EXPECT_EQ(a.type, info.type) << i;
        EXPECT_EQ(a.charge, info.charge) << i;
        EXPECT_EQ(a.mass, info.element.weight) << i;
        EXPECT_NEAR(a.mass, expected[i].mass, 1e-3) << i;
        EXPECT_EQ(a.atomic_number, expected[i].z) << i;
        EXPECT_NEAR(a.lj_epsilon, expected[i].epsilon, 1e-12) << i;
        EXPECT_NEAR(a.lj_sigma, expected[i].sigma, 1e-12) << i;
    }
    // Only the atoms whose type the table holds count: 0.09 + -0.1 + 0.05 + 0.09.
    EXPECT_NEAR(t.GetTotalCharge(), 0.13, 1e-12);
    EXPECT_EQ(t.bonds, (std::vector<Topology::Bond>{{0, 1}}));
}

TEST(Topology, RebuildingForgetsTheEarlierMolecule)
{
    Topology t;
    t.Build(FromText(Skeleton(4, "1 2 1.0\n2 3 1.0\n3 4 1.0\n")));
    t.Build(Molecule());
    EXPECT_EQ(t.natoms, 0);
    EXPECT_TRUE(t.atoms.empty() && t.bonds.empty() && t.angles.empty() && t.dihedrals.empty());
    EXPECT_EQ(t.GetTotalCharge(), 0.0);
    EXPECT_EQ(Topology().natoms, 0);
    EXPECT_EQ(Topology().GetTotalCharge(), 0.0);
}

TEST(Topology, MatrixEnumerationTreatsMissingEntriesAsNoBond)
{
    Topology t = Built(FromText(Skeleton(4, "1 2 1.0\n2 3 1.0\n3 4 1.0\n")));
    t.BuildAngles();
    t.BuildDihedrals();
    EXPECT_TRUE(t.angles.empty());
    EXPECT_TRUE(t.dihedrals.empty());
    // The chain 0-1-2-3 as a full matrix.
    t.bond_orders.assign(16, 0.0);
    for (const Topology::Bond& b : t.bonds)
        t.bond_orders[b.first * 4 + b.second] = t.bond_orders[b.second * 4 + b.first] = 1.0;
    t.BuildAngles();
    t.BuildDihedrals();
    EXPECT_EQ(t.angles, (Angles{{0, 1, 2}, {1, 2, 3}}));
    EXPECT_EQ(t.dihedrals, (Dihedrals{{0, 1, 2, 3}}));
}
