#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "charmm/MolecularMechanicsTopology.h"
#include "support/RunProgram.h"

using ostrel::MolecularMechanicsTopology;
using testing_support::RunInChild;
using testing_support::TempDir;
using Topology = MolecularMechanicsTopology;

namespace {

const std::string Header = "PSF EXT\n\n       1 !NTITLE\n REMARKS test\n\n";
const std::string CarbonLine =
    "         1 U        1        U0       C1       CG331   -0.270000       12.0110           0\n";
const std::string HydrogenLine =
    "         2 U        1        U0       H1       HGA3     0.090000        1.0080           0\n";
const std::string TwoAtoms = "       2 !NATOM\n" + CarbonLine + HydrogenLine + "\n";
const std::string NoAngles = "       0 !NTHETA: angles\n\n";
const std::string NoDihedrals = "       0 !NPHI: dihedrals\n\n";
const std::string NoImpropers = "       0 !NIMPHI: impropers\n\n";
const std::string OneBond = "       1 !NBOND: bonds\n         1         2\n\n";

// The four index lists, 0-based, one line each.
std::string Lists(const Topology& t)
{
    std::ostringstream out;
    out << "bonds";
    for (const auto& b : t.GetBonds()) out << ' ' << b.first << '-' << b.second;
    out << "\nangles";
    for (const auto& a : t.GetAngles())
        out << ' ' << std::get<0>(a) << '-' << std::get<1>(a) << '-' << std::get<2>(a);
    for (const auto* list : {&t.GetDihedrals(), &t.GetImpropers()}) {
        out << (list == &t.GetDihedrals() ? "\ndihedrals" : "\nimpropers");
        for (const auto& d : *list)
            out << ' ' << std::get<0>(d) << '-' << std::get<1>(d) << '-' << std::get<2>(d) << '-'
                << std::get<3>(d);
    }
    return out.str();
}

Topology Load(const std::string& path)
{
    Topology t;
    t.LoadFromPSF(path);
    return t;
}

}  // namespace

TEST(MolecularMechanicsTopology, LoadsAPSFFileInTheSystemsLayout)
{
    std::string path = std::string(VELLOQUIN_TEST_DATA) + "/charmm/acetaldehyde.psf";
    Topology t = Load(path);
    EXPECT_EQ(t.GetFilename(), path);
    ASSERT_EQ(t.GetAtoms().size(), 7u);
    const Topology::Atom& c1 = t.GetAtoms()[0];
    EXPECT_EQ(c1.name, "C1");
    EXPECT_EQ(c1.type, "CG331");
    EXPECT_DOUBLE_EQ(c1.charge, -0.27);
    EXPECT_DOUBLE_EQ(c1.mass, 12.011);
    EXPECT_EQ(c1.segment, "U");
    EXPECT_EQ(c1.resname, "U0");
    EXPECT_EQ(c1.resid, 1);
    const Topology::Atom& h7 = t.GetAtoms()[6];
    EXPECT_EQ(h7.type, "HGR52");
    EXPECT_DOUBLE_EQ(h7.charge, 0.11);
    EXPECT_DOUBLE_EQ(h7.mass, 1.008);
    EXPECT_EQ(h7.resname, "U1");
    EXPECT_EQ(h7.resid, 2);
    EXPECT_EQ(Lists(t),
              "bonds 0-1 1-2 0-3 0-4 0-5 1-6\n"
              "angles 1-0-3 1-0-4 1-0-5 3-0-4 3-0-5 4-0-5 0-1-2 0-1-6 2-1-6\n"
              "dihedrals 3-0-1-2 3-0-1-6 4-0-1-2 4-0-1-6 5-0-1-2 5-0-1-6\n"
              "impropers 1-0-2-6");
}

TEST(MolecularMechanicsTopology, ReaderFindsEverythingByPosition)
{
    struct Case {
        std::string text;
        const char* lists;
    };
    const std::string no_bonds = "       0 !NBOND: bonds\n\n";
    const Case cases[] = {
        {"PSF EXT\n\n 3 !NTITLE\n r1\n r2\n r3\n 99 skipped\n" + TwoAtoms + OneBond + NoAngles +
             NoDihedrals + NoImpropers,
         "bonds 0-1\nangles\ndihedrals\nimpropers"},
        {"x\ny\n0\nskipped\n" + TwoAtoms + OneBond + NoAngles + NoDihedrals + NoImpropers,
         "bonds 0-1\nangles\ndihedrals\nimpropers"},
        {"x\ny\n-4\n" + TwoAtoms + OneBond + NoAngles + NoDihedrals + NoImpropers,
         "bonds 0-1\nangles\ndihedrals\nimpropers"},
        {Header + TwoAtoms + "5 !NBOND\n1 2 2 1\n1 2\n\n" + "0\n\n" + "2000000000\n1 2 1 2\n\n" +
             "-7\n2 1 1 2\n",
         "bonds 0-1 1-0 0-1\nangles\ndihedrals 0-1-0-1\nimpropers 1-0-0-1"},
        {Header + TwoAtoms + "2\n1 2 2\n1\n\n" + NoAngles + NoDihedrals + NoImpropers +
             "garbage !NDON\nx y z\n",
         "bonds 0-1 1-0\nangles\ndihedrals\nimpropers"},
        {Header + TwoAtoms + "1\r\n1 2\r\n\v\f\n3\n1 2 1\n\n" + NoDihedrals + NoImpropers,
         "bonds 0-1\nangles 0-1-0\ndihedrals\nimpropers"},
        {Header + "0 !NATOM\n\n" + no_bonds + NoAngles + NoDihedrals + NoImpropers,
         "bonds\nangles\ndihedrals\nimpropers"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        Topology t = Load(dir.Write("case.psf", c.text));
        EXPECT_EQ(Lists(t), c.lists) << c.text;
    }
}

TEST(MolecularMechanicsTopology, ElevenWordAtomLinesLoad)
{
    TempDir dir;
    Topology t = Load(dir.Write(
        "eleven.psf",
        Header + " 1 !NATOM\n 1 SEG 12 RES CA CG321 -0.18 12.011 0 extra 9.9\n\n" +
            "0\n\n0\n\n0\n\n0\n"));
    ASSERT_EQ(t.GetAtoms().size(), 1u);
    EXPECT_EQ(t.GetAtoms()[0].segment, "SEG");
    EXPECT_EQ(t.GetAtoms()[0].resid, 12);
    EXPECT_EQ(t.GetAtoms()[0].type, "CG321");
}

TEST(MolecularMechanicsTopology, SecondLoadReplacesTheFirst)
{
    TempDir dir;
    Topology t;
    t.LoadFromPSF(std::string(VELLOQUIN_TEST_DATA) + "/charmm/acetaldehyde.psf");
    std::string path = dir.Write("small.psf", Header + TwoAtoms + OneBond + NoAngles +
                                                  NoDihedrals + NoImpropers);
    t.LoadFromPSF(path);
    EXPECT_EQ(t.GetFilename(), path);
    EXPECT_EQ(t.GetAtoms().size(), 2u);
    EXPECT_EQ(Lists(t), "bonds 0-1\nangles\ndihedrals\nimpropers");
}

TEST(MolecularMechanicsTopology, FaultsEndTheRun)
{
    struct Case {
        std::string text;
        const char* message;  // %s: the path
        const char* operation;
    };
    const Case cases[] = {
        {"", "The format of PSF file \"%s\" near \"\" is wrong.", "LoadFromPSF"},
        {"PSF EXT\n\n  !NTITLE\n", "The format of PSF file \"%s\" near \"  !NTITLE\" is wrong.",
         "LoadFromPSF"},
        {"PSF EXT\n\n 3 !NTITLE\n r1\n r2\n r3\n",
         "In the PSF file \"%s\", there should be 3 remarks.", "LoadFromPSF"},
        {Header + "2.0 !NATOM\n", "The format of PSF file \"%s\" near \"2.0 !NATOM\" is wrong.",
         "LoadFromPSF"},
        {Header + " 3 !NATOM\n" + CarbonLine + HydrogenLine,
         "In the PSF file \"%s\", there should be 3 lines of atomic information.", "LoadFromPSF"},
        {Header + " 1 !NATOM\n 1 U 1 U0 C1 CG331 -0.27 12.011\n",
         "The format of PSF file \"%s\" near \" 1 U 1 U0 C1 CG331 -0.27 12.011\" is wrong.",
         "LoadFromPSF"},
        {Header + " 1 !NATOM\n 1 U 1 U0 C1 CG331 -0.27 12.011 0 x\n",
         "The format of PSF file \"%s\" near \" 1 U 1 U0 C1 CG331 -0.27 12.011 0 x\" is wrong.",
         "LoadFromPSF"},
        {Header + " 1 !NATOM\n 1 U 1A U0 C1 CG331 q 12.011 0\n",
         "In the PSF file \"%s\", residue ID should be an integer but not \"1A\".", "LoadFromPSF"},
        {Header + " 1 !NATOM\n 1 U 1 U0 C1 CG331 q 12.011 0\n",
         "In the PSF file \"%s\", charge should be a real number but not \"q\".", "LoadFromPSF"},
        {Header + " 1 !NATOM\n 1 U 1 U0 C1 CG331 0.1 12,011 0\n",
         "In the PSF file \"%s\", mass should be a real number but not \"12,011\".", "LoadFromPSF"},
        {Header + TwoAtoms + "2 !NBOND\n1 2 1\n\n",
         "There should be 2n number of bond indices in \"%s\" but not 3.", "LoadFromPSF"},
        {Header + TwoAtoms + OneBond + "1\n1 2 1 2\n\n",
         "There should be 3n number of angle indices in \"%s\" but not 4.", "LoadFromPSF"},
        {Header + TwoAtoms + OneBond + NoAngles + "1\n1 2 1\n",
         "There should be 4n number of dihedral indices in \"%s\" but not 3.", "LoadFromPSF"},
        {Header + TwoAtoms + OneBond + NoAngles + NoDihedrals + "1\n1 2\n",
         "There should be 4n number of improper indices in \"%s\" but not 2.", "LoadFromPSF"},
        {Header + TwoAtoms + OneBond + NoAngles + NoDihedrals,
         "The format of PSF file \"%s\" near \"\" is wrong.", "ReadIndexSection"},
        {Header + TwoAtoms + "!NBOND 1\n1 2\n\n",
         "The format of PSF file \"%s\" near \"!NBOND 1\" is wrong.", "ReadIndexSection"},
        {Header + TwoAtoms + "1\n1 2\n\n1\n 1 2 1.0\n",
         "The format of PSF file \"%s\" near \" 1 2 1.0\" is wrong.", "ReadIndexSection"},
        {Header + TwoAtoms + "1\n1 0\n\n",
         "In the PSF file \"%s\", bond indices should be between 1 and 2 but not 0.",
         "LoadFromPSF"},
        {Header + TwoAtoms + OneBond + NoAngles + NoDihedrals + "1\n1 2 3 1\n",
         "In the PSF file \"%s\", improper indices should be between 1 and 2 but not 3.",
         "LoadFromPSF"},
        {Header + "-1 !NATOM\n\n1\n1 1\n",
         "In the PSF file \"%s\", bond indices should be between 1 and 0 but not 1.",
         "LoadFromPSF"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.Write("bad.psf", c.text);
        testing_support::ProgramResult r = RunInChild([&] { Load(path); });
        char message[512];
        std::snprintf(message, sizeof(message), c.message, path.c_str());
        std::string::size_type at =
            r.out.find(std::string("Error occurs: ") + message +
                       " (in src/charmm/MolecularMechanicsTopology at line ");
        EXPECT_EQ(r.exit_code, 1) << c.text;
        EXPECT_NE(at, std::string::npos) << message << "\n" << r.out;
        EXPECT_NE(r.out.find(std::string(c.operation) + "(", at), std::string::npos) << r.out;
    }
}

TEST(MolecularMechanicsTopology, MissingFileEndsTheRun)
{
    testing_support::ProgramResult r = RunInChild([] { Load("no/such/file.psf"); });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Error occurs: Cannot open PSF file \"no/such/file.psf\". (in "
                         "src/charmm/MolecularMechanicsTopology at line "),
              std::string::npos)
        << r.out;
}

TEST(MolecularMechanicsTopology, HugeSectionCountsReserveOnlyWhatTheTextCanHold)
{
    // Counts of 2^31 - 1 would reserve 8 GiB per section; the load must go through with 1 GiB
    // of address space to spare.
    TempDir dir;
    const std::string huge = "2147483647 !N\n";
    const std::string path =
        dir.Write("huge.psf", Header + TwoAtoms + huge + "1 2\n\n" + huge + "\n" + huge + "\n" + huge);
    testing_support::ProgramResult r = RunInChild([&] {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (1UL << 30);
        setrlimit(RLIMIT_AS, &limit);
        std::printf("%s", Lists(Load(path)).c_str());
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "bonds 0-1\nangles\ndihedrals\nimpropers");
}
