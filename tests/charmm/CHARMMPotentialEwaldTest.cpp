#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "charmm/CHARMMPotential.h"
#include "charmm/PotentialTestSupport.h"
#include "sys/ComputationalResource.h"

using ostrel::CHARMMPotential;
using ostrel::Vec3D;
using testing_support::PotentialSystem;
using testing_support::TempDir;

namespace {

typedef CHARMMPotential::CHARMMArgs Args;

Args EwaldArgs(double rcutoff, double rswitch, bool periodic, double box)
{
    Args args;
    args.elec_scheme = 1;
    args.rcutoff = rcutoff;
    args.rswitch = rswitch;
    args.periodic = periodic;
    args.box_lengths[0] = args.box_lengths[1] = args.box_lengths[2] = box;
    return args;
}

// Both real-space loops from zero, each adding its gradient into grad.
double EwaldRealSpace(CHARMMPotential& p, const std::vector<Vec3D>& x, std::vector<Vec3D>& grad)
{
    grad.assign(x.size(), Vec3D());
    std::vector<Vec3D> none(x.size());
    p.CalcNonbondedEnergyGrad(x.data(), none.data());  // scheme 1: stores zero energies
    p.CalcEwaldShortNonbondedEnergyGradForAllPairs(x.data(), grad.data());
    return p.CalcEwaldNonbondedEnergyGradFor14AndBondedPairs(x.data(), grad.data());
}

}  // namespace

TEST(CHARMMPotentialEwald, SchemeOneHasNoNonbondedEnergyAndAlphaStartsAtZero)
{
    ostrel::ComputationalResource::Initialize(1);
    const PotentialSystem s = testing_support::LoadFixture();
    TempDir dir;
    CHARMMPotential potential;
    EXPECT_EQ(potential.GetAlpha(), 0.0);
    testing_support::SetUp(potential, dir, s, testing_support::FixtureParameters(),
                           EwaldArgs(10, 8, false, 0));
    EXPECT_EQ(potential.GetRInvTable().GetAlpha(), 0.0);
    EXPECT_EQ(potential.GetRInvTable().GetValues().size(), 50000u);
    std::vector<Vec3D> grad(s.x.size());
    potential.CalcEnergyGrad(s.x.data(), grad.data());
    double b, a, d, i, elec, vdw;
    potential.GetEnergyComponents(b, a, d, i, elec, vdw);
    EXPECT_EQ(elec, 0.0);
    EXPECT_EQ(vdw, 0.0);
}

TEST(CHARMMPotentialEwald, KernelsWithAlphaZeroAreFullCoulomb)
{
    ostrel::ComputationalResource::Initialize(1);
    TempDir dir;
    CHARMMPotential potential;
    testing_support::SetUp(potential, dir, testing_support::LoadFixture(),
                           testing_support::FixtureParameters(), EwaldArgs(10, 8, false, 0));
    const double C = 80.0, A = 2e5, B = 600.0;
    for (double r : {1.2, 3.0, 8.5, 9.9}) {
        double e_full, v_full, g_full, e_short, v_short, g_short;
        potential.CalcEwaldAllRangeNonbondedEnergyGradWithCAB(C, A, B, r * r, e_full, v_full,
                                                              g_full);
        potential.CalcEwaldShortNonbondedEnergyGradWithCAB(C, A, B, r * r, e_short, v_short,
                                                           g_short);
        EXPECT_NEAR(e_full, C / r, 1e-13 * C / r);
        EXPECT_NEAR(e_short, C / r, 1e-9 * C / r);
        EXPECT_EQ(v_full, v_short);
        double dsw;
        const double sw = r * r < 64 ? 1.0 : potential.SwitchF(r * r, 1.0 / r, dsw);
        EXPECT_NEAR(v_full, (A / std::pow(r, 12) - B / std::pow(r, 6)) * sw, 1e-12 * std::fabs(v_full));
        EXPECT_NEAR(g_short, g_full, 1e-9 * std::fabs(g_full));
    }
}

TEST(CHARMMPotentialEwald, RealSpaceGradientMatchesFiniteDifferences)
{
    ostrel::ComputationalResource::Initialize(2);
    // 27 copies in a periodic box, and the molecule alone without a box.
    const PotentialSystem box = testing_support::FixtureBox(27, 7.0, 5);
    struct Case {
        PotentialSystem system;
        Args args;
    };
    const Case cases[] = {{box, EwaldArgs(9, 7, true, 21.0)},
                          {testing_support::LoadFixture(), EwaldArgs(4, 3, false, 0.0)}};
    for (const Case& c : cases) {
        TempDir dir;
        CHARMMPotential potential;
        potential.SetAlpha(0.3);
        testing_support::SetUp(potential, dir, c.system, testing_support::FixtureParameters(),
                               c.args);
        const std::vector<Vec3D> x = testing_support::Shake(c.system.x, 0.1, 9);
        std::vector<Vec3D> grad;
        const double energy = EwaldRealSpace(potential, x, grad);
        EXPECT_TRUE(std::isfinite(energy));
        double largest = 0.0, worst = 0.0;
        Vec3D sum;
        const double h = 1e-4;
        for (std::size_t i = 0; i < x.size(); i += 7) {
            for (int a = 0; a < 3; ++a) {
                auto energy_at = [&](double offset) {
                    std::vector<Vec3D> moved = x, scratch;
                    (a == 0 ? moved[i].x : a == 1 ? moved[i].y : moved[i].z) += offset;
                    return EwaldRealSpace(potential, moved, scratch);
                };
                const double numeric = (8.0 * (energy_at(h) - energy_at(-h)) -
                                        (energy_at(2 * h) - energy_at(-2 * h))) / (12.0 * h);
                const double analytic = a == 0 ? grad[i].x : a == 1 ? grad[i].y : grad[i].z;
                largest = std::max(largest, std::fabs(analytic));
                worst = std::max(worst, std::fabs(numeric - analytic));
            }
        }
        for (const Vec3D& g : grad) sum.x += g.x, sum.y += g.y, sum.z += g.z;
        EXPECT_GT(largest, 1.0);
        EXPECT_LT(worst, 1e-6 * largest);
        EXPECT_NEAR(sum.x + sum.y + sum.z, 0.0, 1e-9 * largest);
    }
    ostrel::ComputationalResource::Initialize(1);
}

TEST(CHARMMPotentialEwald, TwoAtomsGetTheScreenedCoulombEnergy)
{
    ostrel::ComputationalResource::Initialize(1);
    PotentialSystem s;
    s.atoms = {{"A1", "HAX", 0.5, 1.0}, {"A2", "HAX", -0.3, 1.0}};
    s.x = {Vec3D(), Vec3D(3.0, 4.0, 0.0)};
    // Not periodic and no box: no nearest image is taken, the energies stay finite.
    TempDir dir;
    CHARMMPotential potential;
    potential.SetAlpha(0.35);
    testing_support::SetUp(potential, dir, s, testing_support::FixtureParameters(),
                           EwaldArgs(10, 8, false, 0.0));
    std::vector<Vec3D> grad;
    const double energy = EwaldRealSpace(potential, s.x, grad);
    const double lj = 0.022 * (std::pow(2.64 / 5.0, 12) - 2 * std::pow(2.64 / 5.0, 6));
    EXPECT_NEAR(energy, 332.063711 * 0.5 * -0.3 * std::erfc(0.35 * 5.0) / 5.0 + lj, 1e-9);
}

TEST(CHARMMPotentialEwald, ExcludedPairsGiveBackTheirEnergyAndOneFourPairsAddTheirOwn)
{
    // The real-space loop screens every pair; an excluded pair then gives back its full Coulomb
    // and Lennard-Jones energy, and a 1-4 pair adds its own 1-4 energy.
    ostrel::ComputationalResource::Initialize(1);
    TempDir dir;
    // A bonded pair: -C erf(alpha r) / r is left.
    PotentialSystem pair;
    pair.atoms = {{"C1", "CTX", 0.5, 12.0}, {"H1", "HAX", -0.3, 1.0}};
    pair.bonds = {{0, 1}};
    pair.x = {Vec3D(), Vec3D(3.0, 4.0, 0.0)};
    CHARMMPotential potential;
    potential.SetAlpha(0.35);
    testing_support::SetUp(potential, dir, pair, testing_support::FixtureParameters(),
                           EwaldArgs(10, 8, false, 0.0));
    std::vector<Vec3D> grad;
    EXPECT_NEAR(EwaldRealSpace(potential, pair.x, grad),
                -332.063711 * 0.5 * -0.3 * std::erf(0.35 * 5.0) / 5.0, 1e-8);

    // A chain H-N-C-H without screening: only the 1-4 energy of its end atoms is left.
    PotentialSystem chain;
    chain.atoms = {{"H1", "HNX", 0.3, 1.0}, {"N1", "NHX", -0.4, 14.0}, {"C1", "CTX", 0.2, 12.0},
                   {"H2", "HAX", 0.1, 1.0}};
    chain.bonds = {{0, 1}, {1, 2}, {2, 3}};
    chain.DeriveAnglesAndDihedrals();
    chain.x = {Vec3D(), Vec3D(1.0, 0.0, 0.0), Vec3D(1.5, 1.3, 0.0), Vec3D(2.5, 1.3, 0.0)};
    Args args = EwaldArgs(10, 8, false, 0.0);
    args.scaling14 = 0.5;
    CHARMMPotential unscreened;
    testing_support::SetUp(unscreened, dir, chain, testing_support::FixtureParameters(), args);
    ASSERT_EQ(unscreened.GetPairs14().size(), 1u);
    const double r = std::hypot(2.5, 1.3), rmin = 0.2245 + 1.32;
    const double e14 = 0.5 * 332.063711 * 0.3 * 0.1 / r +
                       std::sqrt(0.046 * 0.022) * (std::pow(rmin / r, 12) - 2 * std::pow(rmin / r, 6));
    EXPECT_NEAR(EwaldRealSpace(unscreened, chain.x, grad), e14, 1e-6);
}
