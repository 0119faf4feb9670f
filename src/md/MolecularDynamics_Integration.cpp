#include <cmath>

#include "chem/Driver.h"
#include "md/MolecularDynamics.h"
#include "sys/RunStatus.h"

namespace ostrel {

namespace {

// 2 / (3 R) with R = 8.3144598 J/(mol K).
const double kTemperatureFactor = 0.08018159720570982;

// Sum of m |v|^2 over the atoms.
double SumMassVelocity2(int n, const double* m, const Vec3D* v)
{
    double sum = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : sum)
    for (int i = 0; i < n; ++i) sum += m[i] * Dot(v[i], v[i]);
    return sum;
}

double TemperatureOf(double kinetic, int n)
{
    return n > 0 ? (kinetic / n) * kTemperatureFactor : 0.0;
}

// Kinetic energy, total and temperature of the snapshot; bias adds to the total.
void UpdateKinetic(MolecularDynamics::MDSnapshot& s, double bias)
{
    s.kinetic = 0.5 * SumMassVelocity2(s.num_atoms, s.masses.data(), s.velocities.data());
    s.total = s.kinetic + s.potential + bias;
    s.temperature = TemperatureOf(s.kinetic, s.num_atoms);
}

// v -= (dt/2) g / m for every atom.
void Kick(double dt, MolecularDynamics::MDSnapshot& s)
{
    const double half = 0.5 * dt;
    const double* m = s.masses.data();
    const Vec3D* g = s.gradient.data();
    Vec3D* v = s.velocities.data();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < s.num_atoms; ++i) {
        const double f = half * (1.0 / m[i]);
        v[i] -= f * g[i];
    }
}

// Half kick, then x += dt v for every atom.
void KickAndDrift(double dt, MolecularDynamics::MDSnapshot& s)
{
    Kick(dt, s);
    const Vec3D* v = s.velocities.data();
    Vec3D* x = s.positions.data();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < s.num_atoms; ++i) x[i] += dt * v[i];
}

bool IsOutputStep(const MolecularDynamics::MDArgs& args, std::int64_t step)
{
    return step % args.output_freq == 0 || step == args.num_steps;
}

// A run whose energy is no longer a finite number has diverged: it is written out at once and
// stops, so that no later evaluation sees positions that are not finite.
bool Diverged(const MolecularDynamics::MDSnapshot& s)
{
    return !std::isfinite(s.potential);
}

void ThermostatHalfStep(const MolecularDynamics::MDArgs& args, MolecularDynamics::MDSnapshot& s)
{
    s.thermostat.Integrate(args.dt, args.temp_nhc_substeps, s.masses.data(), s.velocities.data());
}

// Step 0: energies of the starting structure and the first output.
void StartNVT(const MolecularDynamics::MDArgs& args, Driver& driver,
                     MolecularDynamics::MDSnapshot& s)
{
    s.evaluate(args, driver, s);
    UpdateKinetic(s, 0.0);
    s.thermostat_energy = s.thermostat.CalcVirtualEnergy();
    RunStatus::GetTime(s.last_time);
    s.write(args, driver, s);
}

// The collective variable must name atoms of the system, as many as the bias was set up for.
void CheckCollectiveVariable(const Driver& driver, int num_atoms)
{
    for (int atom : driver.cv_atoms)
        if (atom < 0 || atom >= num_atoms)
            RunStatus::ErrorTerminate("Invalid atom index \"%d\" in the collective variable. It "
                                      "should be in [1, %d]." OSTREL_AT,
                                      atom + 1, num_atoms, OSTREL_HERE);
    const int k = static_cast<int>(driver.cv_atoms.size());
    if (driver.metadynamics.GetNumAtoms() != k)
        RunStatus::ErrorTerminate("The metadynamics bias is set up for %d atoms, but the collective "
                                  "variable has %d." OSTREL_AT,
                                  driver.metadynamics.GetNumAtoms(), k, OSTREL_HERE);
}

// Bias energy of the collective-variable atoms at the current positions (kept in positions);
// its gradient is added to the snapshot's.
double AddBias(Driver& driver, MolecularDynamics::MDSnapshot& s, std::vector<Vec3D>& positions,
               std::vector<Vec3D>& gradient)
{
    const std::vector<int>& atoms = driver.cv_atoms;
    for (std::size_t j = 0; j < atoms.size(); ++j) {
        positions[j] = s.positions[atoms[j]];
        gradient[j] = Vec3D();
    }
    const double bias = driver.metadynamics.CalcBias(positions.data(), gradient.data());
    for (std::size_t j = 0; j < atoms.size(); ++j) {
        s.gradient[atoms[j]] += gradient[j];
    }
    return bias;
}

}  // namespace

void MolecularDynamics::Run(const MDArgs& args, Driver& driver, MDSnapshot& snapshot) const
{
    DoNVT(args, driver, snapshot);
}

void MolecularDynamics::DoNVT(const MDArgs& args, Driver& driver, MDSnapshot& s) const
{
    StartNVT(args, driver, s);
    if (Diverged(s)) return;
    for (++s.step; s.step <= args.num_steps; ++s.step) {
        ThermostatHalfStep(args, s);
        KickAndDrift(args.dt, s);
        s.evaluate(args, driver, s);
        Kick(args.dt, s);
        ThermostatHalfStep(args, s);
        if (IsOutputStep(args, s.step) || Diverged(s)) {
            UpdateKinetic(s, 0.0);
            s.thermostat_energy = s.thermostat.CalcVirtualEnergy();
            s.write(args, driver, s);
        }
        if (Diverged(s)) return;
    }
}

void MolecularDynamics::DoNVE(const MDArgs& args, Driver& driver, MDSnapshot& s) const
{
    RunStatus::GetTime(s.last_time);
    s.evaluate(args, driver, s);
    UpdateKinetic(s, 0.0);
    s.write(args, driver, s);
    if (Diverged(s)) return;
    for (++s.step; s.step <= args.num_steps; ++s.step) {
        KickAndDrift(args.dt, s);
        s.evaluate(args, driver, s);
        Kick(args.dt, s);
        if (IsOutputStep(args, s.step) || Diverged(s)) {
            UpdateKinetic(s, 0.0);
            s.write(args, driver, s);
        }
        if (Diverged(s)) return;
    }
}

void MolecularDynamics::DoMetaRMSD(const MDArgs& args, Driver& driver, MDSnapshot& s) const
{
    CheckCollectiveVariable(driver, s.num_atoms);
    StartNVT(args, driver, s);
    if (Diverged(s)) return;
    std::vector<Vec3D> cv_positions(driver.cv_atoms.size());
    std::vector<Vec3D> cv_gradient(driver.cv_atoms.size());
    const double hill_height = driver.hill_height * kcalpmolToJpmol;
    for (++s.step; s.step <= args.num_steps; ++s.step) {
        ThermostatHalfStep(args, s);
        KickAndDrift(args.dt, s);
        s.evaluate(args, driver, s);
        const double bias = Diverged(s) ? 0.0 : AddBias(driver, s, cv_positions, cv_gradient);
        Kick(args.dt, s);
        ThermostatHalfStep(args, s);
        if (IsOutputStep(args, s.step) || Diverged(s)) {
            UpdateKinetic(s, bias);
            s.thermostat_energy = s.thermostat.CalcVirtualEnergy();
            s.write(args, driver, s);
        }
        if (Diverged(s)) return;
        if (driver.hill_period > 0 && s.step % driver.hill_period == 0)
            driver.metadynamics.AddHill(cv_positions.data(), hill_height, driver.hill_width);
    }
}

double MolecularDynamics::CalcKineticEnergy(int n, const double* masses, const Vec3D* velocities,
                                            double& temperature)
{
    const double kinetic = 0.5 * SumMassVelocity2(n, masses, velocities);
    temperature = TemperatureOf(kinetic, n);
    return kinetic;
}

}  // namespace ostrel
