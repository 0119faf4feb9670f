// The relaxation of the product as a user meets it: the built program on small growth jobs,
// the relaxation's log, its files, and what the dynamics conserve.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/JobRun.h"

using testing_support::ExampleFile;
using testing_support::ReadFile;
using testing_support::RunJob;
using testing_support::TempDir;

namespace {

// Three tetraphenylmethane nodes grown in two steps; md_freq 2 relaxes step 2 and the product.
std::string Job(const std::string& md)
{
    return "unit\nnode.xyz 3\nend\ngrow\ndir_fn out\nnum_steps 3\nmd_freq 2\nend\nmd\n" + md + "end\n";
}

testing_support::ProgramResult RunGrowth(const TempDir& dir, const std::string& md)
{
    dir.Write("node.xyz", ReadFile(ExampleFile("paf-diamond/tetraphenylmethane.xyz")));
    return RunJob(dir, Job(md));
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The atom lines of an XYZ file (or of the frame starting at line `first`).
std::vector<std::string> AtomLines(const std::vector<std::string>& lines, std::size_t first = 0)
{
    const std::size_t n = std::stoul(lines[first]);
    return std::vector<std::string>(lines.begin() + first + 2, lines.begin() + first + 2 + n);
}

// Coordinates of the atom lines (element symbol, then x, y, z).
std::vector<double> Coordinates(const std::vector<std::string>& atoms)
{
    std::vector<double> x;
    for (const std::string& line : atoms) {
        std::istringstream words(line);
        std::string symbol;
        double a, b, c;
        words >> symbol >> a >> b >> c;
        x.insert(x.end(), {a, b, c});
    }
    return x;
}

// The rows of an MD log: the numbers of each data line.
std::vector<std::vector<double> > LogRows(const std::string& path)
{
    std::vector<std::vector<double> > rows;
    for (const std::string& line : Lines(ReadFile(path))) {
        std::istringstream words(line);
        std::vector<double> row;
        for (std::string w; words >> w;) row.push_back(std::strtod(w.c_str(), nullptr));
        if (!line.empty() && line.find('#') == std::string::npos && line.find("ps") == std::string::npos)
            rows.push_back(row);
    }
    return rows;
}

// No file in folder holds a number that is not finite (printf writes them as nan and inf).
void ExpectOnlyFiniteNumbers(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string text = ReadFile(entry.path().string());
        EXPECT_EQ(text.find("nan"), std::string::npos) << entry.path();
        EXPECT_EQ(text.find("inf"), std::string::npos) << entry.path();
    }
}

}  // namespace

TEST(Relax, EveryStageIsLoggedAndSaved)
{
    TempDir dir;
    const testing_support::ProgramResult r = RunGrowth(dir, "num_steps 20\noutput_freq 10\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string out = dir.path() + "/out/";
    for (const std::string base : {"2-relax", "product-relax"}) {
        for (const char* file : {".psf", "-naive.prm", "-opt.xyz", "-opt.pdb", "-opt-resgraph.txt", "-md-log.txt",
                                 "-md-traj.xyz", "-md.xyz", "-md.pdb", "-md-resgraph.txt", "-post-opt.xyz",
                                 "-post-opt.pdb", "-post-opt-resgraph.txt"})
            EXPECT_TRUE(std::filesystem::exists(out + base + file)) << base + file;
        EXPECT_FALSE(std::filesystem::exists(out + base + "-md-vel.xyz"));
        EXPECT_FALSE(std::filesystem::exists(out + base + "-md-grad.xyz"));
    }
    EXPECT_FALSE(std::filesystem::exists(out + "3-relax.psf"));

    // The step's relaxation block, stage by stage; the dynamics lines also go to the MD log.
    const std::string block = testing_support::Between(r.out, " -- Relax the current product --", "Reaction step: 3");
    const std::string table = "( Step               Energy                 Grad\n( +[0-9]+ +-?[0-9.]+ +[0-9.]+\n)+)?"
                              "Final state: [A-Za-z ]+\n";
    const std::string md_log = ReadFile(out + "2-relax-md-log.txt");
    const std::regex expected(" -- Relax the current product --\nGenerate topology \\.\\.\\. done\\.\n"
                              "Build CHARMM potential \\.\\.\\. done\\.\nOptimize the geometry:\n" + table +
                              "Geometry optimization done\\.\nPerform NVT molecular dynamics:\n"
                              "([^\n]*\n){5}NVT molecular dynamics done\\.\nOptimize the geometry:\n" + table +
                              "Geometry optimization done\\.\n    Properties after relax:\n(     - [^\n]*\n){6}"
                              " ------- Relaxation done -------\n\n");
    EXPECT_TRUE(std::regex_match(block, expected)) << block;
    EXPECT_NE(block.find("\n" + md_log + "NVT molecular dynamics done.\n"), std::string::npos) << md_log;
    const std::vector<std::string> log_lines = Lines(md_log);
    ASSERT_EQ(log_lines.size(), 5u);
    EXPECT_EQ(log_lines[0],
              "         #            Time                Total              Kinetic            Potential"
              "                 Temp               ConstQ                 Bond                Angle"
              "             Dihedral             Improper            Coulombic         LennardJones  Cost");
    EXPECT_EQ(log_lines[1].substr(0, 47), "                        ps             kcal/mol");
    EXPECT_EQ(log_lines[3].substr(0, 26), "        10         0.00500");

    // Three frames of N + 2 lines; the dynamics' last frame is the saved "-md" structure.
    const std::vector<std::string> traj = Lines(ReadFile(out + "2-relax-md-traj.xyz"));
    const std::vector<std::string> opt = Lines(ReadFile(out + "2-relax-opt.xyz"));
    const std::size_t n = std::stoul(opt[0]);
    ASSERT_EQ(traj.size(), 3 * (n + 2));
    EXPECT_EQ(traj[1].rfind("i = 0, t = 0.00000000 ps, E = ", 0), 0u);
    EXPECT_EQ(traj[n + 3].rfind("i = 10, t = 0.00500000 ps, E = ", 0), 0u);
    EXPECT_EQ(traj[2 * n + 5].rfind("i = 20, t = 0.01000000 ps, E = ", 0), 0u);
    EXPECT_EQ(traj[2], AtomLines(opt)[0].substr(0, 5) + traj[2].substr(5));
    const std::vector<double> last = Coordinates(AtomLines(traj, 2 * n + 4));
    const std::vector<double> md = Coordinates(AtomLines(Lines(ReadFile(out + "2-relax-md.xyz"))));
    ASSERT_EQ(last.size(), md.size());
    for (std::size_t k = 0; k < md.size(); ++k) EXPECT_NEAR(last[k], md[k], 1e-7);

    // Relaxation moves atoms and nothing else: the same atoms, bonds and sites.
    const std::vector<std::string> before = Lines(ReadFile(out + "product.xyz"));
    const std::vector<std::string> after = Lines(ReadFile(out + "product-relax-post-opt.xyz"));
    const std::size_t atoms = std::stoul(before[0]);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(std::vector<std::string>(before.begin() + atoms + 2, before.end()),
              std::vector<std::string>(after.begin() + atoms + 2, after.end()));
    EXPECT_NE(Coordinates(AtomLines(before)), Coordinates(AtomLines(after)));
}

TEST(Relax, WithoutDynamicsTheFirstMinimisationIsTheResult)
{
    TempDir dir;
    const testing_support::ProgramResult r = RunGrowth(dir, "num_steps 0\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string out = dir.path() + "/out/";
    EXPECT_TRUE(std::filesystem::exists(out + "product-relax-opt.xyz"));
    for (const char* file : {"-md-log.txt", "-md-traj.xyz", "-md.xyz", "-post-opt.xyz"})
        EXPECT_FALSE(std::filesystem::exists(out + "product-relax" + file)) << file;
    const std::string block = testing_support::Between(r.out, " -- Relax the final product --", " ------- Relaxation done");
    EXPECT_EQ(block.find("Perform NVT"), std::string::npos);
    EXPECT_NE(block.find("Geometry optimization done.\n    Properties after relax:\n"), std::string::npos) << block;
    // The product continues from the relaxed coordinates: step 3 starts from those of step 2.
    EXPECT_NE(ReadFile(out + "2.xyz"), ReadFile(out + "2-relax-opt.xyz"));
}

TEST(Relax, ThermostatHoldsARealProductAtItsTemperature)
{
    // 1,000 steps of 0.5 fs from the minimised product: the extended energy (ConstQ) stays
    // within a small fraction of the kinetic energy, and the second half averages 300 K.
    TempDir dir;
    const testing_support::ProgramResult r = RunGrowth(dir, "num_steps 1000\noutput_freq 10\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::vector<std::vector<double> > rows = LogRows(dir.path() + "/out/product-relax-md-log.txt");
    ASSERT_EQ(rows.size(), 101u);
    const double kinetic0 = rows[0][3];
    double drift = 0.0, temperature = 0.0;
    for (const std::vector<double>& row : rows) {
        drift = std::max(drift, std::abs(row[6] - rows[0][6]));
        if (row[0] > 500) temperature += row[5] / 50.0;
    }
    EXPECT_EQ(rows[0][6], rows[0][2]);  // a fresh chain has no energy
    EXPECT_EQ(rows[0][5], 300.0);
    EXPECT_LT(drift, 0.02 * kinetic0);
    EXPECT_NEAR(temperature, 300.0, 30.0);
}

TEST(Relax, DivergedDynamicsKeepTheCoordinatesFromBefore)
{
    // Steps of 50 fs blow the product apart within a few steps.
    TempDir dir;
    const testing_support::ProgramResult r = RunGrowth(dir, "num_steps 100\ndt 0.05\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string out = dir.path() + "/out/product-relax";
    std::smatch diverged;
    ASSERT_TRUE(std::regex_search(r.out, diverged,
                                  std::regex("The molecular dynamics diverged at step ([0-9]+): its energies are "
                                             "not finite numbers. The coordinates from before it are kept.\n"
                                             "NVT molecular dynamics done.\n")))
        << r.out;
    // The diverged step writes no line: the log ends with the output before it.
    const std::vector<std::vector<double> > rows = LogRows(out + "-md-log.txt");
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.back()[0], std::stod(diverged[1]));
    EXPECT_LT(rows.size(), 10u);
    EXPECT_EQ(AtomLines(Lines(ReadFile(out + "-md.xyz"))), AtomLines(Lines(ReadFile(out + "-opt.xyz"))));
    for (double x : Coordinates(AtomLines(Lines(ReadFile(out + "-post-opt.xyz"))))) ASSERT_TRUE(std::isfinite(x));
    EXPECT_NE(r.out.find("===== (^ _ ^) ====="), std::string::npos);
    ExpectOnlyFiniteNumbers(dir.path() + "/out");
}

TEST(Relax, DynamicsAtZeroKelvin)
{
    // Temperatures too low for the thermostat's masses are taken as 0 K.
    for (const char* temp : {"0", "1e-300", "5e-7"}) {
        TempDir dir;
        const testing_support::ProgramResult r =
            RunGrowth(dir, "num_steps 50\ntemp " + std::string(temp) + "\noutput_freq 25\n");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        ExpectOnlyFiniteNumbers(dir.path() + "/out");
        const std::vector<std::vector<double> > rows = LogRows(dir.path() + "/out/product-relax-md-log.txt");
        ASSERT_EQ(rows.size(), 3u) << temp;
        EXPECT_EQ(rows[0][3], 0.0) << temp;  // no kinetic energy at the start
        EXPECT_EQ(rows[0][5], 0.0) << temp;
        for (const std::vector<double>& row : rows) EXPECT_NEAR(row[6], rows[0][6], 0.05) << temp;
    }
}

TEST(Relax, ADummyAtomGetsAGuessedBondAndStaysInPlaceDuringDynamics)
{
    // Three benzenes, each with a dummy atom X (no covalent radius, no mass) in place of a
    // hydrogen: the bond to it is guessed at the carbon's radius alone, and the dynamics do not
    // move it while its neighbours move.
    TempDir dir;
    dir.Write("dummy.xyz", ReadFile(testing_support::TestDataFile("units/benzene-dummy.xyz")));
    const testing_support::ProgramResult r =
        RunJob(dir, "unit\ndummy.xyz 3\nend\ngrow\ndir_fn out\nnum_steps 3\nend\nopt\nnum_steps 50\nend\n"
                    "md\nnum_steps 20\noutput_freq 10\nend\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("diverged"), std::string::npos) << r.out;
    const std::string out = dir.path() + "/out/product-relax";
    const std::string params = ReadFile(out + "-naive.prm");
    EXPECT_NE(params.find(" CG2R61     DUM    300.00000000      0.75000000 ! Guess\n"), std::string::npos)
        << params;
    EXPECT_NE(params.find("    DUM 0.0     -0.04780115      2.13267841\n"), std::string::npos) << params;
    const std::vector<std::vector<double> > rows = LogRows(out + "-md-log.txt");
    ASSERT_EQ(rows.size(), 3u);
    for (const std::vector<double>& row : rows)
        for (double x : row) EXPECT_TRUE(std::isfinite(x));
    EXPECT_GT(rows[2][3], 0.0);  // the other atoms move

    const std::vector<std::string> before = AtomLines(Lines(ReadFile(out + "-opt.xyz")));
    const std::vector<std::string> after = AtomLines(Lines(ReadFile(out + "-md.xyz")));
    ASSERT_EQ(before.size(), 32u);
    ASSERT_EQ(after.size(), before.size());
    int dummies = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const bool dummy = before[i].find("X ") != std::string::npos;
        dummies += dummy ? 1 : 0;
        if (dummy) EXPECT_EQ(after[i], before[i]);
        else EXPECT_NE(after[i], before[i]);
    }
    EXPECT_EQ(dummies, 3);
}
