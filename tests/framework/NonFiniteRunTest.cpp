// Runs whose numbers leave the finite doubles, as a user meets them: the built program on a
// small unit ends with a message and exit code 1, and no file or log line holds inf or nan.
#include <filesystem>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "support/JobRun.h"

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Acetic acid with its lines replaced: each pair is a pattern and its replacement.
std::string AceticAcid(const std::vector<std::pair<std::string, std::string> >& edits)
{
    std::string unit = ReadFile(testing_support::TestDataFile("units/acetic-acid.xyz"));
    for (const auto& edit : edits) {
        const std::string before = unit;
        unit = std::regex_replace(unit, std::regex(edit.first), edit.second);
        EXPECT_NE(unit, before) << edit.first;
    }
    return unit;
}

// Whether text holds a number printed as not finite (inf, -inf, nan, -nan in any case).
bool HoldsNonFinite(const std::string& text)
{
    return std::regex_search(text, std::regex("(^|[^A-Za-z])(inf|nan)([^A-Za-z]|$)", std::regex::icase));
}

}  // namespace

TEST(NonFiniteRun, EndsWithAMessageAndLeavesOnlyWholeFiniteFiles)
{
    const std::string h2 = "H +-1.883333 +1.027662 +0.000000";
    const std::string h8 = "H +1.615139 +-0.942272 +0.000000";
    const std::set<std::string> product = {"product.xyz", "product.pdb", "product-resgraph.txt",
                                           "product-relax.psf", "product-relax-naive.prm"};
    std::set<std::string> minimised = product;
    minimised.insert({"product-relax-opt.xyz", "product-relax-opt.pdb", "product-relax-opt-resgraph.txt"});
    const std::string relax = "Cannot relax the structure: its energy is not a finite number";
    const std::string driver = " (in src/chem/Driver at line N, ";
    struct Case {
        const char* note;
        std::string unit, job, message;
        std::set<std::string> files;  // what the output directory holds at the end
    };
    const std::string one = "unit\nu.xyz 1\nend\ngrow\ndir_fn out\nend\nopt\nnum_steps 20\nend\nmd\nnum_steps 0\nend\n";
    const std::string two = "unit\nu.xyz 2\nend\ngrow\ndir_fn out\nnum_steps 2\nend\nmd\nnum_steps 0\nend\n";
    const Case cases[] = {
        {"all atoms at one point",
         std::regex_replace(AceticAcid({}), std::regex("([CHO]) +[-0-9.]+ +[-0-9.]+ +[-0-9.]+\n"), "$1 0 0 0\n"),
         one, relax + ", because atoms \"1\" and \"8\" sit at one position." + driver, product},
        {"two atoms without bond at one point", AceticAcid({{h8, "H -1.883333 1.027662 0"}}), one,
         relax + ", because atoms \"2\" and \"8\" sit at one position." + driver, product},
        {"a charge whose Coulomb energy overflows", AceticAcid({{"HGP1 +0.440", "HGP1 1e300"}}), one,
         relax + ", because the charge of atom \"8\" is so large that the electrostatic energy overflows a double." +
             driver,
         product},
        {"a pair whose Coulomb energy overflows beside a larger charge without partner",
         // H2 and H8 are 1-5 apart; C5 has only excluded pairs, so its charge alone stays finite
         AceticAcid({{"HGA3      0.090\nHGA3", "HGA3 1e200\nHGA3"}, {"CG2O2     0.750", "CG2O2 1e300"},
                     {"HGP1      0.440", "HGP1 1e200"}}),
         one,
         relax + ", because the charges of atoms \"2\" and \"8\" are so large that their electrostatic "
                 "energy overflows a double." +
             driver,
         product},
        {"a cutoff whose square overflows", AceticAcid({}), one + "charmm\nrcutoff 1e200\nend\n",
         relax + ", because the cutoff radius \"1e+200\" and the switch radius \"10\" are too large or too "
                 "small for the switch and shift functions in doubles." + driver,
         product},
        {"cutoff and switch radii whose squares underflow",  // (rows long enough to be padded)
         ReadFile(std::string(VELLOQUIN_SOURCE_DIR) + "/examples/paf-diamond/tetraphenylmethane.xyz"),
         one + "charmm\nrswitch 1e-160\nrcutoff 1e-160\nend\n",
         relax + ", because the cutoff radius \"1e-160\" and the switch radius \"1e-160\" are too large or "
                 "too small for the switch and shift functions in doubles." + driver,
         product},
        {"a bond whose energy overflows", AceticAcid({{h2, "H 1e154 1.027662 0"}}), one,
         relax + ", because bonded atoms \"1\" and \"2\" lie so far apart that their energy overflows a double." +
             driver,
         product},
        {"a gradient that overflows",  // H2 and O6 (a 1-4 pair) 1e-25 Angstrom apart
         AceticAcid({{h2, "H 0 0 0"}, {"O +0.605000 +1.047891 +0.000000", "O 1e-25 0 0"}}), one,
         "Cannot relax the structure: its energy gradient is not a finite number." + driver, product},
        {"dynamics whose starting velocities overflow", AceticAcid({}),
         std::regex_replace(one, std::regex("num_steps 0\n"), "num_steps 10\ntemp 1e308\n"),
         "The molecular dynamics cannot start at 1e+308 K: its energies at step 0 are not finite numbers. "
         "(in src/framework/FrameworkBuilder at line N, void ostrel::FrameworkBuilder::Relax(",
         minimised},
        {"a report of coordinates whose squares overflow",  // two sites of type 1 never react
         AceticAcid({{h2, "H 1e200 1.027662 0"}, {"5 0 7 8 0 5 0 7 8 0 1", "2 0 4 0 2 0 4 0 1\n3 0 6 0 3 0 6 0 1"}}),
         two,
         "Cannot report the properties of the product: its bounding box is not a finite number. "
         "(in src/framework/FrameworkBuilder at line N, void ostrel::FrameworkBuilder::CalcProperties(",
         {"2.xyz", "2.pdb", "2-resgraph.txt"}},
        {"charges whose spreading overflows",  // O7 leaves and hands its charge to C5
         AceticAcid({{"CG2O2 +0.750", "CG2O2 1e308"}, {"OG311 +-0.610", "OG311 1e308"}, {"5 0 7 8 0 5 0 7 8 0 1", "5 0 7 8 0 5 0 7 8 0 0"}}), two,
         "Cannot save the molecule to an XYZ file \"out/2.xyz\": the charge of atom \"5\" is not a finite number. "
         "(in src/chem/Molecule at line N, void ostrel::Molecule::SaveAsXYZ(",
         {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("u.xyz", c.unit);
        const testing_support::ProgramResult r =
            testing_support::RunJob(dir, c.job, testing_support::HangLimit);
        EXPECT_EQ(r.exit_code, 1) << c.note << "\n" << r.out;
        EXPECT_EQ(testing_support::ErrorMessage(r.out).find(c.message), 0u) << c.note << "\n" << r.out;
        EXPECT_FALSE(HoldsNonFinite(r.out)) << c.note;
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/out")) {
            const std::string name = entry.path().filename().string();
            files.insert(name);
            const std::string text = ReadFile(entry.path().string());
            EXPECT_FALSE(HoldsNonFinite(text)) << c.note << ": " << name;
            EXPECT_TRUE(text.empty() || text.back() == '\n') << c.note << ": " << name;
        }
        EXPECT_EQ(files, c.files) << c.note;
    }
}
