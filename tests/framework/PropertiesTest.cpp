#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "framework/Properties.h"
#include "support/RunProgram.h"

using ostrel::Molecule;
using ostrel::Properties;

namespace {

const double kCarbon = 12.0096;

// A molecule of atoms without bonds or sites, read from a unit file written for the test.
Molecule Atoms(const std::vector<std::pair<std::string, ostrel::Vec3D> >& atoms)
{
    std::ostringstream text;
    text << atoms.size() << "\ntest\n";
    for (const auto& a : atoms) text << a.first << ' ' << a.second.x << ' ' << a.second.y << ' ' << a.second.z << '\n';
    text << "\n\n\n";
    for (std::size_t i = 0; i < atoms.size(); ++i) text << "X 0.0\n";
    testing_support::TempDir dir;
    Molecule molecule;
    EXPECT_TRUE(molecule.LoadFromXYZ(dir.Write("atoms.xyz", text.str()), false, "U0"));
    return molecule;
}

}  // namespace

TEST(Properties, MassAndRadiusOfGyration)
{
    Molecule pair = Atoms({{"C", {0, 0, 0}}, {"C", {2, 0, 0}}});
    EXPECT_DOUBLE_EQ(Properties::CalcTotalMass(pair), 2 * kCarbon);
    EXPECT_DOUBLE_EQ(Properties::CalcGyrationRadius(pair), 1.0);
}

TEST(Properties, PowerLawGivesItsDimensionAndAPerfectFit)
{
    // Two atoms at the centre and a pair of atoms in every shell: M(R) grows as R^1. The
    // outermost pair lies at the largest distance and counts in no sum.
    std::vector<std::pair<std::string, ostrel::Vec3D> > atoms = {{"C", {0, 0, 0}}, {"C", {0, 0, 0}}};
    for (double d : {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.0}) {
        atoms.push_back({"C", {d, 0, 0}});
        atoms.push_back({"C", {-d, 0, 0}});
    }
    double dimension = 0.0, r2 = 0.0;
    Properties::CalcDimension(Atoms(atoms), dimension, r2);
    EXPECT_NEAR(dimension, 1.0, 1e-12);
    EXPECT_NEAR(r2, 1.0, 1e-12);
}

TEST(Properties, UndefinedValuesArePrintedAsZero)
{
    Molecule single = Atoms({{"C", {1, 2, 3}}});
    double dimension = -1.0, r2 = -1.0, density = -1.0, asa = 0.0;
    Properties::CalcDimension(single, dimension, r2);
    EXPECT_EQ(dimension, 0.0);
    EXPECT_EQ(r2, 0.0);
    Properties::CalcInnerDensityAndASA(Atoms({{"C", {0, 0, 0}}, {"C", {3, 3, 0}}}), 1.8, density, asa);
    EXPECT_EQ(density, 0.0);
    // Unknown elements weigh nothing: no centre of mass.
    EXPECT_EQ(Properties::CalcGyrationRadius(Atoms({{"Zz", {0, 0, 0}}, {"Qq", {2, 0, 0}}})), 0.0);
}

TEST(Properties, InnerDensityCountsAtomsOnTheInnerFaces)
{
    Molecule cube = Atoms({{"C", {0, 0, 0}}, {"C", {3, 3, 3}}, {"C", {1, 1, 1}}, {"C", {2, 2, 2}}, {"H", {1.5, 0.5, 1.5}}});
    double density = 0.0, asa = 0.0;
    Properties::CalcInnerDensityAndASA(cube, 1.8, density, asa);
    EXPECT_NEAR(density, 2 * kCarbon * 1.6611295681063123, 1e-9);
}

TEST(Properties, BoxEdgesAreFirstThirdSecondAxis)
{
    std::vector<std::pair<std::string, ostrel::Vec3D> > corners;
    for (double x : {0.0, 1.0})
        for (double y : {0.0, 2.0})
            for (double z : {0.0, 4.0}) corners.push_back({"C", {x, y, z}});
    double edges[3];
    Properties::CalcBoundingVolume(Atoms(corners), edges);
    EXPECT_NEAR(edges[0], 1.0, 1e-12);
    EXPECT_NEAR(edges[1], 4.0, 1e-12);
    EXPECT_NEAR(edges[2], 2.0, 1e-12);
}
