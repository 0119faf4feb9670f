#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "charmm/CHARMMParameterFiles.h"
#include "chem/miniCHARMMParameterFiles.h"
#include "charmm/StoreDump.h"
#include "support/RunProgram.h"

using ostrel::miniCHARMMParameterFiles;
using Store = miniCHARMMParameterFiles;

TEST(miniCHARMMParameterFiles, BuiltInTextGivesTheCGenFFTables)
{
    const Store& store = Store::BuiltIn();
    EXPECT_EQ(store.GetBondTable().size(), 503u);
    EXPECT_EQ(store.GetAngleTable().size(), 1557u);
    EXPECT_TRUE(store.GetImproperTable().empty());
    EXPECT_EQ(store.GetLennardJonesTable().size(), 155u);
    EXPECT_TRUE(store.GetFilenames().empty());

    int with_urey_bradley = 0;
    for (const auto& angle : store.GetAngleTable())
        with_urey_bradley += angle.second.kUB != 0.0 || angle.second.S0 != 0.0;
    EXPECT_EQ(with_urey_bradley, 318);

    std::map<int, int> multiplicities;
    std::size_t terms = 0;
    for (const auto& dihedral : store.GetDihedralTable()) {
        std::set<int> seen;
        for (const Store::DihedralParam& term : dihedral.second) {
            ++multiplicities[term.multiplicity];
            EXPECT_TRUE(seen.insert(term.multiplicity).second) << dihedral.first[0];
        }
        terms += dihedral.second.size();
    }
    EXPECT_EQ(store.GetDihedralTable().size(), 3344u);
    EXPECT_EQ(terms, 4047u);
    EXPECT_EQ(multiplicities, (std::map<int, int>{{0, 125}, {1, 458}, {2, 1686}, {3, 1513},
                                                  {4, 108}, {5, 27}, {6, 130}}));

    std::set<std::string> own14;
    for (const auto& lj : store.GetLennardJonesTable())
        if (lj.second.epsilon14 != lj.second.epsilon || lj.second.rmin14 != lj.second.rmin)
            own14.insert(lj.first);
    EXPECT_EQ(own14, (std::set<std::string>{"CG301", "CG311", "CG314", "CG321", "CG324", "CG331",
                                            "CG334", "CG3C50", "CG3C51", "CG3C52", "CG3C53",
                                            "CG3C54", "CG3C31", "CG3C41", "CG3RC1", "NG2S0",
                                            "NG2S1", "OG2D1", "OG2D3"}));
}

TEST(miniCHARMMParameterFiles, NoWildcardOrReversedDuplicateKeys)
{
    const Store& store = Store::BuiltIn();
    auto check = [](const auto& table) {
        for (const auto& entry : table) {
            auto key = entry.first;
            EXPECT_EQ(std::count(key.begin(), key.end(), "X"), 0) << key[0];
            std::reverse(key.begin(), key.end());
            if (key != entry.first) {
                EXPECT_EQ(table.count(key), 0u) << key[0];
            }
        }
    };
    check(store.GetBondTable());
    check(store.GetAngleTable());
    check(store.GetDihedralTable());
}

TEST(miniCHARMMParameterFiles, EmbeddedTextEqualsTheFileItWasBuiltFrom)
{
    ostrel::CHARMMParameterFiles file;
    file.AddFile(VELLOQUIN_CGENFF_PRM);
    EXPECT_EQ(testing_support::DumpTables(file, 17),
              testing_support::DumpTables(Store::BuiltIn(), 17));
}

TEST(miniCHARMMParameterFiles, AddedAlkyneAndAromaticEntries)
{
    const Store& store = Store::BuiltIn();
    Store::BondParam bond{};
    ASSERT_TRUE(store.GetBondParam("CG1T1", "CG2R61", bond));
    EXPECT_DOUBLE_EQ(bond.kb, 230.0);
    EXPECT_DOUBLE_EQ(bond.b0, 1.45);
    ASSERT_TRUE(store.GetBondParam("CG1T2", "CG1T2", bond));
    EXPECT_DOUBLE_EQ(bond.kb, 980.0);

    Store::AngleParam angle{1, 1, 1, 1};
    ASSERT_TRUE(store.GetAngleParam("CG2R61", "CG331", "CG2R61", angle));
    EXPECT_DOUBLE_EQ(angle.ktheta, 30.0);
    EXPECT_DOUBLE_EQ(angle.theta0, 112.0);
    EXPECT_EQ(angle.kUB, 0.0);
    EXPECT_EQ(angle.S0, 0.0);

    std::vector<Store::DihedralParam> terms;
    ASSERT_TRUE(store.GetDihedralParam("CG2R61", "CG2R61", "CG331", "CG2R61", terms));
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_DOUBLE_EQ(terms[0].kchi, 0.23);
    EXPECT_EQ(terms[0].multiplicity, 2);
    EXPECT_DOUBLE_EQ(terms[0].delta, 0.0);
}

TEST(miniCHARMMParameterFiles, ImproperLinesBecomeDihedralTerms)
{
    const Store& store = Store::BuiltIn();
    std::vector<Store::DihedralParam> terms;
    ASSERT_TRUE(store.GetDihedralParam("CG2D1", "CG331", "NG2D1", "HGA4", terms));
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_DOUBLE_EQ(terms[0].kchi, 25.0);
    EXPECT_EQ(terms[0].multiplicity, 0);
    EXPECT_DOUBLE_EQ(terms[0].delta, 0.0);
    ASSERT_TRUE(store.GetDihedralParam("HGA4", "NG2D1", "CG331", "CG2D1", terms));
    EXPECT_EQ(terms.size(), 1u);

    Store::ImproperParam improper{};
    EXPECT_FALSE(store.GetImproperParam("CG2D1", "CG331", "NG2D1", "HGA4", improper));
}

TEST(miniCHARMMParameterFiles, LennardJonesRecords)
{
    const Store& store = Store::BuiltIn();
    Store::LennardJonesParam lj{};
    ASSERT_TRUE(store.GetLennardJonesParam("CG331", lj));
    EXPECT_DOUBLE_EQ(lj.epsilon, -0.078);
    EXPECT_DOUBLE_EQ(lj.rmin, 2.05);
    EXPECT_DOUBLE_EQ(lj.epsilon14, -0.01);
    EXPECT_DOUBLE_EQ(lj.rmin14, 1.9);
    ASSERT_TRUE(store.GetLennardJonesParam("CG2R61", lj));
    EXPECT_DOUBLE_EQ(lj.epsilon, -0.07);
    EXPECT_DOUBLE_EQ(lj.rmin, 1.9924);
    EXPECT_DOUBLE_EQ(lj.epsilon14, -0.07);
    EXPECT_DOUBLE_EQ(lj.rmin14, 1.9924);
}

TEST(miniCHARMMParameterFiles, UnknownTypesMissAndLeaveTheOutputAlone)
{
    const Store& store = Store::BuiltIn();
    Store::BondParam bond{7, 8};
    EXPECT_FALSE(store.GetBondParam("cg331", "CG331", bond));
    EXPECT_DOUBLE_EQ(bond.kb, 7.0);
    Store::AngleParam angle{};
    EXPECT_FALSE(store.GetAngleParam("CG331", "CG331", "CG1T1", angle));
    std::vector<Store::DihedralParam> terms(3);
    EXPECT_FALSE(store.GetDihedralParam("X", "CG331", "CG331", "X", terms));
    EXPECT_EQ(terms.size(), 3u);
    Store::LennardJonesParam lj{};
    EXPECT_FALSE(store.GetLennardJonesParam("cg331", lj));
}

TEST(miniCHARMMParameterFiles, SecondInitializeRepeatsTheDihedralTerms)
{
    Store store;
    store.Initialize();
    store.Initialize();
    EXPECT_EQ(store.GetBondTable().size(), 503u);
    EXPECT_EQ(store.GetLennardJonesTable().size(), 155u);
    std::size_t terms = 0;
    for (const auto& dihedral : store.GetDihedralTable()) terms += dihedral.second.size();
    EXPECT_EQ(terms, 2u * 4047u);
}

TEST(miniCHARMMParameterFiles, AdderMessagesNameTheBuiltInStore)
{
    // Each adder's message names the built-in text, this class's source file and its adder.
    struct Case {
        const char* text;
        const char* adder;
        const char* message;
    };
    const Case cases[] = {
        {"BONDS\nCG331 CG331 gamma 1.53\n", "AddBondParams",
         "The bond parameters in \"built-in CGenFF parameters\" should be real numbers but not "
         "\"gamma\" and \"1.53\"."},
        {"ANGLES\nA B C 40 1x\n", "AddAngleParams",
         "The angle parameters in \"built-in CGenFF parameters\" should be real numbers but not "
         "\"40\" and \"1x\"."},
        {"DIHEDRALS\nA B C D 0.2 2.0 180\n", "AddDihedralParams",
         "The dihedral parameters in \"built-in CGenFF parameters\" should be real numbers but "
         "not \"0.2\", \"2.0\" and \"180\"."},
        {"IMPROPER\nA B C D 96 any z\n", "AddImproperParams",
         "The improper parameters in \"built-in CGenFF parameters\" should be real numbers but "
         "not \"96\" and \"z\"."},
        {"NONBONDED\nA 0.0 eps 2.0\n", "AddLennardJonesParams",
         "The Lennard-Jones parameters in \"built-in CGenFF parameters\" should be real numbers "
         "but not \"eps\" and \"2.0\"."},
    };
    for (const Case& c : cases) {
        testing_support::ProgramResult r = testing_support::RunInChild([&] {
            Store store;
            store.Parse(c.text);
        });
        EXPECT_EQ(r.exit_code, 1);
        const std::string::size_type at =
            r.out.find(std::string("Error occurs: ") + c.message +
                       " (in src/chem/miniCHARMMParameterFiles at line ");
        EXPECT_NE(at, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("miniCHARMMParameterFiles::") + c.adder + "(", at),
                  std::string::npos)
            << r.out;
    }
}
