// Relaxations repeat bit for bit at a thread count: the potential's energies and gradient, the
// optimiser's table and path, and the dynamics' energies, positions and velocities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charmm/CHARMMPotential.h"
#include "charmm/PotentialTestSupport.h"
#include "chem/Driver.h"
#include "md/GeometryOptimization.h"
#include "md/MolecularDynamics.h"
#include "sys/ComputationalResource.h"

using ostrel::CHARMMPotential;
using ostrel::Driver;
using ostrel::GeometryOptimization;
using ostrel::MolecularDynamics;
using ostrel::NoseHooverChain;
using ostrel::Vec3D;
using testing_support::PotentialSystem;

namespace {

// The potential that the dynamics below evaluate, and the numbers of their outputs.
CHARMMPotential* evaluated = nullptr;
std::vector<double>* outputs = nullptr;

void Evaluate(const MolecularDynamics::MDArgs&, Driver&, MolecularDynamics::MDSnapshot& s)
{
    const double k = MolecularDynamics::kcalpmolToJpmol;
    s.potential = k * evaluated->CalcEnergyGrad(s.positions.data(), s.gradient.data());
    for (Vec3D& g : s.gradient) g = k * g;
}

void Record(const MolecularDynamics::MDArgs&, Driver&, MolecularDynamics::MDSnapshot& s)
{
    for (double v : {s.potential, s.kinetic, s.temperature, s.total + s.thermostat_energy})
        outputs->push_back(v);
}

void Append(std::vector<double>& numbers, const std::vector<Vec3D>& points)
{
    for (const Vec3D& p : points) numbers.insert(numbers.end(), {p.x, p.y, p.z});
}

struct Relaxation {
    std::vector<double> numbers;  // energies, gradient, positions and velocities, in order
    std::string table;            // what the optimiser printed
};

// One evaluation, 150 optimiser iterations and 60 dynamics steps at 300 K from fixed
// velocities, on the given thread count. The atoms move far enough to rebuild the lists.
Relaxation Relax(const PotentialSystem& system, int threads)
{
    ostrel::ComputationalResource::Initialize(threads);
    testing_support::TempDir dir;
    CHARMMPotential potential;
    CHARMMPotential::CHARMMArgs settings;
    settings.rcutoff = 9.0;
    settings.rswitch = 7.0;
    testing_support::SetUp(potential, dir, system, testing_support::FixtureParameters(), settings);
    Relaxation r;
    std::vector<Vec3D> x = testing_support::Shake(system.x, 0.3, 4), g(x.size());
    r.numbers.push_back(potential.CalcEnergyGrad(x.data(), g.data()));
    double c[6];
    potential.GetEnergyComponents(c[0], c[1], c[2], c[3], c[4], c[5]);
    r.numbers.insert(r.numbers.end(), c, c + 6);
    Append(r.numbers, g);

    GeometryOptimization::GeoOptArgs opt;
    opt.num_steps = 150;
    const GeometryOptimization::EnergyFunction energy = [&potential](int, const Vec3D* p,
                                                                     Vec3D* grad) {
        return potential.CalcEnergyGrad(p, grad);
    };
    testing::internal::CaptureStdout();
    const int n = static_cast<int>(x.size());
    r.numbers.push_back(GeometryOptimization().Minimize(opt, energy, n, x));
    r.table = testing::internal::GetCapturedStdout();
    Append(r.numbers, x);

    MolecularDynamics::MDArgs md;
    md.num_steps = 60;
    md.output_freq = 20;
    MolecularDynamics::MDSnapshot s;
    s.num_atoms = n;
    s.masses.assign(x.size(), 120.11);
    s.positions = x;
    s.velocities.assign(x.size(), Vec3D());
    s.gradient.assign(x.size(), Vec3D());
    MolecularDynamics::GenerateVelocities(md.temp, n, s.masses.data(), s.velocities.data(), 11u);
    s.thermostat = NoseHooverChain(3, md.temp_nhc_length, n, md.temp, md.temp_nhc_tau, 3.0 * n,
                                   nullptr, nullptr);
    s.evaluate = Evaluate;
    s.write = Record;
    evaluated = &potential;
    outputs = &r.numbers;
    Driver driver;
    MolecularDynamics().DoNVT(md, driver, s);
    EXPECT_EQ(s.step, md.num_steps + 1);
    Append(r.numbers, s.positions);
    Append(r.numbers, s.velocities);
    return r;
}

}  // namespace

TEST(Repeatability, RelaxationRepeatsBitForBitAtEachThreadCount)
{
    // 64 copies of the fixture (768 atoms), every term family; the tests share even small
    // systems among all threads (tests/support/TestThreads.cpp).
    const PotentialSystem system = testing_support::FixtureBox(64, 6.5, 5);
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const Relaxation first = Relax(system, threads);
        const Relaxation second = Relax(system, threads);
        EXPECT_NE(first.table.find("Final state"), std::string::npos);
        EXPECT_EQ(first.table, second.table);
        ASSERT_EQ(first.numbers.size(), second.numbers.size());
        std::size_t differ = 0;
        while (differ < first.numbers.size() &&
               std::memcmp(&first.numbers[differ], &second.numbers[differ], sizeof(double)) == 0)
            ++differ;
        EXPECT_EQ(differ, first.numbers.size())
            << "number " << differ << ": " << first.numbers[differ] << " and "
            << second.numbers[differ];
    }
    ostrel::ComputationalResource::Initialize(1);
}
