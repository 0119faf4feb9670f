#include <gtest/gtest.h>

#include <cmath>

#include "charmm/RInvTable.h"

using ostrel::RInvTable;

namespace {

// erfc(alpha r)/r and (1/r) d/dr of it, at s = 1/r, written out here.
void Screened(double alpha, double s, double& value, double& derivative)
{
    const double r = 1.0 / s;
    value = std::erfc(alpha * r) / r;
    derivative = (-2.0 / std::sqrt(M_PI) * alpha * std::exp(-alpha * alpha * r * r) - value) /
                 (r * r);
}

}  // namespace

TEST(RInvTable, FollowsTheScreenedKernelOverItsWholeRange)
{
    for (double alpha : {0.0, 0.25, 0.4}) {
        RInvTable table;
        table.Build(0.5, 12.0, alpha, 50000);
        ASSERT_EQ(table.GetValues().size(), 50000u);
        const double lo = table.GetSMin() - 3 * table.GetSStep(), hi = table.GetSMax() * 1.2;
        for (int i = 0; i <= 20000; ++i) {
            const double s = lo + (hi - lo) * i / 20000.0;
            double value, derivative, expected_value, expected_derivative;
            table.Calc(s, value, derivative);
            Screened(alpha, s, expected_value, expected_derivative);
            // Relative accuracy, down to an absolute floor where the screened values vanish.
            ASSERT_NEAR(value, expected_value, 1e-10 * std::fabs(expected_value) + 1e-12) << s;
            ASSERT_NEAR(derivative, expected_derivative,
                        1e-9 * std::fabs(expected_derivative) + 1e-11)
                << s;
            if (alpha == 0.0) {  // plain 1/r and -1/r^3
                ASSERT_NEAR(value, s, 1e-10 * s);
                ASSERT_NEAR(derivative, -s * s * s, 1e-9 * s * s * s);
            }
        }
    }
}

TEST(RInvTable, GridPointsAndEnds)
{
    RInvTable table;
    table.Build(0.5, 15.0, 0.3, 50000);
    EXPECT_DOUBLE_EQ(table.GetSMin(), 1.0 / 15.01);
    EXPECT_DOUBLE_EQ(table.GetSMax(), 2.0408163265306123);
    EXPECT_DOUBLE_EQ(table.GetSStep(), (2.0408163265306123 - 1.0 / 15.01) / 50000);
    for (int k : {0, 1, 777, 49997}) {
        double value, derivative;
        table.Calc(table.GetSMin() + k * table.GetSStep(), value, derivative);
        EXPECT_NEAR(value, table.GetValues()[k], 1e-14 * table.GetValues()[k]);
        EXPECT_NEAR(derivative, table.GetDerivatives()[k],
                    1e-13 * std::fabs(table.GetDerivatives()[k]));
    }
    // Beyond the cutoff and past the last full interval: the closed form itself.
    for (double s : {table.GetSMin() - 2 * table.GetSStep(), table.GetSMax() - 0.5 * table.GetSStep(),
                     table.GetSMax(), 3.0, 1e300}) {
        double value, derivative, closed_value, closed_derivative;
        table.Calc(s, value, derivative);
        table.CalcEwaldShortEnergyGrad(0.3, 1.0 / s, closed_value, closed_derivative);
        EXPECT_EQ(value, closed_value) << s;
        EXPECT_EQ(derivative, closed_derivative) << s;
    }
    RInvTable closer;
    closer.Build(0.3, 15.0, 0.3, 50000);
    EXPECT_DOUBLE_EQ(closer.GetSMax(), 2.0408163265306123);
}

TEST(RInvTable, DegenerateTablesStayEmptyAndUseTheClosedForm)
{
    struct Case {
        double rc;
        int points;
    };
    // Too few points, or a cutoff below the smallest distance (no positive step).
    const Case cases[] = {{12.0, 2}, {12.0, 0}, {12.0, -4}, {0.3, 100}};
    for (const Case& c : cases) {
        RInvTable table;
        table.Build(0.5, c.rc, 0.3, c.points);
        EXPECT_TRUE(table.GetValues().empty());
        EXPECT_TRUE(table.GetDerivatives().empty());
        for (double s : {0.05, 0.5, 1.5, 2.5}) {
            double value, derivative, expected_value, expected_derivative;
            table.Calc(s, value, derivative);
            Screened(0.3, s, expected_value, expected_derivative);
            EXPECT_NEAR(value, expected_value, 1e-14 * expected_value);
            EXPECT_NEAR(derivative, expected_derivative, 1e-13 * std::fabs(expected_derivative));
        }
    }
    // A table never built answers with alpha 0: plain 1/r.
    RInvTable empty;
    double value, derivative;
    empty.Calc(0.25, value, derivative);
    EXPECT_DOUBLE_EQ(value, 0.25);
    EXPECT_DOUBLE_EQ(derivative, -0.25 * 0.25 * 0.25);
}
