#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "charmm/CHARMMParameterFiles.h"
#include "charmm/MolecularMechanicsTopology.h"
#include "chem/ChemTestSupport.h"
#include "chem/Topology.h"
#include "chem/miniCHARMMParameterFiles.h"
#include "support/RunProgram.h"

using chem_testing::FatalMessage;
using chem_testing::FromText;
using chem_testing::LoadUnit;
using ostrel::Molecule;
using ostrel::Topology;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Two tetraphenylmethane nodes linked at a para site, as one growth step links them.
Molecule Dimer()
{
    const Molecule node = LoadUnit("tetraphenylmethane-node.xyz");
    Molecule product = node;
    product.React(product.GetReactiveSites()[0], node, node.GetReactiveSites()[0]);
    return product;
}

// A node, a benzene and an acetic acid in a row: many type combinations, found and guessed.
Molecule Mixed()
{
    Molecule product = LoadUnit("tetraphenylmethane-node.xyz");
    for (const char* name : {"benzene-para.xyz", "acetic-acid.xyz"}) {
        const Molecule unit = LoadUnit(name);
        product.React(product.GetReactiveSites().back(), unit, unit.GetReactiveSites()[0]);
    }
    return product;
}

Topology Built(const Molecule& m)
{
    Topology t;
    t.Build(m);
    return t;
}

std::string PSFOf(const Topology& t)
{
    TempDir dir;
    t.ExportPSF(dir.path() + "/t.psf");
    return ReadFile(dir.path() + "/t.psf");
}

std::string ParamsOf(const Topology& t)
{
    TempDir dir;
    t.ExportNaiveParams(dir.path() + "/t.prm");
    return ReadFile(dir.path() + "/t.prm");
}

// The lines after the line header up to the next empty line.
std::string Section(const std::string& text, const std::string& header)
{
    std::size_t begin = text.find(header + "\n");
    if (begin == std::string::npos) return "(missing " + header + ")";
    begin += header.size() + 1;
    return text.substr(begin, text.find("\n\n", begin - 1) + 1 - begin);
}

// A molecule of atoms in a row (each bonded to the next) with the given elements and types.
Molecule Chain(const std::vector<std::pair<std::string, std::string> >& atoms)
{
    std::ostringstream text;
    text << atoms.size() << "\nchain\n";
    for (std::size_t i = 0; i < atoms.size(); ++i) text << atoms[i].first << " " << i << " 0 0\n";
    text << "\n";
    for (std::size_t i = 1; i < atoms.size(); ++i) text << i << " " << i + 1 << " 1.0\n";
    text << "\n\n";
    for (const auto& atom : atoms) text << atom.second << " 0.0\n";
    return FromText(text.str());
}

std::string Printf(const char* format, ...)
{
    std::vector<char> buffer(4096);
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return buffer.data();
}

// The naive parameter file written the plain way, one lookup per term, as a reference for the
// export that looks each combination up once.
std::string PlainParams(const Topology& t, const std::string& citation)
{
    ostrel::miniCHARMMParameterFiles store;
    store.Initialize();
    auto type = [&](int i) { return t.atoms[i].type; };
    auto sorted = [](std::vector<std::string> lines) {
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    };
    std::vector<std::string> bonds, angles, dihedrals, nonbonded;
    for (const Topology::Bond& b : t.bonds) {
        ostrel::miniCHARMMParameterFiles::BondParam p;
        const std::string a = type(b.first), c = type(b.second);
        if (store.GetBondParam(a, c, p))
            bonds.push_back(Printf("%7s %7s %15.8f %15.8f ", a.c_str(), c.c_str(), p.kb, p.b0));
        else
            bonds.push_back(Printf(
                "%7s %7s %15.8f %15.8f ! Guess", a.c_str(), c.c_str(), 300.0,
                t.molecule.GetAtomInfos()[b.first].element.covalent_radius_i +
                    t.molecule.GetAtomInfos()[b.second].element.covalent_radius_i));
    }
    for (const Topology::Angle& x : t.angles) {
        const std::string a = type(std::get<0>(x)), b = type(std::get<1>(x)),
                          c = type(std::get<2>(x));
        ostrel::miniCHARMMParameterFiles::AngleParam p{b[0] == 'S' ? 70.0 : 80.0,
                                                       b[0] == 'S' ? 97.0 : 120.0, 0.0, 0.0};
        const bool found = store.GetAngleParam(a, b, c, p);
        angles.push_back(Printf("%7s %7s %7s %15.8f %15.8f %15.8f %15.8f %s", a.c_str(),
                                b.c_str(), c.c_str(), p.ktheta, p.theta0, p.kUB, p.S0,
                                found ? "" : "! Guess"));
    }
    std::set<std::pair<std::vector<std::string>, int> > seen;
    for (const Topology::Dihedral& x : t.dihedrals) {
        const std::vector<std::string> k = {type(std::get<0>(x)), type(std::get<1>(x)),
                                            type(std::get<2>(x)), type(std::get<3>(x))};
        std::vector<ostrel::miniCHARMMParameterFiles::DihedralParam> terms;
        const bool found = store.GetDihedralParam(k[0], k[1], k[2], k[3], terms);
        if (!found) terms = {{4.0, 2, 180.0}};
        for (const auto& term : terms)
            if (seen.insert({k, term.multiplicity}).second)
                dihedrals.push_back(Printf("%7s %7s %7s %7s %15.8f %4d %15.8f %s", k[0].c_str(),
                                           k[1].c_str(), k[2].c_str(), k[3].c_str(), term.kchi,
                                           term.multiplicity, term.delta,
                                           found ? "" : "! Guess"));
    }
    for (const Topology::Atom& a : t.atoms)
        nonbonded.push_back(Printf("%7s 0.0 %15.8f %15.8f", a.type.c_str(),
                                   a.lj_epsilon * -0.2390057361376673,
                                   a.lj_sigma * 0.5612311615745228));
    return "! Naive Force Field Parameters for a Molecule\n! Please cite:\n" + citation +
           "\n\nATOMS\n! Nothing to write.\n\nBONDS\n" + sorted(bonds) + "\nANGLES\n" +
           sorted(angles) + "\nDIHEDRALS\n" + sorted(dihedrals) + "\nNONBONDED\n" +
           sorted(nonbonded) + "\nEND\n\n";
}

}  // namespace

TEST(TopologyExport, GrownDimerFilesByteForByte)
{
    TempDir dir;
    Built(Dimer()).Export(dir.path() + "/dimer-relax");
    const std::string data = std::string(VELLOQUIN_TEST_DATA) + "/topology/";
    EXPECT_EQ(ReadFile(dir.path() + "/dimer-relax.psf"), ReadFile(data + "paf-dimer.psf"));
    EXPECT_EQ(ReadFile(dir.path() + "/dimer-relax-naive.prm"),
              ReadFile(data + "paf-dimer-naive.prm"));
}

TEST(TopologyExport, FilesReadBackThroughOurReaders)
{
    for (const Molecule& m : {Dimer(), Mixed()}) {
        const Topology t = Built(m);
        TempDir dir;
        t.Export(dir.path() + "/p");
        ostrel::MolecularMechanicsTopology psf;
        psf.LoadFromPSF(dir.path() + "/p.psf");
        ASSERT_EQ(psf.GetAtoms().size(), t.atoms.size());
        for (std::size_t i = 0; i < t.atoms.size(); ++i) {
            const auto& read = psf.GetAtoms()[i];
            const Topology::Atom& a = t.atoms[i];
            EXPECT_EQ(read.segment + read.resname + read.name + read.type,
                      a.segment + a.resname + a.name + a.type);
            EXPECT_EQ(read.resid, a.resid);
            EXPECT_NEAR(read.charge, a.charge, 5e-7);
            EXPECT_NEAR(read.mass, a.mass, 5e-5);
        }
        const std::vector<Topology::Bond> bonds(psf.GetBonds().begin(), psf.GetBonds().end());
        EXPECT_EQ(bonds, t.bonds);
        EXPECT_EQ(psf.GetAngles(), t.angles);
        EXPECT_EQ(psf.GetDihedrals(), t.dihedrals);
        EXPECT_TRUE(psf.GetImpropers().empty());

        // Every term finds an entry under exactly its own type sequence.
        ostrel::CHARMMParameterFiles params;
        params.AddFile(dir.path() + "/p-naive.prm");
        auto type = [&](int i) { return psf.GetAtoms()[i].type; };
        for (const auto& b : psf.GetBonds())
            EXPECT_EQ(params.GetBondTable().count({type(b.first), type(b.second)}), 1u);
        for (const auto& a : psf.GetAngles())
            EXPECT_EQ(params.GetAngleTable().count(
                          {type(std::get<0>(a)), type(std::get<1>(a)), type(std::get<2>(a))}),
                      1u);
        for (const auto& d : psf.GetDihedrals())
            EXPECT_EQ(params.GetDihedralTable().count({type(std::get<0>(d)), type(std::get<1>(d)),
                                                       type(std::get<2>(d)),
                                                       type(std::get<3>(d))}),
                      1u);
        for (const auto& a : psf.GetAtoms())
            EXPECT_EQ(params.GetLennardJonesTable().count(a.type), 1u) << a.type;
    }
}

TEST(TopologyExport, CachedLookupsWriteThePlainFile)
{
    for (const Molecule& m : {Dimer(), Mixed()}) {
        const Topology t = Built(m);
        const std::string written = ParamsOf(t);
        const std::string citation = written.substr(0, written.find("\n\nATOMS")).substr(
            written.find("! Please cite:\n") + 15);
        EXPECT_EQ(citation.substr(0, 2), "! ");
        EXPECT_EQ(written, PlainParams(t, citation));
    }
}

TEST(TopologyExport, PSFListsBreakAfterTheirLastFullLine)
{
    Topology t = Built(Chain({{"C", "A"}, {"C", "A"}, {"C", "A"}, {"C", "A"}, {"C", "A"},
                              {"C", "A"}, {"C", "A"}, {"C", "A"}, {"C", "A"}}));
    const std::string pair = "         1         2";
    auto repeat = [](const std::string& entry, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += entry;
        return s;
    };
    t.bonds.assign(5, {0, 1});
    t.angles.assign(7, {0, 1, 2});
    t.dihedrals.assign(3, {0, 1, 2, 3});
    std::string psf = PSFOf(t);
    EXPECT_NE(psf.find("       5 !NBOND: bonds\n" + repeat(pair, 4) + "\n" + pair +
                       "\n\n       7 !NTHETA: angles\n"),
              std::string::npos);
    const std::string angle = "         1         2         3";
    EXPECT_NE(psf.find("\n" + repeat(angle, 3) + "\n" + repeat(angle, 3) + "\n" + angle +
                       "\n\n       3 !NPHI: dihedrals\n"),
              std::string::npos);
    const std::string dihedral = "         1         2         3         4";
    EXPECT_NE(psf.find("\n" + repeat(dihedral, 2) + "\n" + dihedral +
                       "\n\n       0 !NIMPHI: impropers\n\n       0 !NDON: donors\n"),
              std::string::npos);
    const std::string zeros = repeat("       0", 8) + "\n       0\n\n\n       1       0 !NGRP\n";
    EXPECT_NE(psf.find("       0 !NNB\n\n" + zeros), std::string::npos);

    t.bonds.assign(8, {0, 1});
    t.angles.clear();
    t.dihedrals.assign(2, {3, 2, 1, 0});
    psf = PSFOf(t);
    EXPECT_NE(psf.find("       8 !NBOND: bonds\n" + repeat(pair, 4) + "\n" + repeat(pair, 4) +
                       "\n\n       0 !NTHETA: angles\n\n       2 !NPHI: dihedrals\n" +
                       repeat("         4         3         2         1", 2) + "\n\n"),
              std::string::npos)
        << psf;
}

TEST(TopologyExport, EmptyTopologyWritesEveryHeader)
{
    const Topology t = Built(Molecule());
    EXPECT_EQ(PSFOf(t),
              "PSF EXT\n\n       1 !NTITLE\n REMARKS Generated by Velloquin\n\n       0 !NATOM\n\n"
              "       0 !NBOND: bonds\n\n       0 !NTHETA: angles\n\n       0 !NPHI: dihedrals\n\n"
              "       0 !NIMPHI: impropers\n\n       0 !NDON: donors\n\n\n"
              "       0 !NACC: acceptors\n\n\n       0 !NNB\n\n\n\n       1       0 !NGRP\n"
              "       0       0       0\n\n");
    const std::string params = ParamsOf(t);
    EXPECT_EQ(params.substr(params.find("\n\nATOMS\n")),
              "\n\nATOMS\n! Nothing to write.\n\nBONDS\n\nANGLES\n\nDIHEDRALS\n\nNONBONDED\n\n"
              "END\n\n");
    EXPECT_EQ(params.substr(0, 61),
              "! Naive Force Field Parameters for a Molecule\n! Please cite:\n");
}

TEST(TopologyExport, AtomLinesWidenForLongValues)
{
    Molecule m = FromText(
        "2\nlong\nC 0 0 0\nH 1 0 0\n\n1 2 1.0\n\n\nVERYLONGTYPE -12345.5\nHGA1 0.09\n");
    Topology t = Built(m);
    t.atoms[0].resid = 123456;
    t.atoms[0].resname = "RESIDUE1234";
    const std::string psf = PSFOf(t);
    EXPECT_NE(psf.find("\n         1 U        123456     RESIDUE1234 C        VERYLONGTYPE "
                       "-12345.500000       12.0096           0\n"
                       "         2 U        1        U0       H        HGA1     0.090000        "
                       "1.0078           0\n\n"),
              std::string::npos)
        << psf;
}

TEST(TopologyExport, NaiveParametersFoundOrGuessed)
{
    struct Case {
        const char* name;
        Molecule molecule;
        const char* header;
        std::string lines;
    };
    const Case cases[] = {
        {"found bond ends in a blank", Chain({{"C", "CG331"}, {"H", "HGA3"}}), "BONDS",
         "  CG331    HGA3    322.00000000      1.11100000 \n"},
        {"guessed bond from covalent radii", Chain({{"C", "CX1"}, {"C", "CX2"}, {"Br", "CX1"}}),
         "BONDS",
         "    CX1     CX2    300.00000000      1.50000000 ! Guess\n"
         "    CX2     CX1    300.00000000      1.89000000 ! Guess\n"},
        {"a missing covalent radius counts 0", Chain({{"C", "CX1"}, {"X", "DUM"}, {"Og", "QX2"}}),
         "BONDS",
         "    CX1     DUM    300.00000000      0.75000000 ! Guess\n"
         "    DUM     QX2    300.00000000      0.00000000 ! Guess\n"},
        {"guessed angles by the centre's first letter",
         Chain({{"C", "CX1"}, {"S", "SG311"}, {"C", "CX1"}, {"Se", "SEGD1"}, {"C", "CX1"},
                {"O", "OG311"}, {"C", "CX1"}, {"S", "sx"}, {"C", "CX1"}}),
         "ANGLES",
         "    CX1      sx     CX1     80.00000000    120.00000000      0.00000000      0.00000000"
         " ! Guess\n"
         "    CX1   OG311     CX1     80.00000000    120.00000000      0.00000000      0.00000000"
         " ! Guess\n"
         "    CX1   SEGD1     CX1     70.00000000     97.00000000      0.00000000      0.00000000"
         " ! Guess\n"
         "    CX1   SG311     CX1     70.00000000     97.00000000      0.00000000      0.00000000"
         " ! Guess\n"
         "  OG311     CX1      sx     80.00000000    120.00000000      0.00000000      0.00000000"
         " ! Guess\n"
         "  SEGD1     CX1   OG311     80.00000000    120.00000000      0.00000000      0.00000000"
         " ! Guess\n"
         "  SG311     CX1   SEGD1     80.00000000    120.00000000      0.00000000      0.00000000"
         " ! Guess\n"},
        {"guessed dihedrals once per order of types",
         Chain({{"C", "CX1"}, {"C", "CX2"}, {"C", "CX3"}, {"C", "CX4"}, {"C", "CX3"},
                {"C", "CX2"}, {"C", "CX1"}, {"C", "CX2"}, {"C", "CX3"}, {"C", "CX4"}}),
         "DIHEDRALS",
         "    CX1     CX2     CX3     CX4      4.00000000    2    180.00000000 ! Guess\n"
         "    CX2     CX1     CX2     CX3      4.00000000    2    180.00000000 ! Guess\n"
         "    CX2     CX3     CX4     CX3      4.00000000    2    180.00000000 ! Guess\n"
         "    CX3     CX2     CX1     CX2      4.00000000    2    180.00000000 ! Guess\n"
         "    CX3     CX4     CX3     CX2      4.00000000    2    180.00000000 ! Guess\n"
         "    CX4     CX3     CX2     CX1      4.00000000    2    180.00000000 ! Guess\n"},
        {"every stored term",
         Chain({{"C", "CG331"}, {"C", "CG2D1"}, {"C", "CG2D1"}, {"C", "CG331"}}), "DIHEDRALS",
         "  CG331   CG2D1   CG2D1   CG331      0.45000000    1    180.00000000 \n"
         "  CG331   CG2D1   CG2D1   CG331      8.50000000    2    180.00000000 \n"},
        {"a term of multiplicity 0",
         Chain({{"C", "CG2D1"}, {"C", "CG331"}, {"N", "NG2D1"}, {"H", "HGA4"}}), "DIHEDRALS",
         "  CG2D1   CG331   NG2D1    HGA4     25.00000000    0      0.00000000 \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Section(ParamsOf(Built(c.molecule)), c.header), c.lines) << c.name;
    }
}

TEST(TopologyExport, NonbondedLinesFromTheBuiltInTable)
{
    // The table holds the Lennard-Jones values of the CGenFF text for its types but four, plus
    // six types the text lacks.
    std::map<std::string, std::pair<double, double> > expected = {
        {"CLGR1", {-0.23, 1.86}},   {"BRGR1", {-0.32, 1.98}},     {"IGR1", {-0.52, 2.24}},
        {"LPH", {-0.0, 0.0}},       {"SG2P1", {-0.6308, 2.0937}}, {"OG2S1", {-0.1423, 1.6796}},
        {"SG2P2", {-0.6199, 2.0546}}, {"SEGD1", {-0.623, 2.175}}, {"BG201", {-0.038, 2.55}},
        {"CG2D2O", {-0.2 / 4.184, 3.8 / 1.781797}}, {"hga1", {-0.2 / 4.184, 3.8 / 1.781797}},
    };
    ostrel::miniCHARMMParameterFiles store;
    store.Initialize();
    for (const auto& lj : store.GetLennardJonesTable())
        expected.emplace(lj.first, std::make_pair(lj.second.epsilon, lj.second.rmin));
    ASSERT_EQ(expected.size(), 161u + 1u);  // 160 in the table, CG2D2O and hga1 not

    // Every type twice, in reverse byte order.
    std::ostringstream unit;
    unit << 2 * expected.size() << "\nall types\n";
    for (std::size_t i = 0; i < 2 * expected.size(); ++i) unit << "C 0 0 " << i << "\n";
    unit << "\n\n\n";
    for (int copy = 0; copy < 2; ++copy)
        for (auto e = expected.rbegin(); e != expected.rend(); ++e) unit << e->first << " 0.1\n";
    const Topology t = Built(FromText(unit.str()));
    EXPECT_NEAR(t.GetTotalCharge(), 0.1 * 2 * 160, 1e-9);

    std::string lines;
    for (const auto& e : expected)
        lines += Printf("%7s 0.0 %15.8f %15.8f\n", e.first.c_str(), e.second.first,
                        e.second.second);
    std::istringstream in(lines);
    std::vector<std::string> sorted;
    for (std::string line; std::getline(in, line);) sorted.push_back(line + "\n");
    std::sort(sorted.begin(), sorted.end());
    std::string want;
    for (const std::string& line : sorted) want += line;
    const std::string section = Section(ParamsOf(t), "NONBONDED");
    EXPECT_EQ(section, want);
    // Shorter names first, so HGA1 precedes CG331; the lone pair keeps its negative zero.
    EXPECT_LT(section.find("   HGA1 0.0"), section.find("  CG331 0.0"));
    EXPECT_NE(section.find("    LPH 0.0     -0.00000000      0.00000000\n"), std::string::npos);
    EXPECT_NE(section.find(" CG2D2O 0.0     -0.04780115      2.13267841\n"), std::string::npos);
}

TEST(TopologyExport, UnwritableFilesEndTheRun)
{
    const Topology t = Built(Dimer());
    struct Case {
        void (Topology::*write)(const std::string&) const;
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {&Topology::ExportPSF, "/nonexistent/a.psf",
         "Cannot open \"/nonexistent/a.psf\" to export PSF file."},
        {&Topology::ExportPSF, "/dev/full", "Cannot write \"/dev/full\": No space left on device."},
        {&Topology::ExportNaiveParams, "/nonexistent/a.prm",
         "Cannot open \"/nonexistent/a.prm\" to export parameter file."},
        {&Topology::ExportNaiveParams, "/dev/full", "Cannot write \"/dev/full\": No space left on device."},
        {&Topology::ExportGJF, "/nonexistent/a.gjf",
         "Cannot open \"/nonexistent/a.gjf\" to export GJF file."},
        {&Topology::ExportGJF, "/dev/full", "Cannot write \"/dev/full\": No space left on device."},
        {&Topology::ExportBondingXYZ, "/dev/full", "Cannot write \"/dev/full\": No space left on device."},
        {&Topology::ExportRigidXYZ, "/nonexistent/a.xyz",
         "Cannot open \"/nonexistent/a.xyz\" to export XYZ file."},
        {&Topology::ExportRigidXYZ, "/dev/full", "Cannot write \"/dev/full\": No space left on device."},
    };
    for (const Case& c : cases) {
        const chem_testing::Fatal fatal = chem_testing::RunFatal([&] { (t.*c.write)(c.path); });
        EXPECT_EQ(fatal.exit_code, 1);
        EXPECT_EQ(fatal.message, c.message);
    }
    const chem_testing::Fatal psf = chem_testing::RunFatal([&] { t.ExportPSF("/dev/full"); });
    EXPECT_NE(psf.location.find("(in src/chem/Topology at line "), std::string::npos);
    EXPECT_NE(psf.location.find("ExportPSF"), std::string::npos);

    // The PSF file comes first: when it fails, no parameter file is written.
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/p.psf");
    EXPECT_EQ(FatalMessage([&] { t.Export(dir.path() + "/p"); }),
              "Cannot open \"" + dir.path() + "/p.psf\" to export PSF file.");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/p-naive.prm"));
}

TEST(TopologyExport, NamesAndCountsOurReadersCannotTakeAreRefused)
{
    auto with_type = [](const std::string& type) {
        return Built(Chain({{"C", "CG331"}, {"C", type}}));
    };
    const Topology plain = Built(Chain({{"C", "CG331"}, {"C", "CG331"}, {"C", "CG331"}}));
    Topology too_many = plain;
    too_many.natoms = 1000000000;
    Topology outside = plain;
    outside.angles.emplace_back(0, 1, 3);
    Topology short_records = plain;
    short_records.atoms.pop_back();
    Topology spaced = plain;
    spaced.atoms[2].resname = "U 0";
    Molecule unnamed;
    {
        TempDir dir;
        unnamed.LoadFromXYZ(dir.Write("u.xyz", "1\nu\nC 0 0 0\n\n\n\nCG331 0\n"), true, "");
    }
    const Topology no_radius = Built(Chain({{"C", "QX1"}, {"Og", "QX2"}}));
    const Topology found_without_radius = Built(Chain({{"C", "CG331"}, {"Og", "HGA3"}}));

    struct Case {
        const char* name;
        Topology topology;
        const char* message;
    };
    const Case cases[] = {
        {"end", with_type("end"),
         "The atom type \"end\" of atom 2 reads as the keyword \"END\" of parameter files."},
        {"Bonds", with_type("Bonds"),
         "The atom type \"Bonds\" of atom 2 reads as the keyword \"BONDS\" of parameter files."},
        {"cmap", with_type("cmap"),
         "The atom type \"cmap\" of atom 2 reads as the keyword \"CMAP\" of parameter files."},
        {"comment", with_type("CG!1"),
         "The atom type \"CG!1\" of atom 2 holds \"!\", which starts a comment in parameter files."},
        {"atom count", too_many,
         "A PSF file cannot hold 1000000000 atoms: its index columns take at most 999999999."},
        {"index", outside,
         "The angle list of the topology names atom 4, but the topology has 3 atoms."},
        {"records", short_records,
         "The topology holds 2 atom records and a molecule of 3 atoms, but an atom count of 3."},
        {"spaced residue name", spaced, "The residue name \"U 0\" of atom 3 is not one word."},
        {"empty residue name", Built(unnamed), "The residue name \"\" of atom 1 is not one word."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const chem_testing::Fatal fatal =
            chem_testing::RunFatal([&] { c.topology.Export(dir.path() + "/p"); });
        EXPECT_EQ(fatal.exit_code, 1) << c.name;
        EXPECT_EQ(fatal.message, c.message) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/p.psf")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/p-naive.prm")) << c.name;
    }
    // A type that the store holds needs no radius, a guess takes a missing one as 0; keywords
    // inside a name are no keywords.
    for (const Topology& t :
         {found_without_radius, no_radius, with_type("ENDS"), with_type("XBONDS")}) {
        TempDir dir;
        t.Export(dir.path() + "/p");
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/p-naive.prm"));
    }
}

TEST(TopologyExport, GaussianInputAndXYZFiles)
{
    // Atoms 1-2 bonded by the reaction (stored in the row of atom 2), 2-3 by a double bond.
    Molecule m = FromText("3\nthree\nO 0 0 0\nC 1.2 0 0\nH -0.5 2.25 1e-9\n\n2 3 2.0\n\n"
                          "2 0 0 2 0 0 1\n1 0 0 1 0 0 -1\n\nHGA1 0.09\nCG2O1 0.5\nNOTYPE -0.59\n");
    m.React(0, 1);
    Topology t = Built(m);
    TempDir dir;
    const std::string coordinates = "   O      0.00000000      0.00000000      0.00000000\n"
                                    "   C      1.20000000      0.00000000      0.00000000\n"
                                    "   H     -0.50000000      2.25000000      0.00000000\n";
    t.ExportGJF(dir.path() + "/t.gjf");
    EXPECT_EQ(ReadFile(dir.path() + "/t.gjf"),
              "#N Geom(Connectivity)\n\nGenerated by Velloquin\n\n0 1\n" + coordinates +
                  "\n1 2 1.0 \n2 3 2.0 \n3 \n\n");
    t.ExportBondingXYZ(dir.path() + "/t.xyz");
    EXPECT_EQ(ReadFile(dir.path() + "/t.xyz"), "3\nGenerated by Velloquin\n" + coordinates +
                                                    "\n1 2 1.0 \n2 3 2.0 \n3 \n");
    t.ExportRigidXYZ(dir.path() + "/r.xyz");
    EXPECT_EQ(ReadFile(dir.path() + "/r.xyz"),
              "3\nGenerated by Velloquin\n" + coordinates +
                  "par_all36_prot   q   epsilon (kJ/mol) sigma (AA)\n"
                  "  0.0900   0.1883   2.3876 # HGA1\n"
                  "  0.5000   0.4602   3.5636 # CG2O1\n"
                  " -0.5900   0.2000   3.8000 # NOTYPE\n");

    // A filled matrix names the bonds instead: here 1-2 and 2-3 of order 1 and 1-3 of order 2.5.
    t.bond_orders = {0, 1, 2.5, 1, 0, 1, 2.5, 1, 0};
    t.ExportBondingXYZ(dir.path() + "/t.xyz");
    const std::string xyz = ReadFile(dir.path() + "/t.xyz");
    EXPECT_EQ(xyz.substr(xyz.rfind("\n\n") + 2), "1 2 1.0 3 2.5 \n2 3 1.0 \n3 \n");
}

TEST(TopologyExport, LongNamesAreWrittenWholeAndReadBack)
{
    const std::string type(3000, 'Q');
    const Topology t = Built(Chain({{"C", type}, {"C", type}, {"H", "HGA1"}}));
    TempDir dir;
    t.Export(dir.path() + "/p");
    const std::string params = ReadFile(dir.path() + "/p-naive.prm");
    EXPECT_NE(params.find(type + " " + type + "    300.00000000      1.50000000 ! Guess\n"),
              std::string::npos);
    ostrel::MolecularMechanicsTopology psf;
    psf.LoadFromPSF(dir.path() + "/p.psf");
    ASSERT_EQ(psf.GetAtoms().size(), 3u);
    EXPECT_EQ(psf.GetAtoms()[0].type, type);
    ostrel::CHARMMParameterFiles read;
    read.AddFile(dir.path() + "/p-naive.prm");
    EXPECT_EQ(read.GetBondTable().count({type, type}), 1u);
    EXPECT_EQ(read.GetAngleTable().count({type, type, "HGA1"}), 1u);
    EXPECT_EQ(read.GetLennardJonesTable().count(type), 1u);
}
