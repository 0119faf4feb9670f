#include "charmm/CHARMMPotential.h"
#include "sys/RunStatus.h"
#include "sys/SettingsBlock.h"

namespace ostrel {

CHARMMPotential::CHARMMArgs::CHARMMArgs()
    : scaling14(1.0), rcutoff(15.0), rswitch(10.0), periodic(false), box_lengths{0.0, 0.0, 0.0},
      elec_scheme(0), num_grids{64, 64, 64}
{
}

void CHARMMPotential::CHARMMArgs::Set(const std::vector<std::string>& lines)
{
    spare_list.clear();
    const char* const positive = "Invalid argument \"%s\" for \"%s\". It should be a positive real number.";
    SettingsBlock::Apply(
        "charmm", lines,
        {{"scaling14", SettingsBlock::AnyReal(scaling14),
          "Invalid argument \"%s\" for \"%s\". It should be a real number."},
         {"rcutoff", SettingsBlock::RealAbove(rcutoff, 0.0), positive},
         {"rswitch", SettingsBlock::RealAbove(rswitch, 0.0), positive}},
        OSTREL_HERE);
}

}  // namespace ostrel
