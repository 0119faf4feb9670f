#ifndef OSTREL_MD_MOLECULARDYNAMICS_H
#define OSTREL_MD_MOLECULARDYNAMICS_H

#include <cstdint>
#include <string>
#include <sys/time.h>
#include <vector>

#include "geometry/Vec3D.h"
#include "md/NoseHooverChain.h"

namespace ostrel {

class Driver;

// NVT molecular dynamics with a Nose-Hoover chain thermostat. Inside the dynamics positions are
// in Angstrom, velocities in Angstrom/ps, masses in 0.1 g/mol, energies in J/mol and gradients
// in J/mol/Angstrom, so that a velocity change is gradient / mass x time with no further factor.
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

        // The longest chain the settings take: real chains hold a few thermostats, and every
        // one costs each step its share of the thermostat's work.
        static const int MaxChainLength = 100;
    };

    struct MDSnapshot;
    // The energy evaluator and the output writer, called by the loops through the snapshot.
    typedef void (*Operation)(const MDArgs& args, Driver& driver, MDSnapshot& snapshot);

    // The whole state of one dynamics run.
    struct MDSnapshot {
        std::string log_path;   // prefix + "-md-log.txt"
        std::string traj_path;  // prefix + "-md-traj.xyz"
        std::string vel_path;   // prefix + "-md-vel.xyz", never written
        std::string grad_path;  // prefix + "-md-grad.xyz", never written
        int num_atoms = 0;
        std::vector<double> masses;  // 0.1 g/mol
        std::vector<Vec3D> positions;
        std::vector<Vec3D> velocities;
        std::vector<Vec3D> gradient;  // of the latest evaluation
        NoseHooverChain thermostat;
        double thermostat_energy = 0.0;  // chain energy at the latest output
        std::int64_t step = 0;
        timeval last_time = {0, 0};  // end of the previous output
        timeval now_time = {0, 0};
        double kinetic = 0.0;  // at the latest output
        double potential = 0.0;
        double total = 0.0;
        double temperature = 0.0;  // Kelvin, at the latest output
        bool diverged = false;     // the run stopped at step: a number of it was not finite
        Operation evaluate = nullptr;
        Operation write = nullptr;
    };

    static const double kcalpmolToJpmol;
    static const double JpmolTokcalpmol;

    MolecularDynamics() {}
    ~MolecularDynamics() {}

    // Below this temperature (Kelvin) the chain's masses, which are proportional to it, are so
    // light that its momenta overflow within a few steps: the dynamics take it as 0 K.
    static const double LowestTemperature;

    // Fills the snapshot from the settings and the bundle: file names, masses, positions,
    // Maxwell-Boltzmann velocities at the target temperature, a fresh thermostat, step 0.
    void Initialize(const MDArgs& args, Driver& driver, MDSnapshot& snapshot) const;
    // Velocities of the n atoms drawn from the Maxwell-Boltzmann distribution of each mass,
    // without centre-of-mass motion, scaled so that the sum of m v^2 is 3 n R T.
    static void GenerateVelocities(double temperature, int n, const double* masses,
                                   Vec3D* velocities);
    static void GenerateVelocities(double temperature, int n, const double* masses,
                                   Vec3D* velocities, std::uint32_t seed);

    void Run(const MDArgs& args, Driver& driver, MDSnapshot& snapshot) const;
    void DoNVT(const MDArgs& args, Driver& driver, MDSnapshot& snapshot) const;
    void DoNVE(const MDArgs& args, Driver& driver, MDSnapshot& snapshot) const;
    // DoNVT with the RMSD metadynamics bias of the bundle on its collective-variable atoms.
    void DoMetaRMSD(const MDArgs& args, Driver& driver, MDSnapshot& snapshot) const;
    // Half the sum of m v^2; sets temperature from it.
    static double CalcKineticEnergy(int n, const double* masses, const Vec3D* velocities,
                                    double& temperature);
};

}  // namespace ostrel

#endif
