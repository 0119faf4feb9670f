#include <gtest/gtest.h>

#include "chem/Bonding.h"
#include "chem/ChemTestSupport.h"

using chem_testing::FatalMessage;
using chem_testing::WordLines;
using ostrel::Bonding;
typedef Bonding::BondRows Rows;

namespace {

Bonding FiveAtoms(const std::vector<std::string>& lines)
{
    return Bonding(std::vector<std::string>(5, "C"), WordLines(lines));
}

}  // namespace

TEST(Bonding, ConnectionLinesFillTheRowsOfTheirMainAtoms)
{
    struct Case {
        std::vector<std::string> lines;
        Rows rows;
    };
    const Case cases[] = {
        {{"1 2 1.0 3 1.5"}, {{{1, 1.0}, {2, 1.5}}, {}, {}, {}, {}}},
        {{"4", "2 3 1", "2 4 2"}, {{}, {{2, 1.0}, {3, 2.0}}, {}, {}, {}}},
        {{"+1 +2 +1.0", "1 3 .5", "1 4 5.", "1 5 1e0"},
         {{{1, 1.0}, {2, 0.5}, {3, 5.0}, {4, 1.0}}, {}, {}, {}, {}}},
        {{"4 5 -1", "3 4 0"}, {{}, {}, {{3, 0.0}}, {{4, -1.0}}, {}}},
        {{"1 2 1.0 2 1.0"}, {{{1, 1.0}, {1, 1.0}}, {}, {}, {}, {}}},
        {{}, {{}, {}, {}, {}, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(FiveAtoms(c.lines).GetBonds(), c.rows) << c.lines.size();
}

TEST(Bonding, FaultyConnectionLinesEndTheRun)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1 2", "There should be an odd number of arguments in connection information, but line "
                "\"1 ...\" has 2."},
        {"1 2 1.0 3", "There should be an odd number of arguments in connection information, but "
                      "line \"1 ...\" has 4."},
        {"0 2 1.0", "In connection information, the argument \"0\" should be an integer between 1 "
                    "and 5."},
        {"6 2 1.0", "In connection information, the argument \"6\" should be an integer between 1 "
                    "and 5."},
        {"1.0 2 1.0", "In connection information, the argument \"1.0\" should be an integer "
                      "between 1 and 5."},
        {"1 2x 1.0", "In connection information, the argument \"2x\" should be an integer between "
                     "1 and 5."},
        {"1 2 one", "In connection information, the argument \"one\" should be a real number."},
        {"1 2 1,5", "In connection information, the argument \"1,5\" should be a real number."},
        {"3 2 1.0", "In connection information, the argument \"3\" should be less than the main "
                    "index 2."},
        {"2 2 1.0", "In connection information, the argument \"2\" should be less than the main "
                    "index 2."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FatalMessage([&] { FiveAtoms({"1 2 1.0", c.first}); }), c.second) << c.first;
}

TEST(Bonding, ConnectionFaultNamesParseConnections)
{
    chem_testing::Fatal fatal = chem_testing::RunFatal([] { FiveAtoms({"1 2"}); });
    EXPECT_EQ(fatal.exit_code, 1);
    EXPECT_EQ(fatal.location.rfind(" (in src/chem/Bonding at line ", 0), 0u) << fatal.location;
    EXPECT_NE(fatal.location.find("ParseConnections"), std::string::npos) << fatal.location;
}

TEST(Bonding, LinkPairsTheListsAndCrossesTwoAtomListsOnSwap)
{
    struct Case {
        std::vector<int> linkA, linkB;
        bool swap;
        Rows rows;
    };
    const Case cases[] = {
        {{0, 1}, {3, 4}, true, {{{4, 1.0}}, {{3, 1.0}}, {}, {}, {}}},
        {{0, 1}, {3, 4}, false, {{{3, 1.0}}, {{4, 1.0}}, {}, {}, {}}},
        {{0, 1, 2}, {2, 3, 4}, true, {{{2, 1.0}}, {{3, 1.0}}, {{4, 1.0}}, {}, {}}},
        {{4}, {1}, true, {{}, {}, {}, {}, {{1, 1.0}}}},
        {{}, {}, false, {{}, {}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        Bonding bonding = FiveAtoms({});
        bonding.Link(c.linkA, c.linkB, c.swap);
        EXPECT_EQ(bonding.GetBonds(), c.rows) << c.linkA.size() << c.swap;
    }
}

TEST(Bonding, LinkListsOfDifferentLengthEndTheRun)
{
    const char* expected = "The size of idx_linkA (1) and idx_linkB (0) should be the same.";
    EXPECT_EQ(FatalMessage([] { FiveAtoms({}).Link({0}, {}, false); }), expected);
    EXPECT_EQ(FatalMessage([] { FiveAtoms({}).Link({0}, FiveAtoms({}), {}, false); }), expected);
}

TEST(Bonding, LinkWithAnotherMoleculeAppendsItsAtomsAndBonds)
{
    Bonding bonding = FiveAtoms({"1 2 1.5"});
    Bonding other(std::vector<std::string>(3, "O"), WordLines({"1 2 2.0"}));
    bonding.Link({4}, other, {0}, false);
    EXPECT_EQ(bonding.GetBonds(),
              (Rows{{{1, 1.5}}, {}, {}, {}, {{5, 1.0}}, {{6, 2.0}}, {}, {}}));
    // The appended atoms count: a further link reaches them.
    bonding.Link({7}, other, {2}, false);
    EXPECT_EQ(bonding.GetBonds().size(), 11u);
    EXPECT_EQ(bonding.GetBonds()[7], (std::vector<Bonding::Bond>{{10, 1.0}}));
    EXPECT_EQ(bonding.GetBonds()[8], (std::vector<Bonding::Bond>{{9, 2.0}}));
}

TEST(Bonding, DeleteAtomDropsItsBondsAndRenumbers)
{
    Bonding bonding = FiveAtoms({"1 2 1.0 3 1.0", "2 4 2.0", "3 5 1.5"});
    bonding.Link({4}, {1}, false);
    bonding.DeleteAtom(1);
    EXPECT_EQ(bonding.GetBonds(), (Rows{{{1, 1.0}}, {{3, 1.5}}, {}, {}}));
    // The symbols shrank with the rows: a parse now checks against four atoms.
    EXPECT_EQ(FatalMessage([&] { bonding.ParseConnections(WordLines({"5"})); }),
              "In connection information, the argument \"5\" should be an integer between 1 and "
              "4.");
}
