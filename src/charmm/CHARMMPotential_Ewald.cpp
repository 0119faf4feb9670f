#include "charmm/CHARMMPotential.h"

#include <cmath>

namespace ostrel {

void CHARMMPotential::CalcEwaldAllRangeNonbondedEnergyGradWithCAB(double C, double A, double B,
                                                                  double r2, double& elec,
                                                                  double& vdw, double& G) const
{
    Formulas().Unshifted(C, A, B, r2, elec, vdw, G);
}

void CHARMMPotential::CalcEwaldShortNonbondedEnergyGradWithCAB(double C, double A, double B,
                                                               double r2, double& elec,
                                                               double& vdw, double& G) const
{
    double value, derivative;
    rinv_table.Calc(std::sqrt(1.0 / r2), value, derivative);
    Formulas().Screened(C, A, B, r2, value, derivative, elec, vdw, G);
}

double CHARMMPotential::CalcEwaldNonbondedEnergyGradFor14AndBondedPairs(const Vec3D* x,
                                                                        Vec3D* grad)
{
    return RunPairLoop(&CHARMMPotential::EwaldBondedPairTerms, x, grad);
}

double CHARMMPotential::CalcEwaldShortNonbondedEnergyGradForAllPairs(const Vec3D* x,
                                                                     Vec3D* grad)
{
    UpdateNeighbourTable(x);
    GatherSortedPositions(x);
    return RunPairLoop(&CHARMMPotential::EwaldListedPairLoop, x, grad);
}

void CHARMMPotential::EwaldBondedPairTerms(const Vec3D* x, Vec3D* g, Part part, double& elec,
                                           double& vdw) const
{
    // 1-4 pairs added, excluded pairs removed, each within the cutoff, with the full Coulomb
    // kernel; always the nearest image.
    const auto add = [&](const std::vector<AtomPair>& pairs, bool own14, double sign) {
        const Share share = ShareOf(static_cast<int>(pairs.size()), part);
        for (int p = share.first; p < share.last; ++p) {
            const int a = pairs[p].first, b = pairs[p].second;
            Vec3D d = x[a] - x[b];
            CalcMinimumImage(d);
            const double r2 = Dot(d, d);
            if (r2 > rcutoff2) continue;
            double C, A, B, e, v, G;
            Coefficients(pairs, p, own14, C, A, B);
            CalcEwaldAllRangeNonbondedEnergyGradWithCAB(C, A, B, r2, e, v, G);
            elec += sign * e;
            vdw += sign * v;
            AddPairGradient(g[a], g[b], sign * G, d);
        }
    };
    add(pairs14, true, 1.0);
    add(excluded_pairs, false, -1.0);
}

void CHARMMPotential::EwaldListedPairLoop(const Vec3D* /*x*/, Vec3D* g, Part part, double& elec,
                                          double& vdw) const
{
    TablePairTerms(&CHARMMPotential::CalcEwaldShortNonbondedEnergyGradWithCAB, true, g, part, elec,
                   vdw);
}

}  // namespace ostrel
