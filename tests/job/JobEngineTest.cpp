// The job engine as a user meets it: the built program on small job files.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/JobRun.h"

using testing_support::ErrorMessage;
using testing_support::RunJob;
using testing_support::TempDir;

namespace {

const char* const kUnit = "unit\nnode.xyz 2\nend\n";
const char* const kGrow = "grow\ndir_fn out\nend\n";

std::string NodeFile()
{
    return testing_support::ReadFile(testing_support::ExampleFile("paf-diamond/tetraphenylmethane.xyz"));
}

struct BadJob {
    std::string job;
    std::string message;  // up to the reporting function's name
};

}  // namespace

TEST(JobEngine, BadJobFilesEndTheRunWithTheirMessage)
{
    const std::string grow = kGrow;
    const std::string unit = kUnit;
    const std::string in_job = " (in src/job/JobEngine at line N, void ostrel::JobEngine::";
    const std::string in_charmm =
        " (in src/charmm/CHARMMPotential_CHARMMArgs at line N, void ostrel::CHARMMPotential::CHARMMArgs::Set(";
    const std::string in_opt =
        " (in src/md/GeometryOptimization_GeoOptArgs at line N, void ostrel::GeometryOptimization::GeoOptArgs::Set(";
    const std::string in_md =
        " (in src/md/MolecularDynamics_MDArgs at line N, void ostrel::MolecularDynamics::MDArgs::Set(";
    const BadJob cases[] = {
        {grow, "There should be as least one \"unit\" block." + in_job + "ParseInput("},
        {unit, "There should be as least one \"grow\" block." + in_job + "ParseInput("},
        {"unit\nnode.xyz\nend\n", "There should be 2 arguments for each building unit." + in_job + "ParseUnit("},
        {"unit\nnode.xyz 1 2\nend\n", "There should be 2 arguments for each building unit." + in_job + "ParseUnit("},
        {"unit\nnode.xyz 0\nend\n" + grow,
         "The number of units must be a non-negative integer but not \"0\"." + in_job + "ParseUnit("},
        {"unit\nnode.xyz 1.5\nend\n",
         "The number of units must be a non-negative integer but not \"1.5\"." + in_job + "ParseUnit("},
        {"unit\nend\n" + grow, "The \"unit\" block should name at least one building unit." + in_job + "ParseUnit("},
        {unit + "grow\nsteps\nend\n", "Unknown keyword in \"grow\": \"steps\"." + in_job + "ParseGrow("},
        {unit + "grow\nMD_freq\nend\n", "There should be one argument for \"MD_freq\"." + in_job + "ParseGrow("},
        {unit + "grow\nmd_freq 0\nend\n",
         "The molecular dynamics frequency (md_freq) must be a non-negative integer but not \"0\"." + in_job + "ParseGrow("},
        {unit + "grow\nmd_freq 2.5\nend\n",
         "The molecular dynamics frequency (md_freq) must be a non-negative integer but not \"2.5\"." + in_job + "ParseGrow("},
        {unit + "grow\nr_probe 0\nend\n",
         "The probe radius (r_probe) must be a non-negative real number but not \"0\"." + in_job + "ParseGrow("},
        {unit + "grow\nasa_freq 0\nend\n",
         "The ASA frequency (asa_freq) must be a non-negative integer but not \"0\"." + in_job + "ParseGrow("},
        {unit + "grow\nnum_steps x\nend\n",
         "The number of growing steps (num_steps) must be an integer but not \"x\"." + in_job + "ParseGrow("},
        {unit + "grow\nr_intra 4A\nend\n",
         "The intramolecular bond cutoff (r_intra) must be a real number but not \"4A\"." + in_job + "ParseGrow("},
        {unit + grow + "charmm\nRcutoff 0\nend\n",
         "Invalid argument \"0\" for \"Rcutoff\". It should be a positive real number." + in_charmm},
        {unit + grow + "charmm\nrswitch 12A\nend\n",
         "Invalid argument \"12A\" for \"rswitch\". It should be a positive real number." + in_charmm},
        {unit + grow + "charmm\nscaling14 half\nend\n",
         "Invalid argument \"half\" for \"scaling14\". It should be a real number." + in_charmm},
        {unit + grow + "charmm\nrcutoff\nend\n", "There should be one argument for \"rcutoff\"." + in_charmm},
        {unit + grow + "charmm\ncutoff 12\nend\n", "Unknown keyword in \"charmm\": \"cutoff\"." + in_charmm},
        {unit + grow + "opt\nnum_steps 0\nend\n",
         "Invalid argument \"0\" for \"num_steps\". It should be a positive integer." + in_opt},
        {unit + grow + "opt\nNUM_STEPS x\nend\n",
         "Invalid argument \"x\" for \"NUM_STEPS\". It should be a positive integer." + in_opt},
        {unit + grow + "opt\nepsilon 1 2\nend\n", "There should be one argument for \"epsilon\"." + in_opt},
        {unit + grow + "md\nnum_steps -3\nend\n",
         "Invalid argument \"-3\" for \"num_steps\". It should be a positive integer." + in_md},
        {unit + grow + "md\nnum_steps 1e3\nend\n",
         "Invalid argument \"1e3\" for \"num_steps\". It should be a positive integer." + in_md},
        {unit + grow + "md\ntemp -1\nend\n",
         "Invalid argument \"-1\" for \"temp\". It should be a non-negative real number." + in_md},
        {unit + grow + "md\ndt 0\nend\n", "Invalid argument \"0\" for \"dt\". It should be a positive real number." + in_md},
        {unit + grow + "md\noutput_freq 0\nend\n",
         "Invalid argument \"0\" for \"output_freq\". It should be a positive integer." + in_md},
        {unit + grow + "md\ntemp_nhc_tau 0\nend\n",
         "Invalid argument \"0\" for \"temp_nhc_tau\". It should be a positive real number." + in_md},
        {unit + grow + "md\ntemp_nhc_substeps 10\nend\n", "Unknown keyword in \"md\": \"temp_nhc_substeps\"." + in_md},
        // A chain that no machine runs in useful time, or at all.
        {unit + grow + "md\ntemp_nhc_length 101\nend\n",
         "Invalid argument \"101\" for \"temp_nhc_length\". It should be a positive integer of at "
         "most 100." + in_md},
        {unit + grow + "md\ntemp_nhc_length 2147483647\nend\n",
         "Invalid argument \"2147483647\" for \"temp_nhc_length\". It should be a positive integer "
         "of at most 100." + in_md},
        {unit + grow + "md\ndt\nend\n", "There should be one argument for \"dt\"." + in_md},
        {"unit\nmissing.xyz 1\nend\n" + grow,
         "Cannot open XYZ file \" missing.xyz \". (in src/chem/Molecule at line N, bool ostrel::Molecule::LoadFromXYZ("},
    };
    for (const BadJob& c : cases) {
        TempDir dir;
        dir.Write("node.xyz", NodeFile());
        testing_support::ProgramResult r = RunJob(dir, c.job);
        EXPECT_EQ(r.exit_code, 1) << c.job;
        EXPECT_EQ(ErrorMessage(r.out).substr(0, c.message.size()), c.message) << c.job;
    }
}

TEST(JobEngine, NonFiniteSettingsAreRefusedBeforeGrowth)
{
    // The number parser reads 1e400 as infinity; every real setting refuses it with its range
    // message, before the output directory exists.
    const std::string unit = kUnit;
    const std::string grow = kGrow;
    const std::string in_job = " (in src/job/JobEngine at line N, void ostrel::JobEngine::ParseGrow(";
    const std::string in_charmm = " (in src/charmm/CHARMMPotential_CHARMMArgs at line N, ";
    const std::string in_opt = " (in src/md/GeometryOptimization_GeoOptArgs at line N, ";
    const std::string in_md = " (in src/md/MolecularDynamics_MDArgs at line N, ";
    const std::string positive = "It should be a positive real number.";
    const BadJob cases[] = {
        {unit + "grow\ndir_fn out\nr_probe 1e400\nend\n",
         "The probe radius (r_probe) must be a non-negative real number but not \"1e400\"." + in_job},
        {unit + "grow\ndir_fn out\nr_intra -1e999\nend\n",
         "The intramolecular bond cutoff (r_intra) must be a real number but not \"-1e999\"." + in_job},
        {unit + grow + "charmm\nscaling14 1e400\nend\n",
         "Invalid argument \"1e400\" for \"scaling14\". It should be a real number." + in_charmm},
        {unit + grow + "charmm\nrcutoff 1e999\nend\n", "Invalid argument \"1e999\" for \"rcutoff\". " + positive + in_charmm},
        {unit + grow + "charmm\nrswitch 1e400\nend\n", "Invalid argument \"1e400\" for \"rswitch\". " + positive + in_charmm},
        {unit + grow + "opt\nepsilon 1e400\nend\n", "Invalid argument \"1e400\" for \"epsilon\". " + positive + in_opt},
        {unit + grow + "md\ndt 1e400\nend\n", "Invalid argument \"1e400\" for \"dt\". " + positive + in_md},
        {unit + grow + "md\ntemp 1e400\nend\n",
         "Invalid argument \"1e400\" for \"temp\". It should be a non-negative real number." + in_md},
        {unit + grow + "md\ntemp_nhc_tau 1e400\nend\n",
         "Invalid argument \"1e400\" for \"temp_nhc_tau\". " + positive + in_md},
    };
    for (const BadJob& c : cases) {
        TempDir dir;
        dir.Write("node.xyz", NodeFile());
        testing_support::ProgramResult r = RunJob(dir, c.job, testing_support::HangLimit);
        EXPECT_EQ(r.exit_code, 1) << c.job;
        EXPECT_EQ(ErrorMessage(r.out).substr(0, c.message.size()), c.message) << c.job;
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out")) << c.job;
    }
}

TEST(JobEngine, SettingsEchoShowsDefaultsAndTheUnits)
{
    TempDir dir;
    dir.Write("node.xyz", NodeFile());
    // The echo comes before the growth: an output directory that cannot be made ends the run
    // right after it, before the default relaxation with its dynamics.
    dir.Write("Out", "");
    testing_support::ProgramResult r =
        RunJob(dir, "UNIT\nnode.xyz 2\nnode.xyz\t1\nend\ngrow\nDIR_FN Out\nnum_steps 0\nend\nopt\nend\n");
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(testing_support::ErrorMessage(r.out).find("Cannot create directory \"Out\""), 0u);
    const std::string site = "  Type A: 0\n   Link: %d  Leave: %d \n  Type B: 0\n   Link: %d  Leave: %d \n";
    std::string sites;
    const int para[4][2] = {{5, 10}, {16, 21}, {27, 32}, {38, 43}};
    for (int s = 0; s < 4; ++s) {
        char text[256];
        std::snprintf(text, sizeof(text), site.c_str(), para[s][0], para[s][1], para[s][0], para[s][1]);
        sites += "  Site " + std::to_string(s + 1) + "\n" + text;
    }
    const std::string units =
        "-- Building Units --\nUnit 1:\n Read from:         node.xyz\n # to build:        2\n"
        " # atoms:           45\n # reactive sites:  4\n" + sites +
        "Unit 2:\n Read from:         node.xyz\n # to build:        1\n"
        " # atoms:           45\n # reactive sites:  4\n" + sites + "\n";
    const std::string settings =
        " -- CHARMM Potential --\n"
        "1-4 Scaling factor:      1.00000000\n"
        "Cutoff radius:          15.00000000 Angstrom\n"
        "Switch radius:          10.00000000 Angstrom\n"
        "The periodic boundary condition is turned off.\n"
        "The electrostatic interaction calculation scheme: Cutoff\n\n"
        " -- Geometry Optimization --\n"
        "Maximum # of steps:  1000\n"
        "Convergence epsilon: 0.01000000\n\n"
        " -- Molecular Dynamics --\n"
        "MD Step size:                         0.00050000 ps\n"
        "# of MD steps:                        10000 = 5.000 ps\n"
        "MD Output frequency:                  100 = 0.050 ps\n"
        "Initial temperature:                  300.00000000 Kelvin\n"
        "Temperature Nose-Hoover chain length: 5\n"
        "Temperature Nose-Hoover chain tau:    0.050 ps\n"
        "Initial velocities are obtained from Boltzmann distribution.\n\n"
        " -- Polymer Growing --\n"
        "All intermediates will be saved to \"Out\".\n";
    EXPECT_NE(r.out.find("CUDA is disabled in this version.\n\n" + units + settings), std::string::npos) << r.out;
}

TEST(JobEngine, ChangedSettingsAreEchoed)
{
    TempDir dir;
    dir.Write("node.xyz", NodeFile());
    testing_support::ProgramResult r = RunJob(
        dir, "unit\nnode.xyz 2\nnode.xyz\t1\nend\ngrow\ndir_fn out\nnum_steps 0\nend\n"
             "charmm\nrswitch 16\nscaling14 -0.5\n"
                                  "rcutoff 9\nRCUTOFF 15\nend\nopt\nNUM_STEPS 500\nepsilon 2\nend\n"
                                  "md\nnum_steps 0\ntemp 0\noutput_freq 10\noutput_freq 20\ndt 0.001\nend\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("1-4 Scaling factor:     -0.50000000\nCutoff radius:          15.00000000 Angstrom\n"
                         "Switch radius:          16.00000000 Angstrom\n"
                         " Switch and shift function for nonbonded interactions are turned off.\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Maximum # of steps:  500\nConvergence epsilon: 2.00000000\n"), std::string::npos);
    EXPECT_NE(r.out.find("# of MD steps:                        0 = 0.000 ps\n"
                         "MD Output frequency:                  20 = 0.020 ps\n"
                         "Initial temperature:                  0.00000000 Kelvin\n"),
              std::string::npos);
    // Each line of the unit block is a unit of its own, even with the same file.
    EXPECT_NE(r.out.find("Unit \"node.xyz\": U0\nUnit \"node.xyz\": U1\n\n"), std::string::npos);
}
