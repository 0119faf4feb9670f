#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "charmm/CHARMMParameterFiles.h"
#include "charmm/StoreDump.h"
#include "support/RunProgram.h"
#include "sys/Parser.h"
#include "sys/RunStatus.h"

using ostrel::CHARMMParameterFiles;
using testing_support::DumpTables;
using testing_support::RunInChild;
using testing_support::TempDir;

namespace {

std::string TablesOf(const std::vector<std::string>& texts)
{
    CHARMMParameterFiles store;
    for (const std::string& text : texts) store.Parse(text);
    return DumpTables(store);
}

// The fatal report of a child run: the message, then the location of the named operation.
void ExpectFatal(const testing_support::ProgramResult& r, const std::string& message,
                 const std::string& operation)
{
    EXPECT_EQ(r.exit_code, 1) << r.out;
    std::string::size_type at = r.out.find("Error occurs: " + message + " (in " +
                                           "src/charmm/CHARMMParameterFiles at line ");
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CHARMMParameterFiles::" + operation + "(", at), std::string::npos)
        << r.out;
}

}  // namespace

TEST(CHARMMParameterFiles, GrammarOfParameterText)
{
    struct Case {
        std::vector<std::string> texts;
        const char* tables;
    };
    const Case cases[] = {
        {{""}, ""},
        {{"* title\nCT CT 100 1.5\nMASS -1 CT 12.011\n"}, ""},
        {{"bonds\nct CT 100 1.5\nCT CT 200 1.4"}, "bond CT CT 200 1.4\nbond ct CT 100 1.5\n"},
        {{"BONDS extra words\r\nA B 1 2\r\n\v\f\n  ! note\nA C 1 2 3\nA D 3 4 ! five 5\n"},
         "bond A B 1 2\nbond A D 3 4\n"},
        {{"BONDS\nA B 1 2\nB A 3 4\nA B 5 6\n"}, "bond A B 5 6\nbond B A 3 4\n"},
        {{"BOND\nA B 1 2\n"}, ""},
        {{"ANGLES\nA B C 40 109.5 5.4 1.8\nA B D 40 109.5 5.4\nA B C 30 120\n"},
         "angle A B C 30 120 0 0\n"},
        {{"DIHEDRALS\nA B C D 0.2 3 0\nA B C D 1.5 1 180\nD C B A 0.1 2 180\n"
          "DIHEDRAL\nA B C D 0.3 3 0\n"},
         "dihedral A B C D 0.2 3 0\ndihedral A B C D 1.5 1 180\ndihedral A B C D 0.3 3 0\n"
         "dihedral D C B A 0.1 2 180\n"},
        {{"DIHEDRALS\nIMPROPERS\nA B C D 96 0 0\n"}, "dihedral A B C D 96 0 0\n"},
        {{"IMPROPER\nA B C D 96 n 5\nA B C E 96 0\n"}, "improper A B C D 96 5\n"},
        {{"NONBONDED nbxmod 5 atom cdiel -\ncutnb 14.0 ctofnb 12.0 ctonnb 10.0 eps 1.0 e14fac 1.0 "
          "wmin 1.5\nA 0.0 -0.1 2.0\nB 0.0 -0.2 2.1 0.0 -0.01 1.9\n"
          "C 0.0 -0.1 2 0.0\nD 0.0 -0.1 2 0.0 -0.1\n"},
         "lj A -0.1 2 -0.1 2\nlj B -0.2 2.1 -0.01 1.9\n"},
        {{"NONBONDED\nA 0.0 -0.1 2.0\nHBOND CUTHB 0.5\nA 0.0 -0.3 2.2\nHBOND x -0.4 1\n"},
         "lj A -0.3 2.2 -0.3 2.2\nlj HBOND -0.4 1 -0.4 1\n"},
        {{"BONDS\nA B 1 2\nCMAP\nC D 1 2\nA B C 1 2\nANGLES\nA B C 1 2\n"},
         "bond A B 1 2\nangle A B C 1 2 0 0\n"},
        {{"BONDS\nA B 1 2\nEnd\nC D 1 2\n"}, "bond A B 1 2\n"},
        {{"BONDS\n", "A B 1 2\n"}, ""},
        {{"BONDS\nA B 1 2\n", "BONDS\nA B 3 4\n", "DIHEDRALS\nA B C D 1 2 3\n",
          "DIHEDRALS\nA B C D 1 2 3\n"},
         "bond A B 3 4\ndihedral A B C D 1 2 3\ndihedral A B C D 1 2 3\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(TablesOf(c.texts), c.tables) << c.texts[0];
}

TEST(CHARMMParameterFiles, NumbersThatDoNotParseEndTheRun)
{
    struct Case {
        const char* text;
        const char* operation;
        const char* message;  // %s: the file name
    };
    const Case cases[] = {
        {"BONDS\nA B gamma 1.5\n", "AddBondParams",
         "The bond parameters in \"%s\" should be real numbers but not \"gamma\" and \"1.5\"."},
        {"ANGLES\nA B C 40 1x\n", "AddAngleParams",
         "The angle parameters in \"%s\" should be real numbers but not \"40\" and \"1x\"."},
        {"ANGLES\nA B C a 109 5.4 1.8\n", "AddAngleParams",
         "The angle and Urey-Bradley parameters in \"%s\" should be real numbers but not \"a\", "
         "\"109\", \"5.4\", and \"1.8\"."},
        {"ANGLES\nA B C 40 109 5.4 s\n", "AddAngleParams",
         "The angle and Urey-Bradley parameters in \"%s\" should be real numbers but not \"40\", "
         "\"109\", \"5.4\", and \"s\"."},
        {"DIHEDRALS\nA B C D 0.2 2.0 180\n", "AddDihedralParams",
         "The dihedral parameters in \"%s\" should be real numbers but not \"0.2\", \"2.0\" and "
         "\"180\"."},
        {"IMPROPER\nA B C D 96 any z\n", "AddImproperParams",
         "The improper parameters in \"%s\" should be real numbers but not \"96\" and \"z\"."},
        {"NONBONDED\nA 0.0 eps 2.0\n", "AddLennardJonesParams",
         "The Lennard-Jones parameters in \"%s\" should be real numbers but not \"eps\" and "
         "\"2.0\"."},
        {"NONBONDED\nA 0.0 -0.1 r 0.0 e14 1.9\n", "AddLennardJonesParams",
         "The Lennard-Jones parameters in \"%s\" should be real numbers but not \"-0.1\" and "
         "\"r\"."},
        {"NONBONDED\nA 0.0 -0.1 2.0 0.0 -0.01 r14\n", "AddLennardJonesParams",
         "The Lennard-Jones parameters in \"%s\" should be real numbers but not \"-0.01\" and "
         "\"r14\"."},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.Write("bad.prm", c.text);
        testing_support::ProgramResult r = RunInChild([&] {
            CHARMMParameterFiles store;
            store.AddFile(path);
        });
        char message[512];
        std::snprintf(message, sizeof(message), c.message, path.c_str());
        ExpectFatal(r, message, c.operation);
    }
}

TEST(CHARMMParameterFiles, TextParsedWithoutAFileIsNamedInMessages)
{
    testing_support::ProgramResult r = RunInChild([] {
        CHARMMParameterFiles store;
        store.Parse("BONDS\nA B 1 x\n");
    });
    ExpectFatal(r,
                "The bond parameters in \"parameter text\" should be real numbers but not \"1\" "
                "and \"x\".",
                "AddBondParams");
}

TEST(CHARMMParameterFiles, LookupsTryExactThenReversedThenFirstWildcardKey)
{
    CHARMMParameterFiles store;
    store.Parse("BONDS\nA B 1 1\nX C 2 2\n"
                "ANGLES\nA B C 1 1\nC B A 2 2\nX B D 3 3\n"
                "DIHEDRALS\nX CG2O1 NG2S1 X 1 1 0\nCG331 CG2O1 NG2S1 HGP1 2 2 0\n"
                "CG321 X X X 3 3 0\nX CG2O1 NG2S1 HGP1 4 4 0\n"
                "X E F G 5 5 0\n\xC3 E F X 6 6 0\n"
                "IMPROPER\nHE X X CE 7 0 0\nX X Y Z 8 0 0\n");
    enum Kind { Bond, Angle, Dihedral, Improper };
    struct Case {
        Kind kind;
        std::vector<std::string> query;
        double found;  // the force constant of the entry found; 0 for a miss
    };
    const Case cases[] = {
        {Bond, {"A", "B"}, 1},
        {Bond, {"B", "A"}, 1},
        {Bond, {"C", "Q"}, 2},
        {Bond, {"Q", "C"}, 2},
        {Bond, {"X", "Q"}, 0},
        {Bond, {"a", "B"}, 0},
        {Angle, {"A", "B", "C"}, 1},
        {Angle, {"C", "B", "A"}, 2},
        {Angle, {"D", "B", "Q"}, 3},
        {Dihedral, {"CG331", "CG2O1", "NG2S1", "HGP1"}, 2},
        {Dihedral, {"HGP1", "NG2S1", "CG2O1", "CG331"}, 2},
        {Dihedral, {"CG321", "CG2O1", "NG2S1", "HGP1"}, 3},
        {Dihedral, {"HGP1", "NG2S1", "CG2O1", "CG321"}, 3},
        {Dihedral, {"CG311", "CG2O1", "NG2S1", "HGP1"}, 4},
        {Dihedral, {"CG311", "CG2O1", "NG2S1", "HGP2"}, 1},
        {Dihedral, {"\xC3", "E", "F", "G"}, 5},  // "X" sorts before the byte 0xC3
        {Dihedral, {"\xC3", "E", "F", "H"}, 6},
        {Dihedral, {"X", "X", "X", "X"}, 0},
        {Improper, {"HE", "A", "B", "CE"}, 7},
        {Improper, {"CE", "Y", "Z", "HE"}, 7},
        {Improper, {"Z", "Y", "Q", "Q"}, 8},
        {Improper, {"Q", "Q", "Q", "Q"}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::string>& q = c.query;
        double found = -1.0;
        bool hit = false;
        if (c.kind == Bond) {
            CHARMMParameterFiles::BondParam p{-1, -1};
            hit = store.GetBondParam(q[0], q[1], p);
            found = p.kb;
        } else if (c.kind == Angle) {
            CHARMMParameterFiles::AngleParam p{-1, -1, -1, -1};
            hit = store.GetAngleParam(q[0], q[1], q[2], p);
            found = p.ktheta;
        } else if (c.kind == Dihedral) {
            std::vector<CHARMMParameterFiles::DihedralParam> p;
            hit = store.GetDihedralParam(q[0], q[1], q[2], q[3], p);
            found = hit ? p.at(0).kchi : -1.0;
        } else {
            CHARMMParameterFiles::ImproperParam p{-1, -1};
            hit = store.GetImproperParam(q[0], q[1], q[2], q[3], p);
            found = p.kpsi;
        }
        std::string name = q[0] + " " + q[1] + " ...";
        EXPECT_EQ(hit, c.found != 0) << name;
        EXPECT_EQ(found, hit ? c.found : -1.0) << name;
    }
}

TEST(CHARMMParameterFiles, LennardJonesLookupIsExact)
{
    CHARMMParameterFiles store;
    store.Parse("NONBONDED\nX 0.0 -0.1 2.0\nCG331 0.0 -0.078 2.05 0.0 -0.01 1.9\n");
    CHARMMParameterFiles::LennardJonesParam lj{1, 1, 1, 1};
    EXPECT_FALSE(store.GetLennardJonesParam("cg331", lj));
    EXPECT_FALSE(store.GetLennardJonesParam("CG321", lj));
    EXPECT_EQ(lj.epsilon, 1.0);
    ASSERT_TRUE(store.GetLennardJonesParam("CG331", lj));
    EXPECT_DOUBLE_EQ(lj.rmin14, 1.9);
}

TEST(CHARMMParameterFiles, ReadsThePublishedCGenFFFile)
{
    std::string path =
        (std::filesystem::path(VELLOQUIN_CGENFF_PRM).parent_path() / "par_all36_cgenff.prm")
            .string();
    CHARMMParameterFiles store;
    store.AddFile(path);
    EXPECT_EQ(store.GetFilenames(), std::vector<std::string>{path});
    EXPECT_EQ(store.GetBondTable().size(), 501u);
    EXPECT_EQ(store.GetLennardJonesTable().size(), 155u);

    CHARMMParameterFiles::BondParam bond{};
    ASSERT_TRUE(store.GetBondParam("CG2R61", "CG2R61", bond));
    EXPECT_DOUBLE_EQ(bond.kb, 305.0);
    EXPECT_DOUBLE_EQ(bond.b0, 1.375);
    EXPECT_FALSE(store.GetBondParam("CG2R61", "CG1T1", bond));
    CHARMMParameterFiles::AngleParam angle{};
    ASSERT_TRUE(store.GetAngleParam("NG2R60", "CG2R61", "CG331", angle));
    EXPECT_DOUBLE_EQ(angle.ktheta, 45.8);
    EXPECT_DOUBLE_EQ(angle.theta0, 122.3);
    std::vector<CHARMMParameterFiles::DihedralParam> terms;
    ASSERT_TRUE(store.GetDihedralParam("CG331", "CG2R61", "CG2R61", "CG331", terms));
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_DOUBLE_EQ(terms[0].kchi, 2.4);
    EXPECT_EQ(terms[0].multiplicity, 2);
    EXPECT_DOUBLE_EQ(terms[0].delta, 180.0);
    CHARMMParameterFiles::LennardJonesParam lj{};
    ASSERT_TRUE(store.GetLennardJonesParam("CG331", lj));
    EXPECT_DOUBLE_EQ(lj.epsilon, -0.078);
    EXPECT_DOUBLE_EQ(lj.epsilon14, -0.01);
}

TEST(CHARMMParameterFiles, FilesAddUpInOneStore)
{
    TempDir dir;
    std::string first = dir.Write("a.prm", "BONDS\nA B 1 2\nDIHEDRALS\nA B C D 1 2 3\n");
    std::string second = dir.Write("b.prm", "DIHEDRALS\nA B C D 4 5 6\nBONDS\nA B 7 8\n");
    CHARMMParameterFiles store;
    store.AddFile(first);
    store.AddFile(second);
    EXPECT_EQ(store.GetFilenames(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(DumpTables(store),
              "bond A B 7 8\ndihedral A B C D 1 2 3\ndihedral A B C D 4 5 6\n");
}

TEST(CHARMMParameterFiles, FolderBesideTheProgramIsSearchedFirst)
{
    TempDir work;
    std::string sub = "Sub-" + std::filesystem::path(work.path()).filename().string();
    std::string name = sub + "/Naive.PRM";
    std::filesystem::path internal_folder = ostrel::RunStatus::GetProgramAbsolutePath() +
                                            CHARMMParameterFiles::InternalCHARMMParameterPath;
    std::filesystem::path internal = internal_folder / ostrel::Parser::ToLowerCase(name);
    std::filesystem::create_directories(internal.parent_path());
    std::ofstream(internal) << "BONDS\nA B 1 1\n";
    std::filesystem::create_directory(work.path() + "/" + sub);
    work.Write(name, "BONDS\nA B 2 2\n");

    auto bond_of_add_file = [&](const std::string& file) {
        return RunInChild([&] {
            if (chdir(work.path().c_str()) != 0) return;
            CHARMMParameterFiles store;
            store.AddFile(file);
            CHARMMParameterFiles::BondParam bond{};
            store.GetBondParam("A", "B", bond);
            std::printf("kb %g\n", bond.kb);
        });
    };
    EXPECT_EQ(bond_of_add_file(name).out, "kb 1\n");
    std::filesystem::remove_all(internal.parent_path());
    std::error_code ignored;
    std::filesystem::remove(internal_folder, ignored);  // only when no other test uses it
    EXPECT_EQ(bond_of_add_file(name).out, "kb 2\n");
    ExpectFatal(bond_of_add_file("Missing.PRM"),
                "Cannot open CHARMM parameter file \"" + internal_folder.string() +
                    "missing.prm\" or \"Missing.PRM\".",
                "AddFile");
}
