// The Nose-Hoover chain on its own: construction, the start of a step, and 0 K.
#include <gtest/gtest.h>

#include <cmath>

#include "md/NoseHooverChain.h"

using ostrel::NoseHooverChain;
using ostrel::Vec3D;

TEST(NoseHooverChain, FreshChainHasItsMassesAndNoEnergy)
{
    const NoseHooverChain chain(3, 4, 10, 300.0, 0.05, 30.0, nullptr, nullptr);
    EXPECT_EQ(chain.GetTemp(), 300.0);
    EXPECT_EQ(chain.CalcVirtualEnergy(), 0.0);
    const double kT = NoseHooverChain::Rgas * 300.0;
    ASSERT_EQ(chain.GetMasses().size(), 4u);
    EXPECT_DOUBLE_EQ(chain.GetMasses()[0], 30.0 * 0.05 * 0.05 * kT);
    EXPECT_DOUBLE_EQ(chain.GetMasses()[3], 0.05 * 0.05 * kT);
    const double positions[] = {0.1, 0.2, 0.3, 0.4, 9.0};
    const NoseHooverChain given(3, 4, 10, 300.0, 0.05, 30.0, positions, nullptr);
    EXPECT_EQ(given.GetCoords(), (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(given.GetMomenta(), (std::vector<double>(4, 0.0)));
}

TEST(NoseHooverChain, SystemAtTargetIsNotScaledByTheFirstStep)
{
    for (int length : {1, 2, 5}) {
        NoseHooverChain chain(3, length, 2, 300.0, 0.05, 6.0, nullptr, nullptr);
        const double kinetic = 6.0 * NoseHooverChain::Rgas * 300.0;
        EXPECT_EQ(chain.PrimitiveIntegrate(1e-5, kinetic), 1.0) << length;
        // A hot system is cooled, a cold one heated.
        NoseHooverChain hot(3, length, 2, 300.0, 0.05, 6.0, nullptr, nullptr);
        EXPECT_LT(hot.PrimitiveIntegrate(1e-3, 2.0 * kinetic), 1.0);
        NoseHooverChain cold(3, length, 2, 300.0, 0.05, 6.0, nullptr, nullptr);
        EXPECT_GT(cold.PrimitiveIntegrate(1e-3, 0.5 * kinetic), 1.0);
    }
}

TEST(NoseHooverChain, ZeroVelocitiesStayZeroWhileTheChainMoves)
{
    NoseHooverChain chain(3, 3, 2, 300.0, 0.05, 6.0, nullptr, nullptr);
    const double masses[] = {120.0, 10.0};
    Vec3D velocities[2];
    chain.Integrate(0.0005, 50, masses, velocities);
    EXPECT_EQ(velocities[0].x, 0.0);
    EXPECT_EQ(velocities[1].z, 0.0);
    EXPECT_LT(chain.GetMomenta()[0], 0.0);
    EXPECT_TRUE(std::isfinite(chain.CalcVirtualEnergy()));
    EXPECT_NE(chain.CalcVirtualEnergy(), 0.0);
}

TEST(NoseHooverChain, AtZeroKelvinNothingIsScaled)
{
    NoseHooverChain chain(3, 5, 2, 0.0, 0.05, 6.0, nullptr, nullptr);
    const double masses[] = {120.0, 10.0};
    Vec3D velocities[2] = {{1.0, 2.0, 3.0}, {-4.0, 5.0, -6.0}};
    chain.Integrate(0.0005, 50, masses, velocities);
    EXPECT_EQ(velocities[0].y, 2.0);
    EXPECT_EQ(velocities[1].z, -6.0);
    EXPECT_EQ(chain.PrimitiveIntegrate(0.001, 100.0), 1.0);
    EXPECT_EQ(chain.CalcVirtualEnergy(), 0.0);
}

TEST(NoseHooverChain, OneDimensionalVelocities)
{
    // A one-dimensional chain scales doubles; a three-dimensional one leaves them alone.
    const double masses[] = {1.0, 2.0};
    double hot[] = {100.0, -100.0};
    NoseHooverChain line(1, 2, 2, 300.0, 0.05, 2.0, nullptr, nullptr);
    line.Integrate(0.001, 5, masses, hot);
    EXPECT_LT(hot[0], 100.0);
    EXPECT_EQ(hot[0], -hot[1]);
    double kept[] = {100.0, -100.0};
    NoseHooverChain space(3, 2, 2, 300.0, 0.05, 6.0, nullptr, nullptr);
    space.Integrate(0.001, 5, masses, kept);
    EXPECT_EQ(kept[0], 100.0);
}
