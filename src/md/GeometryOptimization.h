#ifndef OSTREL_MD_GEOMETRYOPTIMIZATION_H
#define OSTREL_MD_GEOMETRYOPTIMIZATION_H

#include <string>
#include <vector>

namespace ostrel {

// Energy minimisation by L-BFGS.
class GeometryOptimization {
public:
    // Optimiser settings, filled from the job file's "opt" block.
    class GeoOptArgs {
    public:
        GeoOptArgs();
        ~GeoOptArgs() {}
        void Set(const std::vector<std::string>& lines);

        int num_steps;   // iteration limit
        double epsilon;  // convergence threshold
    };
};

}  // namespace ostrel

#endif
