#include "charmm/RInvTable.h"

#include <cmath>

namespace ostrel {

RInvTable::RInvTable()
    : s_min(0.0), s_max(0.0), s_step(0.0), inv_s_step(0.0), num_points(0), alpha(0.0)
{
}

void RInvTable::Build(double rmin, double rc, double alpha_, int num_points_)
{
    alpha = alpha_;
    num_points = num_points_;
    s_min = 1.0 / (rc + 0.01);
    // The grid never reaches distances below 0.49 Angstrom.
    s_max = rmin >= 0.5 ? 1.0 / (rmin - 0.01) : 2.0408163265306123;
    s_step = (s_max - s_min) / num_points;
    inv_s_step = 1.0 / s_step;
    values.clear();
    derivatives.clear();
    // Interpolation needs three points; without them every lookup takes the closed form.
    if (num_points < 3 || !(s_step > 0.0) || !std::isfinite(s_step)) return;
    values.assign(static_cast<std::size_t>(num_points), 0.0);
    derivatives.assign(static_cast<std::size_t>(num_points), 0.0);
#pragma omp parallel for schedule(static)
    for (int k = 0; k < num_points; ++k) {
        const double s = s_min + k * s_step;
        const double r = 1.0 / s;
        const double t = alpha * r;
        values[k] = s * std::erfc(t);
        derivatives[k] = (-TwoOverSqrtPi * alpha * std::exp(-t * t) - values[k]) / (r * r);
    }
}

void RInvTable::Calc(double s, double& value, double& derivative) const
{
    const double u = (s - s_min) / s_step;
    // Beyond the cutoff (u <= -1), past the last full interpolation interval (near 0.49
    // Angstrom), or without a table: the closed form.
    if (values.empty() || !(u > -1.0) || !(u < num_points - 2)) {
        CalcEwaldShortEnergyGrad(alpha, 1.0 / s, value, derivative);
        return;
    }
    const int k = static_cast<int>(u);
    const double a = (s_min + (k + 1) * s_step - s) * inv_s_step;
    const double b = (s_min + (k + 2) * s_step - s) * inv_s_step;
    const auto interpolate = [k, a, b](const std::vector<double>& table) {
        const double p1 = table[k + 1] + a * (table[k] - table[k + 1]);
        const double p2 = table[k + 2] + b * (table[k + 1] - table[k + 2]);
        return p2 + 0.5 * b * (p1 - p2);
    };
    value = interpolate(values);
    derivative = interpolate(derivatives);
}

void RInvTable::CalcEwaldShortEnergyGrad(double alpha_, double r, double& value,
                                         double& derivative) const
{
    const double t = alpha_ * r;
    value = std::erfc(t) / r;
    derivative = (-TwoOverSqrtPi * alpha_ * std::exp(-t * t) - value) / (r * r);
}

}  // namespace ostrel
