#include "job/JobEngine.h"

#include "sys/Parser.h"
#include "sys/RunStatus.h"
#include "sys/SettingsBlock.h"
#include "sys/lmfprintf.h"

namespace ostrel {

namespace {

void PrintAtoms(const std::vector<int>& atoms)
{
    for (int a : atoms) mprintf("%d ", a + 1);
}

// One side of a reactive site: its type, then its link and leaving atoms numbered from 1.
void PrintSide(const char* side, int type, const std::vector<int>& link,
               const std::vector<int>& leave)
{
    mprintf("  Type %s: %d\n", side, type);
    mprintf("   Link: ");
    PrintAtoms(link);
    mprintf(" Leave: ");
    PrintAtoms(leave);
    mprintf("\n");
}

}  // namespace

void JobEngine::Run(const InputFile& file)
{
    ParseInput(file);
    mprintf("-- Building Units --\n");
    std::vector<std::pair<Molecule, int> > loaded;
    for (std::size_t k = 0; k < units.size(); ++k) {
        mprintf("Unit %d:\n", static_cast<int>(k) + 1);
        mprintf(" Read from:         %s\n", units[k].first.c_str());
        mprintf(" # to build:        %d\n", units[k].second);
        Molecule unit;
        unit.LoadFromXYZ(units[k].first, true, "U" + std::to_string(k));
        PrintUnit(unit);
        loaded.emplace_back(unit, units[k].second);
    }
    mprintf("\n");
    if (!PrintCHARMMSettings())
        RunStatus::ErrorTerminate("Unknown electrostatic interaction scheme: %d." OSTREL_AT,
                                  args.charmm_args.elec_scheme, OSTREL_HERE);
    PrintRelaxSettings();
    FrameworkBuilder builder;
    builder.Grow(args, loaded);
}

void JobEngine::PrintUnit(const Molecule& unit) const
{
    const std::vector<Molecule::ReactiveSite>& sites = unit.GetReactiveSites();
    mprintf(" # atoms:           %d\n", unit.GetNumAtoms());
    mprintf(" # reactive sites:  %d\n", static_cast<int>(sites.size()));
    for (std::size_t j = 0; j < sites.size(); ++j) {
        mprintf("  Site %d\n", static_cast<int>(j) + 1);
        PrintSide("A", sites[j].typeA, sites[j].linkA, sites[j].leaveA);
        PrintSide("B", sites[j].typeB, sites[j].linkB, sites[j].leaveB);
    }
}

bool JobEngine::PrintCHARMMSettings() const
{
    const CHARMMPotential::CHARMMArgs& c = args.charmm_args;
    mprintf(" -- CHARMM Potential --\n");
    mprintf("1-4 Scaling factor: %15.8f\n", c.scaling14);
    mprintf("Cutoff radius:      %15.8f Angstrom\n", c.rcutoff);
    mprintf("Switch radius:      %15.8f Angstrom\n", c.rswitch);
    if (c.rswitch > c.rcutoff)
        mprintf(" Switch and shift function for nonbonded interactions are turned off.\n");
    if (c.periodic) {
        mprintf("The periodic boundary condition is turned on:\n");
        const char* const names[3] = {" LX:", " LY:", " LZ:"};
        for (int k = 0; k < 3; ++k)
            mprintf("%s     %15.5f Angstrom   = %15.5f nm\n", names[k], c.box_lengths[k],
                    c.box_lengths[k] * 0.1);
        const double volume = c.box_lengths[0] * c.box_lengths[1] * c.box_lengths[2];
        mprintf(" Volume: %15.5f Angstrom^3 = %15.5f nm^3\n", volume, volume * 0.001);
    } else {
        mprintf("The periodic boundary condition is turned off.\n");
    }
    mprintf("The electrostatic interaction calculation scheme: ");
    if (c.elec_scheme == 0) {
        mprintf("Cutoff\n");
    } else if (c.elec_scheme == 1) {
        mprintf("Particle mesh Ewald\n");
        mprintf(" Number of Grids: %d x %d x %d\n", c.num_grids[0], c.num_grids[1], c.num_grids[2]);
    } else {
        return false;
    }
    mprintf("\n");
    return true;
}

void JobEngine::PrintRelaxSettings() const
{
    const GeometryOptimization::GeoOptArgs& o = args.geoopt_args;
    mprintf(" -- Geometry Optimization --\n");
    mprintf("Maximum # of steps:  %d\n", o.num_steps);
    mprintf("Convergence epsilon: %.8f\n", o.epsilon);
    mprintf("\n");

    const MolecularDynamics::MDArgs& m = args.md_args;
    mprintf(" -- Molecular Dynamics --\n");
    mprintf("MD Step size:                         %.8f ps\n", m.dt);
    mprintf("# of MD steps:                        %d = %.3f ps\n", m.num_steps, m.num_steps * m.dt);
    mprintf("MD Output frequency:                  %d = %.3f ps\n", m.output_freq,
            m.output_freq * m.dt);
    mprintf("Initial temperature:                  %.8f Kelvin\n", m.temp);
    mprintf("Temperature Nose-Hoover chain length: %d\n", m.temp_nhc_length);
    mprintf("Temperature Nose-Hoover chain tau:    %.3f ps\n", m.temp_nhc_tau);
    mprintf("Initial velocities are obtained from Boltzmann distribution.\n");
    mprintf("\n");
}

void JobEngine::ParseInput(const InputFile& file)
{
    std::vector<std::string> lines;
    if (!file.GetOption("unit", lines))
        RunStatus::ErrorTerminate("There should be as least one \"%s\" block." OSTREL_AT, "unit",
                                  OSTREL_HERE);
    ParseUnit(lines);
    if (!file.GetOption("grow", lines))
        RunStatus::ErrorTerminate("There should be as least one \"%s\" block." OSTREL_AT, "grow",
                                  OSTREL_HERE);
    ParseGrow(lines);
    ParseRelax(file);
}

void JobEngine::ParseUnit(const std::vector<std::string>& lines)
{
    units.clear();
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        Parser::SplitSentence(line, words);
        if (words.empty()) continue;  // a line of form feeds or vertical tabs names nothing
        if (words.size() != 2)
            RunStatus::ErrorTerminate("There should be 2 arguments for each building unit." OSTREL_AT,
                                      OSTREL_HERE);
        int count = 0;
        if (!Parser::ParseInteger(words[1], count) || count < 1)
            RunStatus::ErrorTerminate(
                "The number of units must be a non-negative integer but not \"%s\"." OSTREL_AT,
                words[1].c_str(), OSTREL_HERE);
        units.emplace_back(words[0], count);
    }
    // The growth starts from the first unit, so there must be one.
    if (units.empty())
        RunStatus::ErrorTerminate("The \"unit\" block should name at least one building unit." OSTREL_AT,
                                  OSTREL_HERE);
}

void JobEngine::ParseGrow(const std::vector<std::string>& lines)
{
    SettingsBlock::Apply(
        "grow", lines,
        {{"dir_fn", SettingsBlock::Text(args.dir_fn), ""},
         {"md_freq", SettingsBlock::Integer(args.md_freq, 1),
          "The molecular dynamics frequency (md_freq) must be a non-negative integer but not \"%s\"."},
         {"r_probe", SettingsBlock::RealAbove(args.r_probe, 0.0),
          "The probe radius (r_probe) must be a non-negative real number but not \"%s\"."},
         {"asa_freq", SettingsBlock::Integer(args.asa_freq, 1),
          "The ASA frequency (asa_freq) must be a non-negative integer but not \"%s\"."},
         {"num_steps", SettingsBlock::AnyInteger(args.num_steps),
          "The number of growing steps (num_steps) must be an integer but not \"%s\"."},
         {"r_intra", SettingsBlock::AnyReal(args.r_intra),
          "The intramolecular bond cutoff (r_intra) must be a real number but not \"%s\"."}},
        OSTREL_HERE);
}

void JobEngine::ParseRelax(const InputFile& file)
{
    std::vector<std::string> lines;
    if (file.GetOption("charmm", lines)) args.charmm_args.Set(lines);
    if (file.GetOption("opt", lines)) args.geoopt_args.Set(lines);
    if (file.GetOption("md", lines)) args.md_args.Set(lines);
}

}  // namespace ostrel
