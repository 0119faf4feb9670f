#include <cmath>

#include "chem/Driver.h"
#include "md/MolecularDynamics.h"
#include "sys/ComputationalResource.h"
#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

namespace ostrel {

namespace {

// 2 / (3 R) with R = 8.3144598 J/(mol K).
const double kTemperatureFactor = 0.08018159720570982;

// Sum of m |v|^2 over the atoms: each thread sums its fixed share of the atoms, and the
// threads' sums are added in thread order, so that the sum repeats bit for bit.
double SumMassVelocity2(int n, const double* m, const Vec3D* v)
{
    const int team = ComputationalResource::TeamFor(n);
    std::vector<double> sums(static_cast<std::size_t>(team), 0.0);
#pragma omp parallel num_threads(team)
    {
        const ComputationalResource::Share share = ComputationalResource::StaticShare(n);
        double sum = 0.0;
        for (int i = share.first; i < share.last; ++i) sum += m[i] * Dot(v[i], v[i]);
        sums[ComputationalResource::GetOpenMPRank()] = sum;
    }
    double sum = 0.0;
    for (double s : sums) sum += s;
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

// v -= (dt/2) g / m for atom i when it has mass; a massless (dummy) atom stays where it is.
inline void KickAtom(double half, const double* m, const Vec3D* g, Vec3D* v, int i)
{
    const double f = m[i] > 0.0 ? half * (1.0 / m[i]) : 0.0;
    v[i] -= f * g[i];
}

// A half kick of every atom.
void Kick(double dt, MolecularDynamics::MDSnapshot& s)
{
    const double half = 0.5 * dt;
    const double* m = s.masses.data();
    const Vec3D* g = s.gradient.data();
    Vec3D* v = s.velocities.data();
#pragma omp parallel for schedule(static) num_threads(ComputationalResource::TeamFor(s.num_atoms))
    for (int i = 0; i < s.num_atoms; ++i) KickAtom(half, m, g, v, i);
}

// A half kick, then x += dt v, for every atom in one loop.
void KickAndDrift(double dt, MolecularDynamics::MDSnapshot& s)
{
    const double half = 0.5 * dt;
    const double* m = s.masses.data();
    const Vec3D* g = s.gradient.data();
    Vec3D* v = s.velocities.data();
    Vec3D* x = s.positions.data();
#pragma omp parallel for schedule(static) num_threads(ComputationalResource::TeamFor(s.num_atoms))
    for (int i = 0; i < s.num_atoms; ++i) {
        KickAtom(half, m, g, v, i);
        x[i] += dt * v[i];
    }
}

bool IsOutputStep(const MolecularDynamics::MDArgs& args, std::int64_t step)
{
    return step % args.output_freq == 0 || step == args.num_steps;
}

// An evaluation whose energy is not a finite number ends the run: it has diverged at this step,
// and no later evaluation sees positions that are not finite.
bool EnergyDiverged(MolecularDynamics::MDSnapshot& s)
{
    s.diverged = !std::isfinite(s.potential);
    return s.diverged;
}

// Whether every number of an output (log line and trajectory frame) is finite.
bool OutputIsFinite(const MolecularDynamics::MDArgs& args, const MolecularDynamics::MDSnapshot& s)
{
    for (double x : {s.potential, s.kinetic, s.total, s.temperature, s.total + s.thermostat_energy,
                     s.step * args.dt})
        if (!std::isfinite(x)) return false;
    return AllFinite(s.num_atoms, s.positions.data());
}

// Kinetic energy, total and temperature of an output step (and the chain energy when the run has
// a thermostat), then the output; a step whose numbers are not all finite has diverged and
// writes nothing. False when the run has diverged.
bool Output(const MolecularDynamics::MDArgs& args, Driver& driver, MolecularDynamics::MDSnapshot& s,
            double bias, bool thermostat)
{
    UpdateKinetic(s, bias);
    if (thermostat) s.thermostat_energy = s.thermostat.CalcVirtualEnergy();
    s.diverged = !OutputIsFinite(args, s);
    if (!s.diverged) s.write(args, driver, s);
    return !s.diverged;
}

void ThermostatHalfStep(const MolecularDynamics::MDArgs& args, MolecularDynamics::MDSnapshot& s)
{
    s.thermostat.Integrate(args.dt, args.temp_nhc_substeps, s.masses.data(), s.velocities.data());
}

// Step 0: energies of the starting structure and the first output; false when they diverge.
bool StartNVT(const MolecularDynamics::MDArgs& args, Driver& driver,
              MolecularDynamics::MDSnapshot& s)
{
    s.evaluate(args, driver, s);
    if (EnergyDiverged(s)) return false;
    RunStatus::GetTime(s.last_time);
    return Output(args, driver, s, 0.0, true);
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
    if (!StartNVT(args, driver, s)) return;
    for (++s.step; s.step <= args.num_steps; ++s.step) {
        ThermostatHalfStep(args, s);
        KickAndDrift(args.dt, s);
        s.evaluate(args, driver, s);
        if (EnergyDiverged(s)) return;
        Kick(args.dt, s);
        ThermostatHalfStep(args, s);
        if (IsOutputStep(args, s.step) && !Output(args, driver, s, 0.0, true)) return;
    }
}

void MolecularDynamics::DoNVE(const MDArgs& args, Driver& driver, MDSnapshot& s) const
{
    RunStatus::GetTime(s.last_time);
    s.evaluate(args, driver, s);
    if (EnergyDiverged(s) || !Output(args, driver, s, 0.0, false)) return;
    for (++s.step; s.step <= args.num_steps; ++s.step) {
        KickAndDrift(args.dt, s);
        s.evaluate(args, driver, s);
        if (EnergyDiverged(s)) return;
        Kick(args.dt, s);
        if (IsOutputStep(args, s.step) && !Output(args, driver, s, 0.0, false)) return;
    }
}

void MolecularDynamics::DoMetaRMSD(const MDArgs& args, Driver& driver, MDSnapshot& s) const
{
    CheckCollectiveVariable(driver, s.num_atoms);
    if (!StartNVT(args, driver, s)) return;
    std::vector<Vec3D> cv_positions(driver.cv_atoms.size());
    std::vector<Vec3D> cv_gradient(driver.cv_atoms.size());
    const double hill_height = driver.hill_height * kcalpmolToJpmol;
    for (++s.step; s.step <= args.num_steps; ++s.step) {
        ThermostatHalfStep(args, s);
        KickAndDrift(args.dt, s);
        s.evaluate(args, driver, s);
        if (EnergyDiverged(s)) return;
        const double bias = AddBias(driver, s, cv_positions, cv_gradient);
        Kick(args.dt, s);
        ThermostatHalfStep(args, s);
        if (IsOutputStep(args, s.step) && !Output(args, driver, s, bias, true)) return;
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
