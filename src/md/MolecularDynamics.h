#ifndef OSTREL_MD_MOLECULARDYNAMICS_H
#define OSTREL_MD_MOLECULARDYNAMICS_H

#include <string>
#include <vector>

namespace ostrel {

// NVT molecular dynamics with a Nose-Hoover chain thermostat.
class MolecularDynamics {
public:
    // Dynamics settings, filled from the job file's "md" block.
    class MDArgs {
    public:
        MDArgs();
        ~MDArgs() {}
        void Set(const std::vector<std::string>& lines);

        int num_steps;          // steps after step 0; 0 runs no dynamics
        double dt;              // ps
        double temp;            // Kelvin
        int output_freq;        // steps between log lines and trajectory frames
        std::string prefix;     // base of the dynamics file names
        int temp_nhc_substeps;  // primitive thermostat steps per weight
        int temp_nhc_length;    // chain length
        double temp_nhc_tau;    // ps
    };
};

}  // namespace ostrel

#endif
