// The dynamics engine on model systems: velocity initialisation against a plain reference, the
// output schedule, and what the thermostatted integrator conserves.
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <cmath>
#include <limits>
#include <omp.h>
#include <sstream>

#include "chem/Driver.h"
#include "md/MolecularDynamics.h"
#include "md/NmaBundle.h"
#include "support/JobRun.h"
#include "support/RunProgram.h"
#include "sys/ComputationalResource.h"

using ostrel::Driver;
using ostrel::MolecularDynamics;
using ostrel::NoseHooverChain;
using ostrel::Vec3D;

namespace {

const double kR = 8.3144598;

// Plain reference of the velocity draw: components normal with variance RT/m (drawn z, y, x),
// the centre-of-mass velocity removed, then scaled to sum m v^2 = 3 n R T.
std::vector<Vec3D> ReferenceVelocities(double t, const std::vector<double>& m, std::uint32_t seed)
{
    boost::random::mt19937 engine(seed);
    boost::random::normal_distribution<double> normal(0.0, 1.0);
    const std::size_t n = m.size();
    std::vector<Vec3D> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double z = normal(engine), y = normal(engine), x = normal(engine);
        const double s = std::sqrt(kR * t / m[i]);
        v[i] = Vec3D(s * x, s * y, s * z);
    }
    double mass = 0.0, px = 0.0, py = 0.0, pz = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mass += m[i];
        px += m[i] * v[i].x;
        py += m[i] * v[i].y;
        pz += m[i] * v[i].z;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = Vec3D(v[i].x - px / mass, v[i].y - py / mass, v[i].z - pz / mass);
        sum += m[i] * (v[i].x * v[i].x + v[i].y * v[i].y + v[i].z * v[i].z);
    }
    const double f = std::sqrt(3.0 * n * kR * t / sum);
    for (Vec3D& u : v) u = Vec3D(f * u.x, f * u.y, f * u.z);
    return v;
}

double SumMV2(const std::vector<double>& m, const std::vector<Vec3D>& v, std::size_t from, std::size_t to)
{
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i) s += m[i] * (v[i].x * v[i].x + v[i].y * v[i].y + v[i].z * v[i].z);
    return s;
}

// A chain of particles joined by anharmonic springs of rest length 1 Angstrom:
// E = sum k/2 (r - 1)^2 + k/4 (r - 1)^4 in J/mol.
const double kSpring = 1.0e6;

void Springs(const MolecularDynamics::MDArgs&, Driver&, MolecularDynamics::MDSnapshot& s)
{
    s.potential = 0.0;
    for (Vec3D& g : s.gradient) g = Vec3D();
    for (int i = 1; i < s.num_atoms; ++i) {
        const Vec3D& a = s.positions[i];
        const Vec3D& b = s.positions[i - 1];
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double u = r - 1.0;
        s.potential += 0.5 * kSpring * u * u + 0.25 * kSpring * u * u * u * u;
        const double f = (kSpring * u + kSpring * u * u * u) / r;
        s.gradient[i].x += f * dx;
        s.gradient[i].y += f * dy;
        s.gradient[i].z += f * dz;
        s.gradient[i - 1].x -= f * dx;
        s.gradient[i - 1].y -= f * dy;
        s.gradient[i - 1].z -= f * dz;
    }
}

struct Output {
    std::int64_t step;
    double temperature;
    double kinetic;
    double potential;
    double total;
    double conserved;  // total + chain energy
};
std::vector<Output> outputs;

void Record(const MolecularDynamics::MDArgs&, Driver&, MolecularDynamics::MDSnapshot& s)
{
    outputs.push_back({s.step, s.temperature, s.kinetic, s.potential, s.total, s.total + s.thermostat_energy});
}

MolecularDynamics::MDArgs Settings(int num_steps, int output_freq, double temp)
{
    MolecularDynamics::MDArgs args;
    args.num_steps = num_steps;
    args.output_freq = output_freq;
    args.temp = temp;
    return args;
}

// N-methylacetamide set up for ten steps at 300 K, output every fifth, files dir/nma-md-*.
MolecularDynamics::MDArgs StartNma(const testing_support::TempDir& dir, Driver& driver,
                                   MolecularDynamics::MDSnapshot& s)
{
    ostrel::ComputationalResource::Initialize(1);
    testing_support::FillNmaBundle(dir, driver);
    MolecularDynamics::MDArgs args = Settings(10, 5, 300.0);
    args.prefix = dir.path() + "/nma";
    MolecularDynamics().Initialize(args, driver, s);
    return args;
}

// A zigzag chain of n carbon-like particles at the target temperature, ready to run.
MolecularDynamics::MDSnapshot Chain(const MolecularDynamics::MDArgs& args, int n, double stretch)
{
    omp_set_num_threads(2);  // small systems; keeps shared test machines responsive
    MolecularDynamics::MDSnapshot s;
    s.num_atoms = n;
    s.masses.assign(n, 120.11);
    for (int i = 0; i < n; ++i) s.positions.push_back(Vec3D(0.8 * stretch * i, 0.6 * stretch * (i % 2), 0.0));
    s.velocities.assign(n, Vec3D());
    s.gradient.assign(n, Vec3D());
    MolecularDynamics::GenerateVelocities(args.temp, n, s.masses.data(), s.velocities.data(), 7u);
    s.thermostat = NoseHooverChain(3, args.temp_nhc_length, n, args.temp, args.temp_nhc_tau, 3.0 * n,
                                   nullptr, nullptr);
    s.evaluate = Springs;
    s.write = Record;
    return s;
}

std::vector<std::int64_t> OutputSteps()
{
    std::vector<std::int64_t> steps;
    for (const Output& o : outputs) steps.push_back(o.step);
    return steps;
}

}  // namespace

TEST(MolecularDynamics, VelocitiesFollowEachAtomsMass)
{
    std::vector<double> m;
    for (int i = 0; i < 2000; ++i) m.push_back(i % 2 ? 10.08 : 1200.0);
    std::vector<Vec3D> v(m.size());
    MolecularDynamics::GenerateVelocities(300.0, 2000, m.data(), v.data(), 12345u);
    const std::vector<Vec3D> reference = ReferenceVelocities(300.0, m, 12345u);
    for (std::size_t i = 0; i < m.size(); ++i) {
        EXPECT_NEAR(v[i].x, reference[i].x, 1e-9 * std::abs(reference[i].x) + 1e-12);
        EXPECT_NEAR(v[i].z, reference[i].z, 1e-9 * std::abs(reference[i].z) + 1e-12);
    }
    EXPECT_NEAR(SumMV2(m, v, 0, m.size()), 3.0 * 2000 * kR * 300.0, 1e-6);
    double px = 0.0, py = 0.0, pz = 0.0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        px += m[i] * v[i].x;
        py += m[i] * v[i].y;
        pz += m[i] * v[i].z;
    }
    EXPECT_NEAR(px, 0.0, 1e-7);
    EXPECT_NEAR(pz, 0.0, 1e-7);
    // Equipartition: heavy and light atoms start with the same kinetic energy on average.
    double light_sum = 0.0, heavy_sum = 0.0;
    for (std::size_t i = 0; i < m.size(); ++i)
        (i % 2 ? light_sum : heavy_sum) += m[i] * (v[i].x * v[i].x + v[i].y * v[i].y + v[i].z * v[i].z);
    EXPECT_NEAR(light_sum / heavy_sum, 1.0, 0.1);
}

TEST(MolecularDynamics, NoVelocitiesWithoutTemperatureOrPartners)
{
    const double m[] = {120.0, 10.0, 160.0};
    Vec3D v[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    MolecularDynamics::GenerateVelocities(0.0, 3, m, v);
    for (const Vec3D& u : v) EXPECT_EQ(u.x * u.x + u.y * u.y + u.z * u.z, 0.0);
    // One atom has no motion left once its centre of mass rests, whatever rounding leaves.
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        Vec3D one = {1, 1, 1};
        MolecularDynamics::GenerateVelocities(300.0, 1, m, &one, seed);
        ASSERT_EQ(one.x * one.x + one.y * one.y + one.z * one.z, 0.0) << seed;
    }
}

TEST(MolecularDynamics, OutputAtEveryPeriodAndTheLastStep)
{
    struct Case {
        int num_steps;
        int output_freq;
        std::vector<std::int64_t> steps;
    };
    const Case cases[] = {{10, 100, {0, 10}}, {250, 100, {0, 100, 200, 250}}, {200, 100, {0, 100, 200}}, {0, 100, {0}}};
    for (const Case& c : cases) {
        const MolecularDynamics::MDArgs args = Settings(c.num_steps, c.output_freq, 300.0);
        MolecularDynamics::MDSnapshot s = Chain(args, 4, 1.0);
        Driver driver;
        outputs.clear();
        MolecularDynamics().Run(args, driver, s);
        EXPECT_EQ(OutputSteps(), c.steps) << c.num_steps;
        EXPECT_EQ(s.step, c.num_steps + 1);
        // A fresh chain adds nothing to the conserved quantity at step 0.
        EXPECT_EQ(outputs[0].conserved, outputs[0].total);
    }
}

TEST(MolecularDynamics, DivergedRunStopsWithoutWritingIt)
{
    // The springs, but at one step the energy, or else the kinetic energy (through a gradient
    // that overflows it), leaves the finite numbers.
    static std::int64_t blow_up_step;
    static bool blow_up_energy;
    auto blowing_springs = [](const MolecularDynamics::MDArgs& a, Driver& d, MolecularDynamics::MDSnapshot& s) {
        Springs(a, d, s);
        if (s.step != blow_up_step) return;
        if (blow_up_energy)
            s.potential = std::numeric_limits<double>::infinity();
        else
            for (Vec3D& g : s.gradient) g = Vec3D(1e300, 0.0, 0.0);
    };
    struct Case {
        std::int64_t step;  // -1: never
        bool energy;
        std::vector<std::int64_t> outputs;
    };
    const Case cases[] = {
        {7, true, {0, 5}}, {10, true, {0, 5}}, {10, false, {0, 5}}, {0, true, {}}, {-1, true, {0, 5, 10, 15, 20}},
    };
    typedef void (MolecularDynamics::*Loop)(const MolecularDynamics::MDArgs&, Driver&, MolecularDynamics::MDSnapshot&) const;
    const Loop loops[] = {&MolecularDynamics::DoNVT, &MolecularDynamics::DoNVE, &MolecularDynamics::DoMetaRMSD};
    const MolecularDynamics::MDArgs args = Settings(20, 5, 300.0);
    for (const Loop loop : loops)
        for (const Case& c : cases) {
            blow_up_step = c.step;
            blow_up_energy = c.energy;
            MolecularDynamics::MDSnapshot s = Chain(args, 8, 1.0);
            s.evaluate = blowing_springs;
            Driver driver;
            driver.cv_atoms = {0, 1};
            driver.metadynamics.Initialize(2, 10);
            outputs.clear();
            (MolecularDynamics().*loop)(args, driver, s);
            EXPECT_EQ(OutputSteps(), c.outputs) << c.step;
            EXPECT_EQ(s.diverged, c.step >= 0) << c.step;
            EXPECT_EQ(s.step, c.step >= 0 ? c.step : 21) << c.step;
            for (const Output& o : outputs) EXPECT_TRUE(std::isfinite(o.conserved) && std::isfinite(o.kinetic));
        }
}

TEST(MolecularDynamics, ThermostatHoldsTheTemperatureAndConservesTheExtendedEnergy)
{
    // Started at the energy minimum, the chain shares the kinetic energy with the springs: left
    // alone it would settle near half the start temperature; the thermostat holds the target.
    MolecularDynamics::MDArgs args = Settings(40000, 10, 300.0);
    args.temp_nhc_substeps = 5;
    MolecularDynamics::MDSnapshot s = Chain(args, 64, 1.0);
    Driver driver;
    outputs.clear();
    MolecularDynamics().DoNVT(args, driver, s);
    double sum = 0.0, drift = 0.0;
    int count = 0;
    for (const Output& o : outputs) {
        drift = std::max(drift, std::abs(o.conserved - outputs[0].conserved));
        if (o.step < 20000) continue;
        sum += o.temperature;
        ++count;
    }
    EXPECT_NEAR(sum / count, 300.0, 15.0);
    // The extended energy stays within a small fraction of the kinetic energy, 1.5 N R T.
    EXPECT_LT(drift, 0.01 * 1.5 * 64 * kR * 300.0);
}

TEST(MolecularDynamics, ZeroKelvinRunsWithoutThermostat)
{
    // Stretched springs at 0 K: no starting velocities, no scaling, energy conserved.
    const MolecularDynamics::MDArgs args = Settings(2000, 100, 0.0);
    MolecularDynamics::MDSnapshot s = Chain(args, 8, 1.05);
    Driver driver;
    outputs.clear();
    MolecularDynamics().Run(args, driver, s);
    ASSERT_EQ(outputs.size(), 21u);
    EXPECT_EQ(outputs[0].temperature, 0.0);
    for (const Output& o : outputs) {
        ASSERT_TRUE(std::isfinite(o.conserved));
        EXPECT_NEAR(o.conserved, outputs[0].conserved, 1e-3 * outputs[0].conserved);
    }
    EXPECT_GT(outputs[1].temperature, 0.0);
}

TEST(MolecularDynamics, BiasedRunConservesEnergyWithAFixedBias)
{
    // Hills laid down before the run and none during it: the bias is a fixed potential on the
    // selected atoms, so kinetic + potential + bias is conserved at 0 K.
    ostrel::ComputationalResource::Initialize(2);
    const MolecularDynamics::MDArgs args = Settings(2000, 50, 0.0);
    MolecularDynamics::MDSnapshot s = Chain(args, 8, 1.04);
    Driver driver;
    driver.cv_atoms = {2, 4, 5, 7};
    driver.metadynamics.Initialize(4, 100);
    std::vector<Vec3D> hill{s.positions[2], s.positions[4], s.positions[5], s.positions[7]};
    hill[1].y += 0.3;
    hill[3].z -= 0.4;
    driver.metadynamics.AddHill(hill.data(), 2.0e4, 2.0);
    driver.hill_period = 5000;
    outputs.clear();
    MolecularDynamics().DoMetaRMSD(args, driver, s);
    ASSERT_EQ(outputs.size(), 41u);
    EXPECT_EQ(driver.metadynamics.GetNumHills(), 1);
    const Output& last = outputs.back();
    EXPECT_GT(last.total - last.kinetic - last.potential, 100.0);  // the bias is in the total
    for (std::size_t k = 1; k < outputs.size(); ++k)
        EXPECT_NEAR(outputs[k].conserved, outputs[1].conserved, 2e-3 * outputs[1].conserved) << k;
}

TEST(MolecularDynamics, HillsEveryPeriodAndNoneWithoutOne)
{
    ostrel::ComputationalResource::Initialize(2);
    const MolecularDynamics::MDArgs args = Settings(100, 50, 300.0);
    for (int period : {10, 0, -3}) {
        MolecularDynamics::MDSnapshot s = Chain(args, 6, 1.0);
        Driver driver;
        driver.cv_atoms = {0, 1, 2};
        driver.metadynamics.Initialize(3, 100);
        driver.hill_height = 0.5;
        driver.hill_width = 1.0;
        driver.hill_period = period;
        outputs.clear();
        MolecularDynamics().DoMetaRMSD(args, driver, s);
        EXPECT_EQ(driver.metadynamics.GetNumHills(), period > 0 ? 10 : 0) << period;
        ASSERT_EQ(OutputSteps(), (std::vector<std::int64_t>{0, 50, 100}));
        EXPECT_TRUE(std::isfinite(outputs.back().conserved));
    }
    EXPECT_EQ(MolecularDynamics::kcalpmolToJpmol, 4184.000030091274);
}

TEST(MolecularDynamics, CollectiveVariableOutsideTheSystemEndsTheRun)
{
    struct Case {
        std::vector<int> atoms;
        int bias_atoms;  // the bias's set-up
        std::string message;
    };
    const Case cases[] = {
        {{0, 8}, 2, "Invalid atom index \"9\" in the collective variable. It should be in [1, 8]."},
        {{-1}, 1, "Invalid atom index \"0\" in the collective variable. It should be in [1, 8]."},
        {{0, 1}, 3, "The metadynamics bias is set up for 3 atoms, but the collective variable has 2."},
    };
    const MolecularDynamics::MDArgs args = Settings(10, 5, 300.0);
    for (const Case& c : cases) {
        const testing_support::ProgramResult r = testing_support::RunInChild([&] {
            MolecularDynamics::MDSnapshot s = Chain(args, 8, 1.0);
            Driver driver;
            driver.cv_atoms = c.atoms;
            driver.metadynamics.Initialize(c.bias_atoms, 10);
            driver.hill_period = 1;
            MolecularDynamics().DoMetaRMSD(args, driver, s);
        });
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(testing_support::ErrorMessage(r.out).rfind(c.message + " (in src/md/MolecularDynamics_Integration", 0), 0u)
            << r.out;
    }
}

TEST(MolecularDynamics, StepCounterPassesTheLargestStepCount)
{
    // A run that ends at the largest step count the "md" block accepts.
    const std::int64_t last = 2147483647;
    const MolecularDynamics::MDArgs args = Settings(static_cast<int>(last), 100, 300.0);
    MolecularDynamics::MDSnapshot s = Chain(args, 4, 1.0);
    s.step = last - 3;
    Driver driver;
    outputs.clear();
    MolecularDynamics().DoNVT(args, driver, s);
    EXPECT_EQ(OutputSteps(), (std::vector<std::int64_t>{last - 3, last}));
    EXPECT_EQ(s.step, last + 1);
}

TEST(MolecularDynamics, UnwritableLogOrTrajectoryEndsTheRun)
{
    struct Case {
        std::string log;   // file name in the scratch directory, or an absolute path
        std::string traj;
        std::string message;  // up to the name of the writer; DIR/ stands for the scratch directory
        bool frame;           // the trajectory holds the first frame
    };
    const std::string log_at = " (in src/md/MolecularDynamics_Initialization at line N, "
                               "ostrel::MolecularDynamics::Initialize(";
    const std::string full = "Cannot write \"/dev/full\": No space left on device.";
    const Case cases[] = {
        {"missing/nma-md-log.txt", "nma-md-traj.xyz",
         "Cannot open file \"DIR/missing/nma-md-log.txt\" to write MD simulation log." + log_at, true},
        {"/dev/full", "nma-md-traj.xyz", full + log_at, true},
        {"nma-md-log.txt", "/dev/full",
         full + " (in src/chem/Molecule at line N, void ostrel::Molecule::ExportPropertiesInXYZ(", false},
    };
    for (const Case& c : cases) {
        testing_support::TempDir dir;
        auto place = [&dir](const std::string& name) {
            return name[0] == '/' ? name : dir.path() + "/" + name;
        };
        const testing_support::ProgramResult r = testing_support::RunInChild([&] {
            Driver driver;
            MolecularDynamics::MDSnapshot s;
            const MolecularDynamics::MDArgs args = StartNma(dir, driver, s);
            s.log_path = place(c.log);
            s.traj_path = place(c.traj);
            MolecularDynamics().Run(args, driver, s);
        });
        EXPECT_EQ(r.exit_code, 1) << c.message;
        std::string message = c.message;
        if (message.find("DIR/") != std::string::npos) message.replace(message.find("DIR/"), 4, dir.path() + "/");
        EXPECT_EQ(testing_support::ErrorMessage(r.out).rfind(message, 0), 0u) << r.out;
        if (c.frame)
            EXPECT_EQ(testing_support::ReadFile(place(c.traj)).rfind("12\ni = 0, t = 0.00000000 ps", 0), 0u);
        else
            EXPECT_EQ(testing_support::ReadFile(place(c.log)), "");
    }
}

TEST(MolecularDynamics, HugeEnergiesAreWrittenWhole)
{
    // A run blowing up prints energies of hundreds of digits; each stays one whole line.
    testing_support::TempDir dir;
    Driver driver;
    MolecularDynamics::MDSnapshot s;
    const MolecularDynamics::MDArgs args = StartNma(dir, driver, s);
    s.evaluate(args, driver, s);
    s.total = 1e300;
    s.kinetic = -1e300;
    s.write(args, driver, s);
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> all;
        std::istringstream in(testing_support::ReadFile(dir.path() + "/nma-md-log.txt"));
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    }();
    ASSERT_EQ(lines.size(), 3u);
    std::istringstream words(lines[2]);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    ASSERT_EQ(fields.size(), 14u);
    EXPECT_EQ(fields[2].size(), 297u + 1 + 8);  // 1e300 kcal/mol: 297 digits, point, 8 decimals
    const std::string traj = testing_support::ReadFile(dir.path() + "/nma-md-traj.xyz");
    EXPECT_NE(traj.find(" kcal/mol, coordinates in Angstrom.\n"), std::string::npos);
}
