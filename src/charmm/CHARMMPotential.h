#ifndef OSTREL_CHARMM_CHARMMPOTENTIAL_H
#define OSTREL_CHARMM_CHARMMPOTENTIAL_H

#include <string>
#include <vector>

namespace ostrel {

// The CHARMM force field of one system.
class CHARMMPotential {
public:
    // Force-field settings, filled from the job file's "charmm" block.
    class CHARMMArgs {
    public:
        CHARMMArgs();
        ~CHARMMArgs() {}
        void Set(const std::vector<std::string>& lines);

        std::string spare_text;
        std::vector<std::string> spare_list;
        double scaling14;    // scale of the 1-4 electrostatic pair energies
        double rcutoff;      // nonbonded cutoff, Angstrom
        double rswitch;      // start of the Lennard-Jones switching, Angstrom
        bool periodic;
        double box_lengths[3];  // Angstrom
        int elec_scheme;        // 0 cutoff, 1 particle mesh Ewald
        int num_grids[3];
    };
};

}  // namespace ostrel

#endif
