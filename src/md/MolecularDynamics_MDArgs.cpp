#include "md/MolecularDynamics.h"
#include "sys/RunStatus.h"
#include "sys/SettingsBlock.h"
#include "sys/tinyfuns.h"

namespace ostrel {

MolecularDynamics::MDArgs::MDArgs()
    : num_steps(10000), dt(0.0005), temp(300.0), output_freq(100),
      prefix(RunStatus::GetJobName()), temp_nhc_substeps(50), temp_nhc_length(5),
      temp_nhc_tau(0.05)
{
}

void MolecularDynamics::MDArgs::Set(const std::vector<std::string>& lines)
{
    const char* const positive_integer =
        "Invalid argument \"%s\" for \"%s\". It should be a positive integer.";
    const char* const positive_real =
        "Invalid argument \"%s\" for \"%s\". It should be a positive real number.";
    SettingsBlock::Apply(
        "md", lines,
        {{"num_steps", SettingsBlock::Integer(num_steps, 0), positive_integer},
         {"dt", SettingsBlock::RealAbove(dt, 0.0), positive_real},
         {"temp", SettingsBlock::RealAtLeast(temp, 0.0),
          "Invalid argument \"%s\" for \"%s\". It should be a non-negative real number."},
         {"output_freq", SettingsBlock::Integer(output_freq, 1), positive_integer},
         {"temp_nhc_length", SettingsBlock::Integer(temp_nhc_length, 1, MaxChainLength),
          FormatText("Invalid argument \"%%s\" for \"%%s\". It should be a positive integer of "
                     "at most %d.",
                     MaxChainLength)},
         {"temp_nhc_tau", SettingsBlock::RealAbove(temp_nhc_tau, 0.0), positive_real}},
        OSTREL_HERE);
}

}  // namespace ostrel
