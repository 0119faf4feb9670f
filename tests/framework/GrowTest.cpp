// The growth as a user meets it: the built program on small jobs, its log and its files.
#include <cmath>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "chem/Molecule.h"
#include "support/JobRun.h"

using testing_support::ExampleFile;
using testing_support::ReadFile;
using testing_support::RunJob;
using testing_support::TempDir;

namespace {

// Copies the example units into dir.
void AddUnits(const TempDir& dir)
{
    dir.Write("node.xyz", ReadFile(ExampleFile("paf-diamond/tetraphenylmethane.xyz")));
    dir.Write("tri.xyz", ReadFile(ExampleFile("honeycomb/benzene-node.xyz")));
    dir.Write("linker.xyz", ReadFile(ExampleFile("honeycomb/biphenyl-linker.xyz")));
}

// A growth job; its relaxations minimise only, which keeps the logs short.
std::string Job(const std::string& units, const std::string& grow)
{
    return "unit\n" + units + "end\ngrow\ndir_fn out\n" + grow + "end\nmd\nnum_steps 0\nend\n";
}

}  // namespace

TEST(Grow, SingleUnitEndsAtStepTwoAndSavesOnlyTheProduct)
{
    TempDir dir;
    AddUnits(dir);
    testing_support::ProgramResult r = RunJob(dir, Job("node.xyz 1\n", ""));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find(" -- Polymer Growing --\nAll intermediates will be saved to \"out\".\n"
                         "Molecular dynamics frequency:                   10\n"
                         "Probe radius for accessible surface area (ASA): 1.8000\n"
                         "ASA calculation frequency:                      50\n"
                         "The distance to activate intramolecular bonds:  4.0000 Angstrom\n"
                         "Growing lasts until no reaction can occur.\n\n"
                         "Unit \"node.xyz\": U0\n\n"
                         "Reaction step: 1\nReaction initializes with U0.\n\n"
                         "Reaction step: 2\n    No sites can react with each other. Reaction terminates.\n\n"
                         "The geometry, topology, and force field parameters of the final product is saved to "
                         "\"out/product.*\".\n -- Relax the final product --\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" ------- Relaxation done -------\n\nProduct properties:\n     - Number of atoms:         45\n"
                         "     - Total mole mass (mN):    320.39680000 g/mol\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("     - Fractal dimension:       "), std::string::npos);
    EXPECT_NE(r.out.find("     - Density (Inner sampling):  "), std::string::npos);
    for (const char* file : {"product.xyz", "product.pdb", "product-resgraph.txt"})
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/out/" + file)) << file;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out/2.xyz"));
}

TEST(Grow, StepLimitsEndTheGrowthAfterTheirStep)
{
    const std::pair<int, int> cases[] = {{0, 2}, {1, 2}, {3, 3}};  // limit, last reported step
    for (const auto& c : cases) {
        TempDir dir;
        AddUnits(dir);
        testing_support::ProgramResult r =
            RunJob(dir, Job("node.xyz 10\n", "num_steps " + std::to_string(c.first) + "\n"));
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_NE(r.out.find("Maximum number of growing steps:                " + std::to_string(c.first) + "\n"),
                  std::string::npos);
        const std::string last = std::to_string(c.second);
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/out/" + last + "-resgraph.txt")) << c.first;
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out/" + std::to_string(c.second + 1) + ".xyz")) << c.first;
        std::regex ending("Reaction step: " + last + "\n(.|\n)*     - Density \\(Inner sampling\\):  [0-9.]+ g/cm\\^3\n"
                          "Maximum number of growing steps is reached. Reaction terminates.\n\n"
                          "The geometry, topology");
        EXPECT_TRUE(std::regex_search(r.out, ending)) << r.out;
    }
}

TEST(Grow, AStepLogsItsTrialsCountsAndProperties)
{
    TempDir dir;
    AddUnits(dir);
    testing_support::ProgramResult r = RunJob(dir, Job("node.xyz 5\n", "num_steps 2\n"));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string step = testing_support::Between(r.out, "Reaction step: 2", "Maximum number");
    std::regex expected(
        "Reaction step: 2\n"
        "(    Try to link U0 \\(site: [1-4]/4\\) on product \\(site: [1-4]/4\\) \\.\\.\\. High steric interactions\\. Fail\\.\n)*"
        "    Try to link U0 \\(site: [1-4]/4\\) on product \\(site: [1-4]/4\\) \\.\\.\\. OK\\. \n"
        "    Unit U0 is linked\\.\n"
        "    Current product:\n      U0: 2\n"
        "    0 intramolecular bonds are formed\\.\n"
        "    Properties before relax:\n"
        "     - Number of atoms:         88\n"
        "     - Total mole mass \\(mN\\):    [0-9]+\\.[0-9]{8} g/mol\n"
        "     - Bounding box:            [0-9]+\\.[0-9]{8} x [0-9]+\\.[0-9]{8} x [0-9]+\\.[0-9]{8} Angstrom\n"
        "     - Radius of gyration \\(RN\\): [0-9]+\\.[0-9]{8} Angstrom\n"
        "     - Fractal dimension:       -?[0-9]+\\.[0-9]{8} \\(R\\^2 = [0-9]\\.[0-9]{4}\\)\n"
        "     - Density \\(Inner sampling\\):  [0-9]+\\.[0-9]{8} g/cm\\^3\n");
    EXPECT_TRUE(std::regex_match(step, expected)) << step;
}

TEST(Grow, UnmatchedTypesAreReportedPerPair)
{
    TempDir dir;
    AddUnits(dir);
    // Node sites (type 1) never match each other.
    testing_support::ProgramResult r = RunJob(dir, Job("tri.xyz 3\n", ""));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string step = testing_support::Between(r.out, "Reaction step: 2", "The geometry");
    std::string line = "    Try to link U0 \\(site: [1-3]/3\\) on product \\(site: [1-3]/3\\) \\.\\.\\. Types do not match\\. Fail\\.\n";
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += line;
    EXPECT_TRUE(std::regex_match(step, std::regex("Reaction step: 2\n" + nine +
                                                  "    No sites can react with each other\\. Reaction terminates\\.\n\n")))
        << step;
}

TEST(Grow, OnlyAtomsThatStayCanClash)
{
    // The placed unit's C lands 0.05 Angstrom from the product's leaving H, which goes: no
    // clash. Its O lands on the product's O at 2.65 Angstrom, which stays: a clash.
    const std::string unit = "3\nunit\nC 5 5 5\nH 5 6.5 5\nO 5 3.8 5\n\n1 2 1.0 3 1.0\n\n1 0 2 0 1 0 2 0 -1\n\n"
                             "CG2R61 0.0\nHGR61 0.0\nOG2D1 0.0\n";
    const std::pair<std::string, std::string> cases[] = {
        {"2\nseed\nC 0 0 0\nH 1.4 0 0\n\n1 2 1.0\n\n1 0 2 0 1 0 2 0 1\n\nCG2R61 0.0\nHGR61 0.0\n",
         "OK. \n    Unit U1 is linked.\n"},
        {"3\nseed\nC 0 0 0\nH 1.4 0 0\nO 2.65 0 0\n\n1 2 1.0\n\n1 0 2 0 1 0 2 0 1\n\nCG2R61 0.0\nHGR61 0.0\nOG2D1 0.0\n",
         "High steric interactions. Fail.\n    No sites can react with each other."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write("seed.xyz", c.first);
        dir.Write("unit.xyz", unit);
        testing_support::ProgramResult r = RunJob(dir, Job("seed.xyz 1\nunit.xyz 1\n", "num_steps -1\n"));
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_NE(r.out.find("Reaction step: 2\n    Try to link U1 (site: 1/1) on product (site: 1/1) ... " + c.second),
                  std::string::npos)
            << r.out;
    }
}

TEST(Grow, SitesWithoutLeavingAtomsGiveNoPlacement)
{
    TempDir dir;
    // A C-H unit whose one site names no leaving atom: no trial can be placed.
    dir.Write("ch.xyz", "2\nCH\nC 0 0 0\nH 1.08 0 0\n\n1 2 1.0\n\n1 0 0 1 0 0 0\n\nCG2R61 -0.115\nHGR61 0.115\n");
    testing_support::ProgramResult r =
        RunJob(dir, "unit\nch.xyz 2\n\f\nend\ngrow\n\v\ndir_fn out\nend\nmd\nnum_steps 0\nend\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Reaction step: 2\n    Try to link U0 (site: 1/1) on product (site: 1/1) ... "
                         "The sites give no defined placement. Fail.\n"
                         "    No sites can react with each other. Reaction terminates.\n"),
              std::string::npos)
        << r.out;
}

TEST(Grow, ExistingOutputDirectoryIsRefused)
{
    TempDir dir;
    AddUnits(dir);
    mkdir((dir.path() + "/out").c_str(), 0755);
    testing_support::ProgramResult r = RunJob(dir, Job("node.xyz 2\n", ""));
    EXPECT_EQ(r.exit_code, 1);
    const std::string message =
        "Cannot create directory \"out\" to save intermediates. If this directory already exists, "
        "please delete it. (in src/framework/FrameworkBuilder at line N, void ostrel::FrameworkBuilder::Grow(";
    EXPECT_EQ(testing_support::ErrorMessage(r.out).substr(0, message.size()), message);
}

TEST(Grow, GrownProductsKeepChargeAndDistanceAndReadBack)
{
    TempDir dir;
    AddUnits(dir);
    testing_support::ProgramResult r = RunJob(dir, Job("tri.xyz 6\nlinker.xyz 6\n", "r_intra 3.0\n"));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    int steps = 0;
    for (int step = 2; std::filesystem::exists(dir.path() + "/out/" + std::to_string(step) + ".xyz"); ++step) ++steps;
    EXPECT_GE(steps, 4);
    std::vector<std::string> files{"product"};
    for (int step = 2; step < 2 + steps; ++step) files.push_back(std::to_string(step));
    for (const std::string& name : files) {
        ostrel::Molecule product;
        ASSERT_TRUE(product.LoadFromXYZ(dir.path() + "/out/" + name + ".xyz", false, "P")) << name;
        double charge = 0.0;
        for (const auto& info : product.GetAtomInfos()) charge += info.charge;
        EXPECT_NEAR(charge, 0.0, 1e-9) << name;
        // No two atoms closer than 0.7 Angstrom unless they are bonded.
        const std::vector<ostrel::Vec3D>& x = product.GetCoords();
        for (int i = 0; i < product.GetNumAtoms(); ++i)
            for (int j = i + 1; j < product.GetNumAtoms(); ++j) {
                const double dx = x[i].x - x[j].x, dy = x[i].y - x[j].y, dz = x[i].z - x[j].z;
                if (dx * dx + dy * dy + dz * dz >= 0.49) continue;
                bool bonded = false;
                for (const auto& bond : product.GetBonding().GetBonds()[i]) bonded = bonded || bond.first == j;
                for (const auto& bond : product.GetBonding().GetBonds()[j]) bonded = bonded || bond.first == i;
                EXPECT_TRUE(bonded) << name << ": atoms " << i + 1 << " and " << j + 1;
            }
    }
}

TEST(Grow, PairsThatCannotLinkAreSkipped)
{
    // Each job used to end midway; now the pair is passed over and the growth goes on.
    struct Case {
        const char* note;
        std::vector<std::pair<std::string, std::string> > units;  // file text, copies
        std::string expected;
    };
    // C-O-H: site 1 bonds C and loses O-H; site 2 bonds O and loses H. Ring closure of the two
    // would lose the atom it bonds.
    const std::string hydroxy = "3\nC-O-H\nC 0 0 0\nO 1.4 0 0\nH 2.3 0 0\n\n1 2 1.0\n2 3 1.0\n\n"
                                "1 0 2 3 0 1 0 2 3 0 1\n2 0 3 0 2 0 3 0 -1\n\nCG331 0.0\nOG311 -0.4\nHGP1 0.4\n";
    // Site 1 bonds two carbons, site 2 one other carbon.
    const std::string pair = "5\nC3H2\nC 0 0 0\nC 0 1.4 0\nH -1 0 0\nC 2 0 0\nH 3 0 0\n\n1 2 1.0 3 1.0\n4 5 1.0\n\n"
                             "1 2 0 3 0 1 2 0 3 0 1\n4 0 5 0 4 0 5 0 -1\n\n"
                             "CG2D1 -0.1\nCG2D1 0.0\nHGA4 0.1\nCG331 -0.1\nHGA3 0.1\n";
    const std::string ch = "2\nC-H\nC 5 5 5\nH 5 6.5 5\n\n1 2 1.0\n\n1 0 2 0 1 0 2 0 -1\n\nCG331 -0.1\nHGA3 0.1\n";
    const std::string two = "4\nC2H2\nC 0 0 0\nC 0 1.4 0\nH 1.4 0 0\nH 1.4 1.4 0\n\n1 2 1.0 3 1.0\n2 4 1.0\n\n"
                            "1 2 0 3 4 0 1 2 0 3 4 0 1\n\nCG2D1 -0.1\nCG2D1 -0.1\nHGA4 0.1\nHGA4 0.1\n";
    const Case cases[] = {
        {"leaving atom of one site links the other", {{hydroxy, "1"}},
         "    No unit is linked.\n    Current product:\n      U0: 1\n    0 intramolecular bonds are formed.\n"},
        {"link lists of unequal length close no ring", {{pair, "1"}},
         "    No unit is linked.\n    Current product:\n      U0: 1\n    0 intramolecular bonds are formed.\n"},
        {"link lists of unequal length give no placement", {{two, "1"}, {ch, "1"}},
         "    Try to link U1 (site: 1/1) on product (site: 1/1) ... The sites give no defined placement. Fail.\n"
         "    No unit is linked.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string units;
        for (std::size_t i = 0; i < c.units.size(); ++i) {
            const std::string name = "u" + std::to_string(i) + ".xyz";
            dir.Write(name, c.units[i].first);
            units += name + " " + c.units[i].second + "\n";
        }
        testing_support::ProgramResult r = RunJob(dir, Job(units, "num_steps 2\n"));
        EXPECT_EQ(r.exit_code, 0) << c.note << "\n" << r.out;
        EXPECT_NE(r.out.find("Reaction step: 2\n" + c.expected), std::string::npos) << c.note << "\n" << r.out;
    }
}

namespace {

// A small random building unit: random elements (some unknown) crowded in a few Angstrom, random
// bonds, and one to four sites whose lists may share atoms with each other.
std::string RandomUnit(std::mt19937& random)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int n = pick(2, 7);
    const char* const elements[] = {"C", "H", "O", "N", "X", "Zz", "C", "H"};
    std::ostringstream text;
    text << n << "\nrandom unit\n";
    std::vector<std::string> symbols;
    for (int i = 0; i < n; ++i) {
        symbols.push_back(elements[pick(0, 7)]);
        text << symbols.back();
        for (int k = 0; k < 3; ++k) text << ' ' << (pick(0, 9) == 0 ? 0.0 : pick(-40, 40) * 0.1);
        text << '\n';
    }
    text << '\n';
    for (int i = 1; i <= n; ++i) {
        text << i;
        for (int j = i + 1; j <= n; ++j)
            if (pick(0, 9) < 4) text << ' ' << j << " 1.0";
        text << '\n';
    }
    text << '\n';
    auto list = [&]() {
        std::vector<int> atoms(pick(0, 3) == 0 ? 0 : pick(1, 3));
        for (int& a : atoms) a = pick(1, n);
        return atoms;
    };
    for (int s = pick(1, 4); s > 0; --s) {
        std::vector<int> link_a = list(), leave_a = list(), link_b = list(), leave_b = list();
        if (pick(0, 1) == 0) {
            link_b = link_a;
            leave_b = leave_a;
        }
        for (const std::vector<int>* atoms : {&link_a, &leave_a, &link_b, &leave_b}) {
            for (int a : *atoms) text << a << ' ';
            text << "0 ";
        }
        text << pick(-1, 1) << '\n';
    }
    text << '\n';
    for (const std::string& symbol : symbols) text << 'T' << symbol << ' ' << pick(-5, 5) * 0.1 << '\n';
    return text.str();
}

}  // namespace

TEST(Grow, NoAcceptedUnitEndsARunAfterItsFirstStep)
{
    // Random units either are refused by the reader or grow to the end, where the topology
    // writer may refuse a product that its files cannot carry.
    std::mt19937 random(14);
    int grown = 0;
    for (int job = 0; job < 40; ++job) {
        TempDir dir;
        std::string units;
        const int kinds = std::uniform_int_distribution<int>(1, 2)(random);
        for (int k = 0; k < kinds; ++k) {
            dir.Write("u" + std::to_string(k) + ".xyz", RandomUnit(random));
            units += "u" + std::to_string(k) + ".xyz " + std::to_string(std::uniform_int_distribution<int>(1, 4)(random)) + "\n";
        }
        const char* const r_intra[] = {"-1", "0.5", "3", "8", "50"};
        const std::string grow = "md_freq 1000\nnum_steps " + std::to_string(std::uniform_int_distribution<int>(-1, 5)(random)) +
                                 "\nr_intra " + r_intra[std::uniform_int_distribution<int>(0, 4)(random)] + "\n";
        testing_support::ProgramResult r = RunJob(dir, Job(units, grow));
        const std::string message = testing_support::ErrorMessage(r.out);
        const bool unit_refused = message.find("ostrel::Molecule::LoadFromXYZ(") != std::string::npos &&
                                  r.out.find("Reaction step: 1") == std::string::npos;
        const bool product_refused = message.find("ostrel::Topology::") != std::string::npos &&
                                     r.out.find(" -- Relax the final product --\nGenerate topology ... ") != std::string::npos;
        if (r.exit_code == 0 || product_refused) ++grown;
        EXPECT_TRUE(r.exit_code == 0 || (r.exit_code == 1 && (unit_refused || product_refused)))
            << "job " << job << ": " << message << "\n" << ReadFile(dir.path() + "/u0.xyz");
    }
    EXPECT_GT(grown, 10);
}

TEST(Grow, CoordinatesWhoseSpreadOverflowsADoubleEndTheRun)
{
    // Two hydrogens of acetic acid at x = 1e308 and -1e308: finite numbers whose distance is
    // not. The grids of the clash test and of ring closure and the neighbour lists of the
    // relaxation refuse them instead of sizing cells without end.
    std::string far = ReadFile(testing_support::TestDataFile("units/acetic-acid.xyz"));
    far = std::regex_replace(far, std::regex("H +-1.883333 +1.027662"), "H 1e308 1.027662");
    far = std::regex_replace(far, std::regex("H +-1.883333 +-0.513831 +0.889981"),
                             "H -1e308 -0.513831 0.889981");
    const std::string site = "5 0 7 8 0 5 0 7 8 0 1";
    // No sites: nothing is placed, the product goes straight to its relaxation.
    const std::string no_sites = std::regex_replace(far, std::regex(site + "\n"), "");
    // Two sites of type 1 linked at the far atoms: they never react, and ring closure of a
    // limited step looks at them.
    const std::string far_sites =
        std::regex_replace(far, std::regex(site), "2 0 4 0 2 0 4 0 1\n3 0 6 0 3 0 6 0 1");
    // The site of type 0: two copies may react, and the placed copy is tested for clashes.
    const std::string reacting = std::regex_replace(far, std::regex(site), "5 0 7 8 0 5 0 7 8 0 0");
    ASSERT_NE(far, no_sites);
    ASSERT_NE(far, far_sites);
    ASSERT_NE(far, reacting);
    struct Case {
        std::string unit, grow, charmm, message;
    };
    const std::string lists = "Cannot build neighbour lists: the distance of points \"2\" and "
                              "\"3\" overflows a double. (in src/charmm/PointCloud at line N";
    const Case cases[] = {
        {reacting, "", "",
         "Cannot test the product for clashes: the distance of atoms \"2\" and \"3\" overflows "
         "a double. (in src/framework/FrameworkBuilder at line N"},
        {far_sites, "num_steps 2\n", "",
         "Cannot search for intramolecular bonds: the distance of sites \"1\" and \"2\" overflows "
         "a double. (in src/framework/FrameworkBuilder at line N"},
        {no_sites, "", "", lists},
        {no_sites, "", "charmm\nrcutoff 12\nrswitch 13\nend\n", lists},  // no lists, same check
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("far.xyz", c.unit);
        testing_support::ProgramResult r = RunJob(dir, Job("far.xyz 2\n", c.grow) + c.charmm,
                                                  testing_support::HangLimit);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_EQ(testing_support::ErrorMessage(r.out).find(c.message), 0u) << r.out;
    }
}

TEST(Grow, SiteTypesMatchOnlyWhenTheirSumIsZero)
{
    // Acetic acid with the sites' types replaced. Two types of -2147483648 sum to 0 in 32 bits,
    // but not in truth: their sites neither link a unit nor close a ring.
    const std::string acid = ReadFile(testing_support::TestDataFile("units/acetic-acid.xyz"));
    const std::string site = "5 0 7 8 0 5 0 7 8 0 1";
    auto with_type = [&](const std::string& type) {
        return std::regex_replace(acid, std::regex(site), "5 0 7 8 0 5 0 7 8 0 " + type);
    };
    // Two sites 2.5 Angstrom apart, H2 bonding to H3 while H4 and O6 leave.
    auto with_ring_types = [&](const std::string& a, const std::string& b) {
        return std::regex_replace(acid, std::regex(site), "2 0 4 0 2 0 4 0 " + a + "\n3 0 6 0 3 0 6 0 " + b);
    };
    const std::string unmatched = "Types do not match. Fail.\n";
    struct Case {
        std::string seed, unit, grow, expected;
    };
    const Case cases[] = {
        {with_type("-2147483648"), with_type("-2147483648"), "", "... " + unmatched},
        {with_type("1"), with_type("-1"), "", "... OK. \n"},
        {with_type("2147483647"), with_type("-2147483647"), "", "... OK. \n"},
        {with_ring_types("-2147483648", "-2147483648"), "", "num_steps 2\n",
         "    0 intramolecular bonds are formed.\n"},
        {with_ring_types("1", "-1"), "", "num_steps 2\n",
         "    Form an intramolecular bond between site 1 and 2.\n    1 intramolecular bonds are formed.\n"},
        {with_ring_types("2147483647", "-2147483647"), "", "num_steps 2\n",
         "    Form an intramolecular bond between site 1 and 2.\n    1 intramolecular bonds are formed.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("seed.xyz", c.seed);
        std::string units = "seed.xyz 1\n";
        if (!c.unit.empty()) {
            dir.Write("unit.xyz", c.unit);
            units += "unit.xyz 1\n";
        }
        testing_support::ProgramResult r =
            RunJob(dir, Job(units, c.grow), testing_support::HangLimit);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        const std::string step = testing_support::Between(r.out, "Reaction step: 2", "    Properties");
        EXPECT_NE(step.find(c.expected), std::string::npos) << c.seed << "\n" << step;
    }
}
