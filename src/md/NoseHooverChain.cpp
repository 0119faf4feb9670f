#include "md/NoseHooverChain.h"

#include <cmath>

namespace ostrel {

const double NoseHooverChain::Rgas = 8.3144598;
const double NoseHooverChain::Weights[7] = {0.78451361047756,   0.235573213359357,
                                            -1.17767998417887,  1.315186320683906,
                                            -1.17767998417887,  0.235573213359357,
                                            0.78451361047756};

NoseHooverChain::NoseHooverChain() {}

NoseHooverChain::NoseHooverChain(int dimension_, int chain_length_, int num_particles_,
                                 double temperature, double tau_, double ndof,
                                 const double* positions, const double* momenta_)
    : dimension(dimension_), chain_length(chain_length_), num_particles(num_particles_),
      kT(Rgas * temperature), tau(tau_)
{
    const std::size_t m = chain_length > 0 ? static_cast<std::size_t>(chain_length) : 0;
    masses.assign(m, tau * tau * kT);
    if (m > 0) masses[0] = ndof * tau * tau * kT;
    coords.assign(m, 0.0);
    momenta.assign(m, 0.0);
    forces.assign(m, 0.0);
    decays.assign(m, 0.0);
    for (std::size_t j = 0; j < m; ++j) {
        if (positions) coords[j] = positions[j];
        if (momenta_) momenta[j] = momenta_[j];
    }
}

bool NoseHooverChain::IsActive() const
{
    if (!(kT > 0.0) || masses.empty()) return false;
    for (double q : masses)
        if (!(q > 0.0)) return false;
    return true;
}

void NoseHooverChain::Integrate(double dt, int nc, const double* m, Vec3D* v)
{
    if (!IsActive()) return;
    double kinetic = 0.0;
    if (dimension == 3)
        for (int i = 0; i < num_particles; ++i)
            kinetic += m[i] * (v[i].x * v[i].x + v[i].y * v[i].y + v[i].z * v[i].z);
    const double s = HalfStepScale(dt, nc, kinetic);
    if (dimension != 3) return;
    for (int i = 0; i < num_particles; ++i) {
        v[i].x *= s;
        v[i].y *= s;
        v[i].z *= s;
    }
}

void NoseHooverChain::Integrate(double dt, int nc, const double* m, double* v)
{
    if (!IsActive()) return;
    double kinetic = 0.0;
    if (dimension == 1)
        for (int i = 0; i < num_particles; ++i) kinetic += m[i] * v[i] * v[i];
    const double s = HalfStepScale(dt, nc, kinetic);
    if (dimension != 1) return;
    for (int i = 0; i < num_particles; ++i) v[i] *= s;
}

double NoseHooverChain::HalfStepScale(double dt, int nc, double kinetic)
{
    double s = 1.0;
    for (double w : Weights) {
        const double d = ((dt * 0.5) / nc) * w;
        for (int k = 0; k < nc; ++k) s *= PrimitiveIntegrate(d, kinetic * s * s);
    }
    return s;
}

double NoseHooverChain::PrimitiveIntegrate(double d, double kinetic)
{
    if (!IsActive()) return 1.0;
    const int m = chain_length;
    const double ndof = NumDegreesOfFreedom();
    std::vector<double>& Q = masses;
    std::vector<double>& p = momenta;
    std::vector<double>& G = forces;

    G[0] = kinetic - ndof * kT;
    for (int j = 1; j < m; ++j) G[j] = p[j - 1] * p[j - 1] / Q[j - 1] - kT;

    // Each decay factor is used twice: p_(j+1) does not change between its two uses.
    std::vector<double>& e = decays;
    p[m - 1] += 0.5 * d * G[m - 1];
    for (int j = m - 2; j >= 0; --j) {
        e[j] = std::exp(-0.25 * d * p[j + 1] / Q[j + 1]);
        p[j] = (p[j] * e[j] + 0.5 * d * G[j]) * e[j];
    }
    for (int j = 0; j < m; ++j) coords[j] += d * p[j] / Q[j];

    const double f = std::exp(-d * p[0] / Q[0]);
    G[0] = kinetic * f * f - ndof * kT;
    for (int j = 0; j <= m - 2; ++j) {
        p[j] = (p[j] * e[j] + 0.5 * d * G[j]) * e[j];
        G[j + 1] = p[j] * p[j] / Q[j] - kT;
    }
    p[m - 1] += 0.5 * d * G[m - 1];
    return f;
}

double NoseHooverChain::CalcVirtualEnergy() const
{
    if (!IsActive()) return 0.0;
    double energy = 0.0;
    for (int j = 0; j < chain_length; ++j) energy += momenta[j] * momenta[j] / (2.0 * masses[j]);
    double positions = NumDegreesOfFreedom() * coords[0];
    for (int j = 1; j < chain_length; ++j) positions += coords[j];
    return energy + kT * positions;
}

}  // namespace ostrel
