#ifndef OSTREL_MD_NOSEHOOVERCHAIN_H
#define OSTREL_MD_NOSEHOOVERCHAIN_H

#include <vector>

#include "geometry/Vec3D.h"

namespace ostrel {

// Nose-Hoover chain thermostat of M variables coupled to the kinetic energy of N particles,
// integrated with the multiple-time-step scheme and a seven-weight Suzuki-Yoshida
// factorisation. Units as the dynamics use them: J/mol, ps, Kelvin, particle masses in
// 0.1 g/mol and velocities in Angstrom/ps, so that the sum of m v^2 is twice the kinetic energy.
class NoseHooverChain {
public:
    static const double Rgas;        // J/(mol K)
    static const double Weights[7];  // Suzuki-Yoshida weights, used in this order
    static const int Order = 7;

    // A placeholder that a configured thermostat is assigned over.
    NoseHooverChain();
    // Chain of chain_length variables at temperature (K) with time constant tau (ps); ndof
    // enters the mass of the first variable only. Null positions or momenta start at zero.
    NoseHooverChain(int dimension, int chain_length, int num_particles, double temperature,
                    double tau, double ndof, const double* positions, const double* momenta);
    ~NoseHooverChain() {}

    // Half a time step (dt/2) of the chain with nc primitive steps per weight; scales the N
    // velocities in place. Each overload acts on velocities of its own dimension (1 or 3); at
    // another dimension the kinetic energy counts as 0 and the velocities stay as they are.
    // A thermostat without positive temperature or masses neither moves nor scales.
    void Integrate(double dt, int nc, const double* masses, Vec3D* velocities);
    void Integrate(double dt, int nc, const double* masses, double* velocities);
    // One primitive step of length d at the kinetic value (sum of m v^2); returns the factor by
    // which it scales the velocities.
    double PrimitiveIntegrate(double d, double kinetic);
    // Energy of the chain variables, J/mol.
    double CalcVirtualEnergy() const;

    int GetDimension() const { return dimension; }
    int GetChainLength() const { return chain_length; }
    int GetNumParticles() const { return num_particles; }
    double GetTemp() const { return kT * 0.12027239580856473; }
    double GetTau() const { return tau; }
    const std::vector<double>& GetMasses() const { return masses; }
    const std::vector<double>& GetCoords() const { return coords; }
    const std::vector<double>& GetMomenta() const { return momenta; }

private:
    // Whether the chain can move: a positive temperature and positive masses.
    bool IsActive() const;
    // Scale factor of half a time step at the kinetic value; advances the chain.
    double HalfStepScale(double dt, int nc, double kinetic);
    double NumDegreesOfFreedom() const { return static_cast<double>(dimension) * num_particles; }

    int dimension = 3;
    int chain_length = 0;
    int num_particles = 0;
    double kT = 0.0;
    double tau = 0.0;
    std::vector<double> masses;   // Q_j
    std::vector<double> coords;   // xi_j
    std::vector<double> momenta;  // p_j
    std::vector<double> forces;   // G_j, work space
    std::vector<double> decays;   // exp(-d p_(j+1) / (4 Q_(j+1))), work space
};

}  // namespace ostrel

#endif
