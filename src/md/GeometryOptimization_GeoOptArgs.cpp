#include "md/GeometryOptimization.h"
#include "sys/RunStatus.h"
#include "sys/SettingsBlock.h"

namespace ostrel {

GeometryOptimization::GeoOptArgs::GeoOptArgs() : num_steps(1000), epsilon(0.01) {}

void GeometryOptimization::GeoOptArgs::Set(const std::vector<std::string>& lines)
{
    SettingsBlock::Apply(
        "opt", lines,
        {{"num_steps", SettingsBlock::Integer(num_steps, 1),
          "Invalid argument \"%s\" for \"%s\". It should be a positive integer."},
         {"epsilon", SettingsBlock::RealAbove(epsilon, 0.0),
          "Invalid argument \"%s\" for \"%s\". It should be a positive real number."}},
        OSTREL_HERE);
}

}  // namespace ostrel
