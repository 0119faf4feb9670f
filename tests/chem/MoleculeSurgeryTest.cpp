#include <gtest/gtest.h>

#include <sstream>

#include "chem/ChemTestSupport.h"
#include "chem/Molecule.h"
#include "support/RunProgram.h"

using chem_testing::BondSet;
using chem_testing::FatalMessage;
using chem_testing::FromText;
using chem_testing::LoadUnit;
using chem_testing::TotalCharge;
using ostrel::Molecule;
using testing_support::ReadFile;
using testing_support::TempDir;
typedef Molecule::ReactiveSite Site;
typedef std::vector<std::tuple<int, int, double> > Bonds;

namespace {

// n carbon atoms 1.5 Angstrom apart on the x axis with the given connection and site lines.
std::string Chain(int n, const std::string& connections, const std::string& sites,
                  const std::vector<double>& charges = {})
{
    std::ostringstream text;
    text << n << "\nchain\n";
    for (int i = 0; i < n; ++i) text << "C " << 1.5 * i << " 0 0\n";
    text << "\n" << connections << "\n" << sites << "\n";
    for (int i = 0; i < n; ++i)
        text << "CG321 " << (static_cast<std::size_t>(i) < charges.size() ? charges[i] : 0.0) << "\n";
    return text.str();
}

// Bonds 1-2, 2-3, ..., (n-1)-n.
std::string Backbone(int n)
{
    std::ostringstream text;
    for (int i = 1; i < n; ++i) text << i << " " << i + 1 << " 1.0\n";
    return text.str();
}

std::vector<double> Charges(const Molecule& m)
{
    std::vector<double> charges;
    for (const Molecule::AtomInfo& info : m.GetAtomInfos()) charges.push_back(info.charge);
    return charges;
}

std::vector<int> Resids(const Molecule& m)
{
    std::vector<int> resids;
    for (const Molecule::AtomInfo& info : m.GetAtomInfos()) resids.push_back(info.resid);
    return resids;
}

std::string ResidueLinks(const Molecule& m)
{
    TempDir dir;
    m.SaveAsResGraph(dir.path() + "/links.txt");
    return ReadFile(dir.path() + "/links.txt");
}

void ExpectCharges(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << i;
}

}  // namespace

TEST(MoleculeSurgery, DeletedAtomHandsItsChargeToItsNeighbours)
{
    struct Case {
        std::string connections;
        int index;
        std::vector<double> charges;  // after deleting index from charges -0.3, 0.1, 0.2, 0.4
    };
    const Case cases[] = {
        {"1 2 1.0 3 1.0\n", 0, {-0.05, 0.05, 0.4}},
        {"1 2 1.0 2 1.0\n", 0, {-0.2, 0.2, 0.4}},  // a bond stored twice passes both shares
        {"1 2 1.0\n2 3 1.0\n", 1, {-0.25, 0.25, 0.4}},
        {"1 2 1.0\n", 3, {-0.3, 0.1, 0.2}},  // no bond: the charge goes with the atom
    };
    for (const Case& c : cases) {
        Molecule m = FromText(Chain(4, c.connections, "", {-0.3, 0.1, 0.2, 0.4}));
        m.DeleteAtom(c.index);
        SCOPED_TRACE(c.connections);
        ExpectCharges(Charges(m), c.charges);
        EXPECT_EQ(m.GetNumAtoms(), 3);
        EXPECT_EQ(m.GetCoords().size(), 3u);
    }
}

TEST(MoleculeSurgery, DeleteAtomRenumbersBondsAndSites)
{
    // Sites: one spanning the deleted atom, one losing it as a leaving atom, one bonding through it.
    Molecule m = FromText(Chain(8, "3 6 1.0\n4 5 1.0\n",
                                "2 5 8 0 0 2 5 8 0 0 0\n1 0 4 7 0 1 0 4 0 0\n4 0 0 1 0 0 0\n"));
    m.DeleteAtom(3);
    EXPECT_EQ(BondSet(m), (Bonds{{2, 4, 1.0}}));
    ASSERT_EQ(m.GetReactiveSites().size(), 2u);
    EXPECT_EQ(m.GetReactiveSites()[0].linkA, (std::vector<int>{1, 3, 6}));
    EXPECT_EQ(m.GetReactiveSites()[0].linkB, (std::vector<int>{1, 3, 6}));
    EXPECT_EQ(m.GetReactiveSites()[1].leaveA, (std::vector<int>{5}));
    EXPECT_EQ(m.GetReactiveSites()[1].leaveB, (std::vector<int>{}));
    EXPECT_EQ(m.GetSymbols().size(), 7u);
}

TEST(MoleculeSurgery, DeleteAtomOutsideTheMoleculeEndsTheRun)
{
    Molecule m = FromText(Chain(8, "", ""));
    EXPECT_EQ(FatalMessage([&] { m.DeleteAtom(8); }),
              "The arguments (idx0) = (8) are invalid since they should be in [0, 8).");
    chem_testing::Fatal fatal = chem_testing::RunFatal([&] { m.DeleteAtom(-1); });
    EXPECT_EQ(fatal.message, "The arguments (idx0) = (-1) are invalid since they should be in [0, 8).");
    EXPECT_NE(fatal.location.find("src/chem/Molecule"), std::string::npos);
    EXPECT_NE(fatal.location.find("DeleteAtom"), std::string::npos);
}

TEST(MoleculeSurgery, AttachedUnitBecomesTheNextResidue)
{
    // Product: link atom 9 (1-based) loses 10; unit: link atom 1 loses 2.
    Molecule product = FromText(Chain(10, Backbone(10), "9 0 10 0 9 0 10 0 1\n3 0 0 3 0 0 0\n"));
    const Molecule unit = FromText(Chain(5, Backbone(5), "1 0 2 0 1 0 2 0 -1\n5 0 4 0 5 0 4 0 0\n"));
    product.React(product.GetReactiveSites()[0], unit, unit.GetReactiveSites()[0]);
    // Atoms 0..8 stay, the unit's atoms 0, 2, 3, 4 follow as 9..12.
    ASSERT_EQ(product.GetNumAtoms(), 13);
    EXPECT_EQ(Resids(product), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(product.GetAtomInfos()[9].resname, "U0");
    Bonds bonds = BondSet(product);
    EXPECT_NE(std::find(bonds.begin(), bonds.end(), std::make_tuple(8, 9, 1.0)), bonds.end());
    EXPECT_NE(std::find(bonds.begin(), bonds.end(), std::make_tuple(10, 11, 1.0)), bonds.end());
    EXPECT_EQ(bonds.size(), 8u + 1u + 2u);
    // The product's other site stays; the unit's other site arrives renumbered.
    ASSERT_EQ(product.GetReactiveSites().size(), 2u);
    EXPECT_EQ(product.GetReactiveSites()[0].linkA, (std::vector<int>{2}));
    EXPECT_EQ(product.GetReactiveSites()[1].linkA, (std::vector<int>{12}));
    EXPECT_EQ(product.GetReactiveSites()[1].leaveA, (std::vector<int>{11}));
    // A second unit on the first one's site: residue 3, linked to residue 2.
    product.React(product.GetReactiveSites()[1], unit, unit.GetReactiveSites()[0]);
    EXPECT_EQ(product.GetAtomInfos().back().resid, 3);
    EXPECT_EQ(ResidueLinks(product), "1 2\n2 3\n");
    TempDir dir;
    product.SaveAsPDB(dir.path() + "/p.pdb");
    EXPECT_NE(ReadFile(dir.path() + "/p.pdb").find("ATOM     17 C     U0 U   4"), std::string::npos);
    EXPECT_EQ(FatalMessage([&] { product.SaveAsResGraph("/dev/full"); }),
              "Cannot write \"/dev/full\": No space left on device.");
}

TEST(MoleculeSurgery, TwoAtomLinksBondTheNearerPartner)
{
    // Product link atoms 2 and 3 (0-based) at x = 3.0 and 4.5; the unit's atoms follow as 10, 11.
    const Molecule product = FromText(Chain(10, "", "3 4 0 0 3 4 0 0 0\n"));
    struct Case {
        std::string unit_atoms;
        Bonds links;
    };
    const Case cases[] = {
        {"C 4.5 1 0\nC 3.0 1 0\n", {{2, 11, 1.0}, {3, 10, 1.0}}},  // unit atom 1 nearer atom 2
        {"C 3.0 1 0\nC 4.5 1 0\n", {{2, 10, 1.0}, {3, 11, 1.0}}},
        {"C 3.0 1 0\nC 3.0 -1 0\n", {{2, 10, 1.0}, {3, 11, 1.0}}},  // a tie keeps the order
    };
    for (const Case& c : cases) {
        const Molecule unit = FromText("2\nu\n" + c.unit_atoms + "\n\n1 2 0 0 1 2 0 0 0\n\nA 0\nB 0\n");
        Molecule m = product;
        m.React(m.GetReactiveSites()[0], unit, unit.GetReactiveSites()[0]);
        EXPECT_EQ(BondSet(m), c.links) << c.unit_atoms;
        EXPECT_EQ(m.GetBonding().GetBonds()[2].size(), 1u);
        EXPECT_EQ(m.GetBonding().GetBonds()[3].size(), 1u);
    }
    // Three link atoms a side pair in order, whatever the distances.
    const Molecule three = FromText(Chain(3, "", "1 2 3 0 0 1 2 3 0 0 0\n"));
    Molecule m = FromText(Chain(4, "", "3 2 1 0 0 3 2 1 0 0 0\n"));
    m.React(m.GetReactiveSites()[0], three, three.GetReactiveSites()[0]);
    EXPECT_EQ(BondSet(m), (Bonds{{0, 6, 1.0}, {1, 5, 1.0}, {2, 4, 1.0}}));
}

TEST(MoleculeSurgery, RingClosureStoresTheBondInTheRowOfSideA)
{
    // Site 1 acts with side A through atom 6 and loses 7, site 0 with side B through 1, losing 0.
    Molecule m = FromText(Chain(8, Backbone(8), "2 0 1 0 2 0 1 0 1\n7 0 8 0 7 0 8 0 -1\n"));
    m.React(1, 0);
    ASSERT_EQ(m.GetNumAtoms(), 6);
    EXPECT_EQ(m.GetBonding().GetBonds()[5], (std::vector<ostrel::Bonding::Bond>{{0, 1.0}}));
    EXPECT_TRUE(m.GetReactiveSites().empty());
    EXPECT_EQ(ResidueLinks(m), "1 1\n");
    // Written into the line of the lower atom, so the ring reads back as a unit.
    TempDir dir;
    m.SaveAsXYZ(dir.path() + "/ring.xyz");
    Molecule back;
    ASSERT_TRUE(back.LoadFromXYZ(dir.path() + "/ring.xyz", true, "U0"));
    EXPECT_EQ(BondSet(back), BondSet(m));
    EXPECT_EQ(BondSet(m).size(), 6u);
}

TEST(MoleculeSurgery, LeavingAtomsGoHighestFirstAndOtherSitesFollow)
{
    // Sites 0 and 1 close a ring losing atoms 4 and 12 (0-based); site 2 names atoms above both.
    Molecule m = FromText(Chain(14, Backbone(14),
                                "4 0 5 0 4 0 5 0 1\n12 0 13 0 12 0 13 0 -1\n14 0 6 0 14 0 6 0 0\n"
                                "4 0 5 0 9 0 10 0 3\n"));
    m.React(0, 1);
    ASSERT_EQ(m.GetNumAtoms(), 12);
    // The fourth site acts as side A like site 0 and goes with it.
    ASSERT_EQ(m.GetReactiveSites().size(), 1u);
    EXPECT_EQ(m.GetReactiveSites()[0].linkA, (std::vector<int>{11}));
    EXPECT_EQ(m.GetReactiveSites()[0].leaveA, (std::vector<int>{4}));
    Bonds bonds = BondSet(m);
    EXPECT_NE(std::find(bonds.begin(), bonds.end(), std::make_tuple(3, 10, 1.0)), bonds.end());
}

TEST(MoleculeSurgery, EachLeavingAtomIsDeletedOnce)
{
    // Both sites name atom 3 as leaving, and site 0 names it twice.
    Molecule m = FromText(Chain(6, Backbone(6), "1 0 3 3 0 1 0 3 0 1\n5 0 3 0 5 0 3 0 -1\n",
                                {0.1, 0.0, -0.3, 0.0, 0.0, 0.2}));
    m.React(0, 1);
    EXPECT_EQ(m.GetNumAtoms(), 5);
    EXPECT_EQ(m.GetSymbols().size(), 5u);
    EXPECT_NEAR(TotalCharge(m), 0.0, 1e-12);
}

TEST(MoleculeSurgery, ImpossibleReactionsEndTheRun)
{
    // Sites: no link atom; 3 losing 4; 4 losing 5 (its link atom is site 1's leaving atom);
    // 3 losing 6 (it links atom 3 like site 1); two link atoms losing none.
    const Molecule m = FromText(Chain(6, Backbone(6),
                                      "0 0 0 0 1\n3 0 4 0 3 0 4 0 -1\n4 0 5 0 4 0 5 0 1\n"
                                      "3 0 6 0 3 0 6 0 1\n1 2 0 0 1 2 0 0 0\n"));
    const Molecule unit = FromText(Chain(2, Backbone(2), "0 0 0 0 0\n1 0 2 0 1 0 2 0 0\n"));
    struct Case {
        std::function<void(Molecule&)> react;
        const char* message;
    };
    const Case cases[] = {
        {[](Molecule& x) { x.React(0, 1); }, "The reactive site has no link atom on side \"A\"."},
        {[](Molecule& x) { x.React(1, 0); }, "The reactive site has no link atom on side \"B\"."},
        {[&](Molecule& x) { x.React(x.GetReactiveSites()[1], unit, unit.GetReactiveSites()[0]); },
         "The reactive site has no link atom on side \"B\"."},
        {[&](Molecule& x) {
             Site own = x.GetReactiveSites()[1];
             own.leaveA = {2};
             x.React(own, unit, unit.GetReactiveSites()[1]);
         },
         "Atom \"3\" on side \"A\" of the reactive site is both a link atom and a leaving atom."},
        {[](Molecule& x) { x.React(2, 1); },
         "Atom \"4\" on side \"B\" of the reactive site is both a link atom and a leaving atom."},
        {[](Molecule& x) { x.React(1, 2); },
         "Atom \"4\" on side \"A\" of the reactive site is both a link atom and a leaving atom."},
        {[](Molecule& x) { x.React(3, 1); },
         "Atom \"3\" is a link atom on both sides of the reaction and would be bonded to itself."},
        {[](Molecule& x) { x.React(4, 1); },
         "The size of idx_linkA (2) and idx_linkB (1) should be the same."},
        {[&](Molecule& x) { x.React(x.GetReactiveSites()[4], unit, unit.GetReactiveSites()[1]); },
         "The size of idx_linkA (2) and idx_linkB (1) should be the same."},
        {[](Molecule& x) { x.React(1, 1); },
         "The reactive sites (a, b) = (1, 1) are invalid since they should be two different sites "
         "in [0, 5)."},
        {[](Molecule& x) { x.React(1, 5); },
         "The reactive sites (a, b) = (1, 5) are invalid since they should be two different sites "
         "in [0, 5)."},
        {[&](Molecule& x) {
             Site far = x.GetReactiveSites()[1];
             far.linkA = {6};
             x.React(far, unit, unit.GetReactiveSites()[1]);
         },
         "The reactive site names atom \"7\" on side \"A\", but the molecule has 6 atoms."},
    };
    for (const Case& c : cases) {
        Molecule copy = m;
        EXPECT_EQ(FatalMessage([&] { c.react(copy); }), c.message);
    }
}

TEST(MoleculeSurgery, CanReactAgreesWithReact)
{
    // Every ordered pair of these sites, and each site with every site of a unit: CanReact is
    // true exactly when React goes through.
    const Molecule m = FromText(Chain(7, Backbone(7),
                                      "0 0 0 0 1\n3 0 4 0 3 0 4 0 -1\n4 0 5 0 4 0 5 0 1\n"
                                      "3 0 6 0 3 0 6 0 1\n1 2 0 0 1 2 0 0 0\n7 0 6 0 7 0 6 0 1\n"
                                      "6 7 0 5 0 5 6 0 4 0 2\n"));
    const Molecule unit = FromText(Chain(3, Backbone(3), "1 0 2 0 1 0 2 0 0\n2 3 0 1 0 2 3 0 1 0 0\n0 0 0 0 0\n"));
    int accepted = 0, refused = 0;
    const int n = static_cast<int>(m.GetReactiveSites().size());
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            if (a == b) continue;
            const bool can = m.CanReact(a, b);
            testing_support::ProgramResult r = testing_support::RunInChild([&] {
                Molecule copy = m;
                copy.React(a, b);
            });
            EXPECT_EQ(r.exit_code, can ? 0 : 1) << a << " " << b << "\n" << r.out;
            (can ? accepted : refused) += 1;
        }
        for (const Site& site : unit.GetReactiveSites()) {
            const bool can = m.CanReact(m.GetReactiveSites()[a], unit, site);
            testing_support::ProgramResult r = testing_support::RunInChild([&] {
                Molecule copy = m;
                copy.React(copy.GetReactiveSites()[a], unit, site);
            });
            EXPECT_EQ(r.exit_code, can ? 0 : 1) << a << "\n" << r.out;
            (can ? accepted : refused) += 1;
        }
    }
    EXPECT_GT(accepted, 5);
    EXPECT_GT(refused, 5);
    EXPECT_FALSE(m.CanReact(0, 0));
    EXPECT_FALSE(m.CanReact(-1, 1));
    EXPECT_FALSE(m.CanReact(1, n));
}

TEST(MoleculeSurgery, HydroxylLeavingGroupKeepsTheChargeInEitherOrder)
{
    // Benzene's type -1 site meets the acid's type 1 site: aryl ketone plus water.
    for (const char* acid_file : {"acetic-acid.xyz", "acetic-acid-h-first.xyz"}) {
        Molecule product = LoadUnit("benzene-para.xyz");
        const Molecule acid = LoadUnit(acid_file);
        product.React(product.GetReactiveSites()[1], acid, acid.GetReactiveSites()[0]);
        SCOPED_TRACE(acid_file);
        ASSERT_EQ(product.GetNumAtoms(), 17);
        EXPECT_NEAR(TotalCharge(product), 0.0, 1e-12);
        // The carbonyl carbon keeps 0.75 plus the hydroxyl's -0.61 + 0.44; the ring carbon
        // takes its hydrogen's charge.
        EXPECT_EQ(product.GetAtomInfos()[15].type, "CG2O2");
        EXPECT_NEAR(product.GetAtomInfos()[15].charge, 0.58, 1e-12);
        EXPECT_NEAR(product.GetAtomInfos()[3].charge, 0.0, 1e-12);
        for (const Molecule::AtomInfo& info : product.GetAtomInfos())
            EXPECT_NE(info.type, "OG311");
        Bonds bonds = BondSet(product);
        EXPECT_NE(std::find(bonds.begin(), bonds.end(), std::make_tuple(3, 15, 1.0)), bonds.end());
    }
}

TEST(MoleculeSurgery, GrownProductReadsBackAsABuildingUnit)
{
    // Three nodes joined para to para, a ring closed between the outer two, then a benzene on
    // the first node and an acetic acid on that benzene.
    const Molecule node = LoadUnit("tetraphenylmethane-node.xyz");
    Molecule product = node;
    product.React(product.GetReactiveSites()[0], node, node.GetReactiveSites()[0]);
    product.React(product.GetReactiveSites()[5], node, node.GetReactiveSites()[1]);
    ASSERT_EQ(product.GetReactiveSites().size(), 8u);
    product.React(5, 0);  // side A is the later, higher-numbered atom
    const Molecule benzene = LoadUnit("benzene-para.xyz");
    product.React(product.GetReactiveSites()[0], benzene, benzene.GetReactiveSites()[0]);
    const Molecule acid = LoadUnit("acetic-acid-h-first.xyz");
    product.React(product.GetReactiveSites().back(), acid, acid.GetReactiveSites()[0]);

    const ostrel::Bonding::BondRows& rows = product.GetBonding().GetBonds();
    bool backward = false;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const ostrel::Bonding::Bond& bond : rows[i]) backward |= bond.first < static_cast<int>(i);
    ASSERT_TRUE(backward);
    EXPECT_NEAR(TotalCharge(product), 0.0, 1e-12);

    TempDir dir;
    product.Save(dir.path() + "/product");
    Molecule back;
    ASSERT_TRUE(back.LoadFromXYZ(dir.path() + "/product.xyz", true, "U0"));
    chem_testing::ExpectSameModel(product, back);
    EXPECT_EQ(ResidueLinks(product), "1 2\n2 3\n3 1\n1 4\n4 5\n");
}
