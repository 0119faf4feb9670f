#include <cmath>

#include <gtest/gtest.h>

#include "framework/FrameworkBuilder.h"
#include "support/RunProgram.h"

using ostrel::FrameworkBuilder;
using ostrel::Molecule;
using ostrel::Vec3D;

namespace {

Molecule Load(const std::string& text)
{
    testing_support::TempDir dir;
    Molecule molecule;
    EXPECT_TRUE(molecule.LoadFromXYZ(dir.Write("unit.xyz", text), false, "U0"));
    return molecule;
}

void ExpectAt(const Vec3D& p, double x, double y, double z)
{
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
    EXPECT_NEAR(p.z, z, 1e-9);
}

}  // namespace

TEST(FrameworkBuilder, PlacementPutsEachLinkCentroidOnTheOtherLeavingCentroid)
{
    // Product: C at the origin whose H leaves 1.4 Angstrom along x.
    Molecule product = Load("2\nproduct\nC 0 0 0\nH 1.4 0 0\n\n1 2 1.0\n\n1 0 2 0 1 0 2 0 0\n\nCG2R61 0.0\nHGR61 0.0\n");
    // Unit: C whose H leaves 1.5 Angstrom away, and an O 1.2 Angstrom behind the C.
    Molecule unit = Load("3\nunit\nC 5 5 5\nH 5 6.5 5\nO 5 3.8 5\n\n1 2 1.0 3 1.0\n\n1 0 2 0 1 0 2 0 0\n\n"
                         "CG2R61 0.0\nHGR61 0.0\nOG2D1 0.0\n");
    Molecule out;
    FrameworkBuilder().LinkAndEliminate(product, unit, product.GetReactiveSites()[0],
                                        unit.GetReactiveSites()[0], out);
    ASSERT_EQ(out.GetNumAtoms(), 3);
    // The unit's link C lies 0.05 beyond the product's leaving centroid, its leaving H 0.05
    // beyond the product's C on the other side; the rest of the unit follows rigidly.
    ExpectAt(out.GetCoords()[0], 0, 0, 0);
    ExpectAt(out.GetCoords()[1], 1.45, 0, 0);
    ExpectAt(out.GetCoords()[2], 2.65, 0, 0);
    EXPECT_EQ(out.GetSymbols()[2], "O");
}

TEST(FrameworkBuilder, ClashThresholdIsStrict)
{
    FrameworkBuilder builder;
    Molecule touching = Load("2\nt\nC 0 0 0\nC 0.7 0 0\n\n\n\nCG2R61 0\nCG2R61 0\n");
    Molecule close = Load("2\nt\nC 0 0 0\nC 0.69 0 0\n\n\n\nCG2R61 0\nCG2R61 0\n");
    EXPECT_FALSE(builder.ThereIsClash(touching, 1));
    EXPECT_TRUE(builder.ThereIsClash(close, 1));
    EXPECT_FALSE(builder.ThereIsClash(close, 0));
    EXPECT_FALSE(builder.ThereIsClash(close, 2));
}

TEST(FrameworkBuilder, RingClosureTakesTheFirstQualifyingPairInListOrder)
{
    // Three C-H sites: site 1 (type 1) lies 2 Angstrom from sites 2 and 3 (type -1).
    const std::string text =
        "6\nthree sites\nC 0 0 0\nC 2 0 0\nC 0 2 0\nH -1 0 0\nH 3 0 0\nH 0 3 0\n\n1 4 1.0\n2 5 1.0\n3 6 1.0\n\n"
        "1 0 4 0 1 0 4 0 1\n2 0 5 0 2 0 5 0 -1\n3 0 6 0 3 0 6 0 -1\n\n"
        "CG2R61 -0.1\nCG2R61 -0.1\nCG2R61 -0.1\nHGR61 0.1\nHGR61 0.1\nHGR61 0.1\n";
    FrameworkBuilder builder;
    Molecule exact = Load(text);
    EXPECT_FALSE(builder.LinkAndEliminateOnce(2.0, exact));  // a distance equal to r forms no bond
    Molecule molecule = Load(text);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(builder.LinkAndEliminateOnce(2.5, molecule));
    EXPECT_FALSE(builder.LinkAndEliminateOnce(2.5, molecule));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "    Form an intramolecular bond between site 1 and 2.\n");
    ASSERT_EQ(molecule.GetNumAtoms(), 4);
    ASSERT_EQ(molecule.GetReactiveSites().size(), 1u);
    EXPECT_EQ(molecule.GetReactiveSites()[0].linkA, std::vector<int>{2});
    double charge = 0.0;
    for (const Molecule::AtomInfo& info : molecule.GetAtomInfos()) charge += info.charge;
    EXPECT_NEAR(charge, 0.0, 1e-12);
}

TEST(FrameworkBuilder, SitesSharingALinkAtomNeverCloseARing)
{
    // Both sites link the same carbon: linking them would bond the atom to itself.
    Molecule methylene = Load("3\nCH2\nC 0 0 0\nH 1.08 0 0\nH -0.36 1.02 0\n\n1 2 1.0 3 1.0\n\n"
                              "1 0 2 0 1 0 2 0 1\n1 0 3 0 1 0 3 0 -1\n\nCG321 -0.18\nHGA2 0.09\nHGA2 0.09\n");
    EXPECT_FALSE(FrameworkBuilder().LinkAndEliminateOnce(4.0, methylene));
    EXPECT_EQ(methylene.GetNumAtoms(), 3);
}

TEST(FrameworkBuilder, LargestDistance)
{
    FrameworkBuilder builder;
    EXPECT_EQ(builder.CalcMaxL(Load("1\na\nC 0 0 0\n\n\n\nCG2R61 0\n")), -1.0);
    EXPECT_DOUBLE_EQ(builder.CalcMaxL(Load("3\na\nC 0 0 0\nC 3 4 0\nC 1 1 0\n\n\n\nCG2R61 0\nCG2R61 0\nCG2R61 0\n")), 5.0);
}

TEST(FrameworkBuilder, ClashThresholdOfTheTrialsIsStrict)
{
    // The unit turns about the x axis only, so its O lands exactly on (3, 0, 0), 0.7 Angstrom
    // (the double nearest it) or 0.69 from the product's O.
    const Molecule unit = Load("3\nunit\nH -1.5 0 0\nC 0 0 0\nO 1.5 0 0\n\n1 2 1.0\n2 3 1.0\n\n2 0 1 0 2 0 1 0 -1\n\n"
                               "HGR61 0.0\nCG2R61 0.0\nOG2D1 0.0\n");
    const std::pair<double, const char*> cases[] = {{0.7, "OK. \n"}, {0.69, "High steric interactions. Fail.\n"}};
    for (const auto& c : cases) {
        Molecule product = Load("3\nseed\nC 0 0 0\nH 1.5 0 0\nO 3 0 0\n\n1 2 1.0\n\n1 0 2 0 1 0 2 0 1\n\n"
                                "CG2R61 0.0\nHGR61 0.0\nOG2D1 0.0\n");
        const Vec3D coords[] = {Vec3D(0, 0, 0), Vec3D(1.5, 0, 0), Vec3D(3, c.first, 0)};
        product.SetCoords(coords);
        std::vector<FrameworkBuilder::UnitMol> records{{unit, 1, "U1", 1}};
        std::vector<int> counts{1, 0};
        testing::internal::CaptureStdout();
        FrameworkBuilder().AttachOneUnit(records, product, counts);
        const std::string expected = "    Try to link U1 (site: 1/1) on product (site: 1/1) ... " + std::string(c.second);
        EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, expected.size()), expected) << c.first;
    }
}
