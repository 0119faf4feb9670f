#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "chem/Driver.h"
#include "md/MolecularDynamics.h"
#include "sys/ComputationalResource.h"
#include "sys/RunStatus.h"
#include "sys/lmfprintf.h"
#include "sys/tinyfuns.h"

namespace ostrel {

const double MolecularDynamics::kcalpmolToJpmol = 4184.000030091274;
const double MolecularDynamics::JpmolTokcalpmol = 0.00023900573441874113;
const double MolecularDynamics::LowestTemperature = 1e-6;

namespace {

// Appends the snapshot's positions to the trajectory as one XYZ frame.
void AppendFrame(const MolecularDynamics::MDArgs& args, const Driver& driver,
                 const MolecularDynamics::MDSnapshot& s)
{
    const std::string comment =
        FormatText("i = %lld, t = %.8f ps, E = %.8f kcal/mol, coordinates in Angstrom.",
                   static_cast<long long>(s.step), s.step * args.dt,
                   s.total * MolecularDynamics::JpmolTokcalpmol);
    driver.molecule.ExportPropertiesInXYZ(s.positions.data(), comment, true, s.traj_path);
}

// The log's lines for this output: the two heading lines at step 0, then the data line.
std::string LogLines(const MolecularDynamics::MDArgs& args, const Driver& driver,
                     const MolecularDynamics::MDSnapshot& s, double seconds)
{
    const double k = MolecularDynamics::JpmolTokcalpmol;
    double bond = 0.0, angle = 0.0, dihedral = 0.0, improper = 0.0, elec = 0.0, vdw = 0.0;
    driver.potential.GetEnergyComponents(bond, angle, dihedral, improper, elec, vdw);
    const char* const heading =
        "%10s %15s %20s %20s %20s %20s %20s %20s %20s %20s %20s %20s %20s  %s\n";
    std::string text;
    if (s.step == 0) {
        text += FormatText(heading, "#", "Time", "Total", "Kinetic", "Potential", "Temp", "ConstQ",
                           "Bond", "Angle", "Dihedral", "Improper", "Coulombic", "LennardJones",
                           "Cost");
        text += FormatText(heading, "", "ps", "kcal/mol", "kcal/mol", "kcal/mol", "Kelvin",
                           "kcal/mol", "kcal/mol", "kcal/mol", "kcal/mol", "kcal/mol", "kcal/mol",
                           "kcal/mol", "second");
    }
    return text + FormatText("%10lld %15.5f %20.8f %20.8f %20.8f %20.8f %20.8f %20.8f %20.8f "
                             "%20.8f %20.8f %20.8f %20.8f  %.3f\n",
                             static_cast<long long>(s.step), s.step * args.dt, s.total * k,
                             s.kinetic * k, s.potential * k, s.temperature,
                             (s.total + s.thermostat_energy) * k, bond, angle, dihedral, improper,
                             elec, vdw, seconds);
}

// Each component normal with variance RT/m, drawn z, y, x for each atom from a Mersenne Twister
// seeded with seed; a massless atom stays at rest.
void DrawVelocities(double temperature, int n, const double* m, Vec3D* v, std::uint32_t seed)
{
    boost::random::mt19937 engine(seed);
    boost::random::normal_distribution<double> normal(0.0, 1.0);
    const double kT = NoseHooverChain::Rgas * temperature;
    for (int i = 0; i < n; ++i) {
        const double z = normal(engine);
        const double y = normal(engine);
        const double x = normal(engine);
        const double sigma = m[i] > 0.0 && kT > 0.0 ? std::sqrt(kT / m[i]) : 0.0;
        v[i] = Vec3D(sigma * x, sigma * y, sigma * z);
    }
}

// Subtracts the velocity of the centre of mass from every atom with mass.
void RemoveCentreOfMassMotion(int n, const double* m, Vec3D* v)
{
    double total_mass = 0.0;
    Vec3D momentum;
    for (int i = 0; i < n; ++i) {
        if (!(m[i] > 0.0)) continue;
        total_mass += m[i];
        momentum += m[i] * v[i];
    }
    if (!(total_mass > 0.0)) return;
    const Vec3D centre(momentum.x / total_mass, momentum.y / total_mass, momentum.z / total_mass);
    for (int i = 0; i < n; ++i)
        if (m[i] > 0.0) v[i] -= centre;
}

}  // namespace

void MolecularDynamics::Initialize(const MDArgs& args, Driver& driver, MDSnapshot& s) const
{
    s.log_path = args.prefix + "-md-log.txt";
    s.traj_path = args.prefix + "-md-traj.xyz";
    s.vel_path = args.prefix + "-md-vel.xyz";
    s.grad_path = args.prefix + "-md-grad.xyz";
    const std::vector<Vec3D>& coords = driver.molecule.GetCoords();
    const int n = static_cast<int>(coords.size());
    s.num_atoms = n;
    const std::vector<MolecularMechanicsTopology::Atom>& atoms = driver.topology.GetAtoms();
    s.masses.clear();
    for (int i = 0; i < n; ++i) s.masses.push_back(10.0 * atoms[i].mass);
    s.positions = coords;
    s.gradient.assign(coords.size(), Vec3D());
    s.velocities.assign(coords.size(), Vec3D());
    const double temperature = args.temp < LowestTemperature ? 0.0 : args.temp;
    GenerateVelocities(temperature, n, s.masses.data(), s.velocities.data());
    s.thermostat = NoseHooverChain(3, args.temp_nhc_length, n, temperature, args.temp_nhc_tau,
                                   3.0 * n, nullptr, nullptr);
    s.step = 0;
    s.diverged = false;
    // Energy and gradient of the force field, converted to J/mol and J/mol/Angstrom.
    s.evaluate = [](const MDArgs&, Driver& bundle, MDSnapshot& snapshot) {
        // Positions that have left the finite numbers have no energy: the run has diverged.
        if (!AllFinite(snapshot.num_atoms, snapshot.positions.data())) {
            snapshot.potential = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        const double energy = bundle.potential.CalcEnergyGrad(snapshot.positions.data(), snapshot.gradient.data());
        snapshot.potential = energy * kcalpmolToJpmol;
        Vec3D* g = snapshot.gradient.data();
        const int team = ComputationalResource::TeamFor(snapshot.num_atoms);
#pragma omp parallel for schedule(static) num_threads(team)
        for (int i = 0; i < snapshot.num_atoms; ++i) {
            g[i] = g[i] * kcalpmolToJpmol;
        }
    };
    // One trajectory frame and one log line, the line also on standard output.
    s.write = [](const MDArgs& md_args, Driver& bundle, MDSnapshot& snapshot) {
        AppendFrame(md_args, bundle, snapshot);
        RunStatus::GetTime(snapshot.now_time);
        double seconds = 0.0;
        RunStatus::GetDuration(snapshot.now_time, snapshot.last_time, seconds);
        const std::string lines = LogLines(md_args, bundle, snapshot, seconds);
        auto append = [&lines](std::FILE* log) { std::fputs(lines.c_str(), log); };
        RunStatus::EndRunUnlessWritten(
            WriteTextFile(snapshot.log_path, "a", append), snapshot.log_path,
            FormatText("Cannot open file \"%s\" to write MD simulation log.",
                       snapshot.log_path.c_str()),
            OSTREL_HERE);
        mprintf("%s", lines.c_str());
        RunStatus::GetTime(snapshot.last_time);
    };
}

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
    DrawVelocities(temperature, n, m, v, seed);
    RemoveCentreOfMassMotion(n, m, v);
    // Scale to the sum of m v^2 = 3 n R T. Below two atoms with mass nothing moves once the
    // centre of mass rests (what is left is rounding), and at 0 K nothing moves at all.
    double g = 0.0;
    int moving = 0;
    for (int i = 0; i < n; ++i) {
        g += m[i] * Dot(v[i], v[i]);
        if (m[i] > 0.0) ++moving;
    }
    const double factor = moving >= 2 && g > 0.0 ? std::sqrt(temperature * 24.9433794 / g * n) : 0.0;
    for (int i = 0; i < n; ++i) v[i] = factor * v[i];
}

}  // namespace ostrel
