#include "charmm/CHARMMPotential.h"

#include <cmath>

namespace ostrel {

namespace {

// Adds the pair gradient G d to the first atom's buffer entry and subtracts it from the second's.
void AddPairGradient(Vec3D& ga, Vec3D& gb, double G, const Vec3D& d)
{
    ga.x += G * d.x, ga.y += G * d.y, ga.z += G * d.z;
    gb.x -= G * d.x, gb.y -= G * d.y, gb.z -= G * d.z;
}

}  // namespace

double CHARMMPotential::SwitchedLennardJones(double A, double B, double r2, double& vdw) const
{
    const double s = 1.0 / r2;
    const double ir = std::sqrt(s);
    const double r6 = s * s * s;
    const double e_lj = A * (r6 * r6) - B * r6;
    double g_lj = 6.0 * s * (B * r6 - 2.0 * A * (r6 * r6));
    if (r2 < rswitch2) {
        vdw = e_lj;
    } else {
        double d_sw;
        const double sw = SwitchF(r2, ir, d_sw);
        vdw = e_lj * sw;
        g_lj = g_lj * sw + e_lj * d_sw * ir;
    }
    return g_lj;
}

void CHARMMPotential::CalcEwaldAllRangeNonbondedEnergyGradWithCAB(double C, double A, double B,
                                                                  double r2, double& elec,
                                                                  double& vdw, double& G) const
{
    const double s = 1.0 / r2;
    const double ir = std::sqrt(s);
    elec = C * ir;
    G = SwitchedLennardJones(A, B, r2, vdw) - C * ir * s;
}

void CHARMMPotential::CalcEwaldShortNonbondedEnergyGradWithCAB(double C, double A, double B,
                                                               double r2, double& elec,
                                                               double& vdw, double& G) const
{
    double value, derivative;
    rinv_table.Calc(std::sqrt(1.0 / r2), value, derivative);
    elec = C * value;
    G = SwitchedLennardJones(A, B, r2, vdw) + C * derivative;
}

double CHARMMPotential::CalcEwaldNonbondedEnergyGradFor14AndBondedPairs(const Vec3D* x,
                                                                        Vec3D* /*grad*/)
{
    const int num14 = static_cast<int>(pairs14.size());
    const int num_excluded = static_cast<int>(excluded_pairs.size());
    double e_sum = 0.0, v_sum = 0.0;
#pragma omp parallel num_threads(num_grad_buffers) reduction(+ : e_sum, v_sum)
    {
        Vec3D* g = OwnBuffer();
        // A pair within the cutoff adds sign times its energies and gradient.
        auto add = [&](const AtomPair& pair, double C, const LennardJonesABParam& ab,
                       double sign) {
            const int a = pair.first, b = pair.second;
            const Vec3D d = Difference(x[a], x[b]);
            const double r2 = d.x * d.x + d.y * d.y + d.z * d.z;
            if (r2 > rcutoff2) return;
            double e, v, G;
            CalcEwaldAllRangeNonbondedEnergyGradWithCAB(C, ab.A, ab.B, r2, e, v, G);
            e_sum += sign * e;
            v_sum += sign * v;
            AddPairGradient(g[Slot(a)], g[Slot(b)], sign * G, d);
        };
#pragma omp for schedule(static)
        for (int p = 0; p < num14; ++p) add(pairs14[p], charge_products14[p], lj_ab14[p], 1.0);
#pragma omp for schedule(static)
        for (int p = 0; p < num_excluded; ++p) {
            const int a = excluded_pairs[p].first, b = excluded_pairs[p].second;
            add(excluded_pairs[p],
                nonbonded_params[a].scaled_charge * nonbonded_params[b].scaled_charge,
                lj_ab_table[atom_type_index[a] * num_types + atom_type_index[b]], -1.0);
        }
    }
    elec_energy += e_sum;
    vdw_energy += v_sum;
    return elec_energy + vdw_energy;
}

double CHARMMPotential::CalcEwaldShortNonbondedEnergyGradForAllPairs(const Vec3D* x,
                                                                     Vec3D* /*grad*/)
{
    point_cloud.UpdatePairLists(num_atoms, x, rcutoff, NeighbourSkin, periodic, box_lengths,
                                pair_lists);
    const int n = num_atoms;
    double e_sum = 0.0, v_sum = 0.0;
#pragma omp parallel num_threads(num_grad_buffers) reduction(+ : e_sum, v_sum)
    {
        Vec3D* g = OwnBuffer();
#pragma omp for schedule(dynamic, 1)
        for (int i = 1; i < n; ++i) {
            for (int j : pair_lists[i]) {
                const Vec3D d = Difference(x[i], x[j]);
                const double r2 = d.x * d.x + d.y * d.y + d.z * d.z;
                if (r2 > rcutoff2) continue;
                const LennardJonesABParam& ab =
                    lj_ab_table[atom_type_index[i] * num_types + atom_type_index[j]];
                double e, v, G;
                CalcEwaldShortNonbondedEnergyGradWithCAB(
                    nonbonded_params[i].scaled_charge * nonbonded_params[j].scaled_charge, ab.A,
                    ab.B, r2, e, v, G);
                e_sum += e;
                v_sum += v;
                AddPairGradient(g[Slot(i)], g[Slot(j)], G, d);
            }
        }
    }
    elec_energy += e_sum;
    vdw_energy += v_sum;
    return elec_energy + vdw_energy;
}

}  // namespace ostrel
