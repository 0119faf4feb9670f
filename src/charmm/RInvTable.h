#ifndef OSTREL_CHARMM_RINVTABLE_H
#define OSTREL_CHARMM_RINVTABLE_H

#include <vector>

namespace ostrel {

// The screened Coulomb kernel erfc(alpha r)/r and (1/r) d/dr of it, tabulated over s = 1/r and
// interpolated quadratically.
class RInvTable {
public:
    RInvTable();
    ~RInvTable() {}

    // Grid from 1/(rc + 0.01) up to 1/(max(rmin, 0.5) - 0.01) in num_points steps. A table of
    // fewer than three points, or without a positive step, stays empty.
    void Build(double rmin, double rc, double alpha, int num_points);
    // Value and derivative at s = 1/r: interpolated inside the grid, in closed form outside it.
    void Calc(double s, double& value, double& derivative) const;
    // The same two quantities in closed form.
    void CalcEwaldShortEnergyGrad(double alpha, double r, double& value, double& derivative) const;

    double GetSMin() const { return s_min; }
    double GetSMax() const { return s_max; }
    double GetSStep() const { return s_step; }
    int GetNumPoints() const { return num_points; }
    double GetAlpha() const { return alpha; }
    const std::vector<double>& GetValues() const { return values; }
    const std::vector<double>& GetDerivatives() const { return derivatives; }

    static constexpr double TwoOverSqrtPi = 1.1283791670955126;

private:
    double s_min;
    double s_max;
    double s_step;
    double inv_s_step;
    int num_points;
    double alpha;
    std::vector<double> values;
    std::vector<double> derivatives;
};

}  // namespace ostrel

#endif
