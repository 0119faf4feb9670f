#include <gtest/gtest.h>

#include <cstdio>

#include "chem/ChemTestSupport.h"
#include "chem/Molecule.h"
#include "support/JobRun.h"
#include "sys/Parser.h"

using chem_testing::FromText;
using chem_testing::LoadUnit;
using ostrel::Molecule;
typedef Molecule::ReactiveSite Site;
typedef ostrel::Bonding::BondRows Rows;

namespace {

// How a faulty unit file ends a run of the program: the fatal message without its location,
// empty when the run ends normally.
std::string ReaderFault(const std::string& text)
{
    testing_support::TempDir dir;
    dir.Write("unit.xyz", text);
    std::string message =
        testing_support::ErrorMessage(testing_support::RunJob(dir, "unit\nunit.xyz 1\nend\ngrow\ndir_fn out\nend\n").out);
    return message.substr(0, message.rfind(" (in "));
}

const char* const Head = "2\nt\nC 0 0 0\nH 1.08 0 0\n\n";
const char* const Types = "CG2R61 -0.1\nHGR61 0.1\n";

// A two-atom unit with the given connection and site blocks.
std::string TwoAtoms(const std::string& connections, const std::string& sites,
                     const std::string& types = Types)
{
    return Head + connections + "\n" + sites + "\n" + types;
}

void ExpectSite(const Site& site, const std::vector<int>& linkA, const std::vector<int>& leaveA,
                const std::vector<int>& linkB, const std::vector<int>& leaveB, int type)
{
    EXPECT_EQ(site.linkA, linkA);
    EXPECT_EQ(site.leaveA, leaveA);
    EXPECT_EQ(site.linkB, linkB);
    EXPECT_EQ(site.leaveB, leaveB);
    EXPECT_EQ(site.typeA, type);
    EXPECT_EQ(site.typeB, type);
}

}  // namespace

TEST(MoleculeReader, LoadsABuildingUnit)
{
    Molecule m;
    ASSERT_TRUE(m.LoadFromXYZ(chem_testing::UnitPath("benzene-para.xyz"), true, "U3"));
    EXPECT_EQ(m.GetFileName(), chem_testing::UnitPath("benzene-para.xyz"));
    EXPECT_EQ(m.GetTitle(), "benzene, para sites of types 1 and -1");
    ASSERT_EQ(m.GetNumAtoms(), 12);
    EXPECT_EQ(m.GetSymbols()[0], "C");
    EXPECT_EQ(m.GetSymbols()[11], "H");
    EXPECT_EQ(m.GetCoords()[1].x, 0.695);
    EXPECT_EQ(m.GetCoords()[1].y, 1.203775);
    EXPECT_EQ(m.GetBonding().GetBonds()[0], (std::vector<ostrel::Bonding::Bond>{{1, 1.5}, {5, 1.5}, {6, 1.0}}));
    EXPECT_TRUE(m.GetBonding().GetBonds()[11].empty());
    ASSERT_EQ(m.GetReactiveSites().size(), 2u);
    ExpectSite(m.GetReactiveSites()[0], {0}, {6}, {0}, {6}, 1);
    ExpectSite(m.GetReactiveSites()[1], {3}, {9}, {3}, {9}, -1);
    for (const Molecule::AtomInfo& info : m.GetAtomInfos()) {
        EXPECT_EQ(info.resname, "U3");
        EXPECT_EQ(info.resid, 1);
    }
    EXPECT_EQ(m.GetAtomInfos()[0].type, "CG2R61");
    EXPECT_EQ(m.GetAtomInfos()[0].charge, -0.115);
    EXPECT_EQ(m.GetAtomInfos()[0].element.weight, 12.0096);
    EXPECT_EQ(m.GetAtomInfos()[6].type, "HGR61");
    EXPECT_EQ(m.GetAtomInfos()[6].element.atomic_number, 1);
    EXPECT_NEAR(chem_testing::TotalCharge(m), 0.0, 1e-12);
}

TEST(MoleculeReader, FixturesAreNeutralUnits)
{
    for (const char* name : {"benzene-para.xyz", "tetraphenylmethane-node.xyz", "acetic-acid.xyz",
                             "acetic-acid-h-first.xyz"}) {
        Molecule m = LoadUnit(name);
        EXPECT_NEAR(chem_testing::TotalCharge(m), 0.0, 1e-12) << name;
        EXPECT_FALSE(m.GetReactiveSites().empty()) << name;
    }
    EXPECT_EQ(LoadUnit("tetraphenylmethane-node.xyz").GetReactiveSites().size(), 4u);
}

TEST(MoleculeReader, AcceptsBlanksSignsGluedNumbersAndCarriageReturns)
{
    Molecule m = FromText(" +3 \t\r\ntitle  with blanks \r\n\tCl 0.0 1.0-2.0  \r\nCL .5 -.5 1e1\r\n"
                          "C1\t1\t2\t3\r\nseparator text\r\n1 2 1.0\r\n\v\f\r\n1 0 0 2 0 0 -1\r\n"
                          "\r\nCLGA1 -0.1\r\nX1  0.05\r\n\tY1 0.05 ");
    ASSERT_EQ(m.GetNumAtoms(), 3);
    EXPECT_EQ(m.GetTitle(), "title  with blanks ");
    EXPECT_EQ(m.GetSymbols(), (std::vector<std::string>{"Cl", "CL", "C1"}));
    EXPECT_EQ(m.GetCoords()[0].y, 1.0);
    EXPECT_EQ(m.GetCoords()[0].z, -2.0);
    EXPECT_EQ(m.GetCoords()[1].x, 0.5);
    EXPECT_EQ(m.GetCoords()[1].z, 10.0);
    EXPECT_EQ(m.GetBonding().GetBonds(), (Rows{{{1, 1.0}}, {}, {}}));
    ASSERT_EQ(m.GetReactiveSites().size(), 1u);
    ExpectSite(m.GetReactiveSites()[0], {0}, {}, {1}, {}, -1);
    EXPECT_EQ(m.GetAtomInfos()[2].type, "Y1");
    // Chlorine gets its element; unknown symbols get an all-zero record.
    EXPECT_EQ(m.GetAtomInfos()[0].element.atomic_number, 17);
    for (int i : {1, 2}) {
        const ostrel::PeriodicTable::ElementInformation& e = m.GetAtomInfos()[i].element;
        EXPECT_EQ(e.symbol, "");
        EXPECT_EQ(e.atomic_number, 0);
        EXPECT_EQ(e.weight, 0.0);
        EXPECT_EQ(e.covalent_radius_i, 0.0);
        EXPECT_EQ(e.spin_multiplicity, 0.0);
    }
}

TEST(MoleculeReader, SiteLinesGiveFourListsAndOneType)
{
    struct Case {
        const char* line;
        std::vector<int> linkA, leaveA, linkB, leaveB;
        int type;
    };
    const Case cases[] = {
        {"1 2 0 3 0 4 0 5 0 1", {0, 1}, {2}, {3}, {4}, 1},
        {"1 0 0 2 0 0 -1", {0}, {}, {1}, {}, -1},
        {"1 0 3 -1 2 0 4 0 1", {0}, {2}, {1}, {3}, 1},
        {"1 0 3 0 2 0 4 0 1 7 8", {0}, {2}, {1}, {3}, 1},
        {"0 0 0 -3 0", {}, {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        Molecule m = FromText(std::string("5\nt\n") + "C 0 0 0\nC 1 0 0\nC 2 0 0\nC 3 0 0\nC 4 0 0\n\n\n" +
                              c.line + "\n\nA 0\nB 0\nC 0\nD 0\nE 0\n");
        ASSERT_EQ(m.GetReactiveSites().size(), 1u) << c.line;
        SCOPED_TRACE(c.line);
        ExpectSite(m.GetReactiveSites()[0], c.linkA, c.leaveA, c.linkB, c.leaveB, c.type);
    }
}

TEST(MoleculeReader, FaultyFilesEndTheRunWithTheirMessage)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "Incorrect XYZ file format in \"unit.xyz\" near \"  \": A positive number is needed."},
        {"0\nt\n", "Incorrect XYZ file format in \"unit.xyz\" near \" 0 \": A positive number is needed."},
        {"-2\n", "Incorrect XYZ file format in \"unit.xyz\" near \" -2 \": A positive number is needed."},
        {"3.0\n", "Incorrect XYZ file format in \"unit.xyz\" near \" 3.0 \": A positive number is needed."},
        {"3 atoms\n", "Incorrect XYZ file format in \"unit.xyz\" near \" 3 atoms \": A positive number is needed."},
        {"\v3\n", "Incorrect XYZ file format in \"unit.xyz\" near \" \v3 \": A positive number is needed."},
        {"99999999999\n", "Incorrect XYZ file format in \"unit.xyz\" near \" 99999999999 \": A positive number is needed."},
        {"2000000000\nt\nC 0 0 0\n",
         "Incorrect XYZ file format in \"unit.xyz\": 2000000000 lines are expected but only 1 lines have been read."},
        {"2\nt\nC 0 0 0\n", "Incorrect XYZ file format in \"unit.xyz\": 2 lines are expected but only 1 lines have been read."},
        {"2\nt\nC 0 0\nH 1 0 0\n", "Incorrect XYZ file [ unit.xyz ] format near: \" C 0 0 \"."},
        {"2\nt\nC 0 0 0\nH 1 0 0 0\n", "Incorrect XYZ file [ unit.xyz ] format near: \" H 1 0 0 0 \"."},
        {"2\nt\nC 0 0 0\n\f\n", "Incorrect XYZ file [ unit.xyz ] format near: \" \f \"."},
        {"2\nt\nC 0 0 1e999\nH 1 0 0\n",
         "Incorrect XYZ file format in \"unit.xyz\" near \" C 0 0 1e999 \": The coordinates must be finite numbers."},
        {"2\nt\nC 0 0 0\nH -1e400 0 0\n",
         "Incorrect XYZ file format in \"unit.xyz\" near \" H -1e400 0 0 \": The coordinates must be finite numbers."},
        {"1\nt\nC 0 0 0",
         "Incorrect XYZ file format in \"unit.xyz\": 1 lines of atomic types are expected but only 0 lines have been read."},
        {TwoAtoms("1 2\n", ""), "There should be an odd number of arguments in connection information, but line \"1 ...\" has 2."},
        {TwoAtoms("1 3 1.0\n", ""), "In connection information, the argument \"3\" should be an integer between 1 and 2."},
        {TwoAtoms("1 2 x\n", ""), "In connection information, the argument \"x\" should be a real number."},
        {TwoAtoms("2 1 1.0\n", ""), "In connection information, the argument \"2\" should be less than the main index 1."},
        {TwoAtoms("", "1 0 x 0\n"), "The reactive site data should be an integer but not \"x\"."},
        {TwoAtoms("", "1 0 2 0 1 0 2 0\n"), "Insufficient number of data for reactive site: \"1 0 2 0 1 0 2 0\"."},
        {TwoAtoms("", "1 0 2 0 1 0 2\n"), "Insufficient number of data for reactive site: \"1 0 2 0 1 0 2\"."},
        {TwoAtoms("", "1 0 3 0 1 0 2 0 1\n"),
         "In reactive site \"1 0 3 0 1 0 2 0 1\", the atom number \"3\" should be between 1 and 2."},
        {TwoAtoms("", "-1 0 2 0 1 0 2 0 1\n"),
         "In reactive site \"-1 0 2 0 1 0 2 0 1\", the atom number \"-1\" should be between 1 and 2."},
        {TwoAtoms("", "1 0 2 0 1 -2 0 2 0 1\n"),
         "In reactive site \"1 0 2 0 1 -2 0 2 0 1\", the atom number \"-2\" should be between 1 and 2."},
        {TwoAtoms("", "1 2 0 1 0 1 0 2 0 1\n"),
         "In reactive site \"1 2 0 1 0 1 0 2 0 1\", the atom number \"1\" is both a link atom and a leaving atom of side \"A\"."},
        {TwoAtoms("", "1 0 2 0 2 0 1 2 0 1\n"),
         "In reactive site \"1 0 2 0 2 0 1 2 0 1\", the atom number \"2\" is both a link atom and a leaving atom of side \"B\"."},
        {TwoAtoms("", "", "CG2R61\nHGR61 0.1\n"), "There should be 2 words in the atomic type line."},
        {TwoAtoms("", "", "CG2R61 -0.1 x\nHGR61 0.1\n"), "There should be 2 words in the atomic type line."},
        {TwoAtoms("", "", "CG2R61 -0.1\n\v\n"), "There should be 2 words in the atomic type line."},
        {TwoAtoms("", "", "CG2R61 -0.1\nHGR61 0,1\n"),
         "The second word in the atomic type line must be a real number but not \"0,1\"."},
        {TwoAtoms("", "", "CG2R61 -0.1\n"),
         "Incorrect XYZ file format in \"unit.xyz\": 2 lines of atomic types are expected but only 1 lines have been read."},
        {TwoAtoms("", "", "CG2R61 -0.1\nHGR61 1e999\n"),
         "Incorrect XYZ file format in \"unit.xyz\" near \" HGR61 1e999 \": The charge must be a finite number."},
    };
    for (const auto& c : cases) EXPECT_EQ(ReaderFault(c.first), c.second) << c.first;
    EXPECT_EQ(ReaderFault(TwoAtoms("1 2 1.0\n", "1 0 2 0 2 0 1 0 0\n")), "");
}

TEST(MoleculeReader, MissingFileAndLocation)
{
    testing_support::TempDir dir;
    testing_support::ProgramResult r =
        testing_support::RunJob(dir, "unit\nnone/unit.xyz 1\nend\ngrow\ndir_fn out\nend\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(testing_support::ErrorMessage(r.out),
              "Cannot open XYZ file \" none/unit.xyz \". (in src/chem/Molecule at line N, bool "
              "ostrel::Molecule::LoadFromXYZ(const std::string&, bool, const std::string&))");
}

TEST(MoleculeReader, WithoutExitOnErrorOnlyTheFileShapeFaultsReturnFalse)
{
    testing_support::TempDir dir;
    auto load = [&](const std::string& text) {
        std::string path = text == "missing" ? dir.path() + "/missing.xyz" : dir.Write("u.xyz", text);
        return testing_support::RunInChild([path] {
            Molecule m;
            std::printf("%s", m.LoadFromXYZ(path, false, "U0") ? "true" : "false");
        });
    };
    for (const std::string& text : {std::string("missing"), std::string(""), std::string("x\n"),
                                   std::string("2\nt\nC 0 0 0\n"), std::string("2\nt\nC 0\nH 0 0 0\n"),
                                   std::string("2\nt\nC 0 1e999 0\nH 0 0 0\n"),
                                   TwoAtoms("", "", "CG2R61 -0.1\n")}) {
        testing_support::ProgramResult r = load(text);
        EXPECT_EQ(r.out, "false") << text;
        EXPECT_EQ(r.exit_code, 0) << text;
    }
    for (const std::string& text : {TwoAtoms("1 2\n", ""), TwoAtoms("", "1 0\n"),
                                   TwoAtoms("", "", "CG2R61\nHGR61 0.1\n"),
                                   TwoAtoms("", "", "CG2R61 q\nHGR61 0.1\n"),
                                   TwoAtoms("", "", "CG2R61 -1e400\nHGR61 0.1\n")})
        EXPECT_EQ(load(text).exit_code, 1) << text;
}

TEST(MoleculeReader, LoadingReplacesEverything)
{
    Molecule m = LoadUnit("tetraphenylmethane-node.xyz");
    ASSERT_TRUE(m.LoadFromXYZ(chem_testing::UnitPath("acetic-acid.xyz"), true, "U1"));
    Molecule fresh;
    ASSERT_TRUE(fresh.LoadFromXYZ(chem_testing::UnitPath("acetic-acid.xyz"), true, "U1"));
    EXPECT_EQ(m.GetNumAtoms(), 8);
    EXPECT_EQ(m.GetTitle(), fresh.GetTitle());
    EXPECT_EQ(m.GetCoords().size(), 8u);
    EXPECT_EQ(m.GetAtomInfos().size(), 8u);
    EXPECT_EQ(m.GetBonding().GetBonds(), fresh.GetBonding().GetBonds());
    EXPECT_EQ(m.GetReactiveSites().size(), 1u);
    EXPECT_EQ(m.GetAtomInfos()[0].resname, "U1");
}

TEST(MoleculeReader, ReloadsFromItsOwnFileAndResidueName)
{
    const std::string path = chem_testing::UnitPath("acetic-acid.xyz");
    testing_support::ProgramResult r = testing_support::RunInChild([&] {
        Molecule m;
        m.LoadFromXYZ(path, true, "U7");
        const bool loaded = m.LoadFromXYZ(m.GetFileName(), true, m.GetAtomInfos()[0].resname);
        std::printf("%d %s %s %d", loaded, m.GetFileName().c_str(), m.GetAtomInfos().back().resname.c_str(),
                    m.GetNumAtoms());
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "1 " + path + " U7 8");
}
