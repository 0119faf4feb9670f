#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <cmath>
#include <ctime>

#include "chem/Driver.h"
#include "md/MolecularDynamics.h"

namespace ostrel {

const double MolecularDynamics::kcalpmolToJpmol = 4184.000030091274;
const double MolecularDynamics::JpmolTokcalpmol = 0.00023900573441874113;

void MolecularDynamics::GenerateVelocities(double temperature, int n, const double* masses,
                                           Vec3D* velocities)
{
    GenerateVelocities(temperature, n, masses, velocities,
                       static_cast<std::uint32_t>(std::time(nullptr)));
}

void MolecularDynamics::GenerateVelocities(double temperature, int n, const double* m, Vec3D* v,
                                           std::uint32_t seed)
{
    if (n <= 0) return;
    boost::random::mt19937 engine(seed);
    boost::random::normal_distribution<double> normal(0.0, 1.0);
    // Each component is normal with variance kT/m; a massless atom stays at rest.
    const double kT = NoseHooverChain::Rgas * temperature;
    for (int i = 0; i < n; ++i) {
        const double z = normal(engine);
        const double y = normal(engine);
        const double x = normal(engine);
        const double sigma = m[i] > 0.0 && kT > 0.0 ? std::sqrt(kT / m[i]) : 0.0;
        v[i] = Vec3D(sigma * x, sigma * y, sigma * z);
    }

    // Remove the velocity of the centre of mass.
    double total_mass = 0.0;
    Vec3D momentum;
    for (int i = 0; i < n; ++i) {
        if (!(m[i] > 0.0)) continue;
        total_mass += m[i];
        momentum.x += m[i] * v[i].x;
        momentum.y += m[i] * v[i].y;
        momentum.z += m[i] * v[i].z;
    }
    if (total_mass > 0.0)
        for (int i = 0; i < n; ++i) {
            if (!(m[i] > 0.0)) continue;
            v[i].x -= momentum.x / total_mass;
            v[i].y -= momentum.y / total_mass;
            v[i].z -= momentum.z / total_mass;
        }

    // Scale to the sum of m v^2 = 3 n R T; nothing to scale when no atom moves (one atom, 0 K).
    double g = 0.0;
    for (int i = 0; i < n; ++i) g += m[i] * (v[i].x * v[i].x + v[i].y * v[i].y + v[i].z * v[i].z);
    const double factor = g > 0.0 ? std::sqrt(temperature * 24.9433794 / g * n) : 0.0;
    for (int i = 0; i < n; ++i) {
        v[i].x *= factor;
        v[i].y *= factor;
        v[i].z *= factor;
    }
}

}  // namespace ostrel
