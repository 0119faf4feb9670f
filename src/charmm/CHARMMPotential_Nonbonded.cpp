#include "charmm/CHARMMPotential.h"

#include <algorithm>
#include <cmath>

#include <omp.h>

namespace ostrel {

namespace {

// The cutoff constants of the pair kernel.
struct KernelConstants {
    bool cutoff_on;
    double rcutoff2, inv_rcutoff2, rswitch2, switch_norm, switch_grad_norm, shift_grad_factor;
};

// The pair kernel: Coulomb shifted to zero at the cutoff and Lennard-Jones switched off between
// the switching radius and the cutoff (or both plain without cutoff); G = (1/r) dE/dr. Written
// without branches, so that a loop over pairs vectorises: every choice is a selection.
inline void PairKernel(const KernelConstants& k, double C, double A, double B, double r2,
                       double& elec, double& vdw, double& G)
{
    const double s = 1.0 / r2;
    const double ir = std::sqrt(s);
    const double r6 = s * s * s;
    const double e_coul = C * ir;
    const double e_lj = A * (r6 * r6) - B * r6;
    const double g_lj = 6.0 * s * (B * r6 - 2.0 * A * (r6 * r6));
    if (!k.cutoff_on) {
        elec = e_coul;
        vdw = e_lj;
        G = g_lj - C * ir * s;
        return;
    }
    // Shift: (1 - r^2/rc^2)^2, zero beyond the cutoff.
    const bool beyond = r2 > k.rcutoff2;
    const double t = 1.0 - r2 * k.inv_rcutoff2;
    const double shift = beyond ? 0.0 : t * t;
    const double d_shift = beyond ? 0.0 : t * k.shift_grad_factor / ir;
    elec = e_coul * shift;
    const double g_coul = e_coul * (d_shift * ir - shift * s);
    // Switch: 1 inside rs, the smooth step between rs and rc, zero from rc on (also when
    // rs = rc, where the step has no width).
    const bool inside = r2 < k.rswitch2;
    const bool outside = r2 >= k.rcutoff2;
    const double p = k.rcutoff2 - r2, q = k.rswitch2 - r2;
    const double sw = outside ? 0.0 : (p - 3.0 * q) * p * p * k.switch_norm;
    const double d_sw = outside ? 0.0 : p * q * k.switch_grad_norm / ir;
    vdw = inside ? e_lj : e_lj * sw;
    G = (inside ? g_lj : g_lj * sw + e_lj * d_sw * ir) + g_coul;
}

// Scratch rows of the listed-pair loop: the pairs of one row that pass the distance filter.
struct PairRow {
    std::vector<int> partner;
    std::vector<double> dx, dy, dz, r2, C, A, B, elec, vdw, G;
    void Reserve(std::size_t n)
    {
        partner.resize(n);
        for (std::vector<double>* v : {&dx, &dy, &dz, &r2, &C, &A, &B, &elec, &vdw, &G})
            v->resize(n);
    }
};

}  // namespace

double CHARMMPotential::ShiftF(double r2, double ir, double& dS) const
{
    if (r2 > rcutoff2) {
        dS = 0.0;
        return 0.0;
    }
    const double t = 1.0 - r2 * inv_rcutoff2;
    dS = t * shift_grad_factor / ir;
    return t * t;
}

double CHARMMPotential::SwitchF(double r2, double ir, double& dS) const
{
    // At and beyond the cutoff the switch is 0, which also covers rs = rc.
    if (r2 >= rcutoff2) {
        dS = 0.0;
        return 0.0;
    }
    if (r2 < rswitch2) {
        dS = 0.0;
        return 1.0;
    }
    const double p = rcutoff2 - r2, q = rswitch2 - r2;
    dS = p * q * switch_grad_norm / ir;
    return (p - 3.0 * q) * p * p * switch_norm;
}

void CHARMMPotential::CalcCutoffNonbondedEnergyGradWithCAB(double C, double A, double B,
                                                           double r2, double& elec, double& vdw,
                                                           double& G) const
{
    const KernelConstants k{cutoff_on,  rcutoff2,         inv_rcutoff2,     rswitch2,
                            switch_norm, switch_grad_norm, shift_grad_factor};
    PairKernel(k, C, A, B, r2, elec, vdw, G);
}

double CHARMMPotential::CalcEnergyGrad(const Vec3D* x, Vec3D* grad)
{
    std::fill(grad, grad + num_atoms, Vec3D());
    ResetGradBuffer();
    // The pair table (and with it the buffer order) is settled before any term adds to the
    // buffers.
    if (elec_scheme == 0 && cutoff_on) UpdateNeighbourTable(x);
    const double bonded = AccumulateBonded(x);
    elec_energy = vdw_energy = 0.0;
    AccumulateNonbonded(x);
    ReduceGradBuffer(grad);
    return (elec_energy + vdw_energy) + bonded;
}

double CHARMMPotential::CalcNonbondedEnergyGrad(const Vec3D* x, Vec3D* grad)
{
    ResetGradBuffer();
    elec_energy = vdw_energy = 0.0;
    if (elec_scheme == 0 && cutoff_on) UpdateNeighbourTable(x);
    AccumulateNonbonded(x);
    ReduceGradBuffer(grad);
    return elec_energy + vdw_energy;
}

void CHARMMPotential::AccumulateNonbonded(const Vec3D* x)
{
    if (elec_scheme != 0) return;  // no other scheme has nonbonded terms here
    CalcCutoffNonbondedEnergyGradFor14AndBondedPairs(x, nullptr);
    if (cutoff_on)
        CalcCutoffNonbondedEnergyGradForAllPairsWithCutoff(x, nullptr);
    else
        CalcCutoffNonbondedEnergyGradForAllPairsWithoutCutoff(x, nullptr);
}

double CHARMMPotential::CalcCutoffNonbondedEnergyGradFor14AndBondedPairs(const Vec3D* x,
                                                                         Vec3D* /*grad*/)
{
    double elec = 0.0, vdw = 0.0;
    Accumulate14AndExcluded(x, elec, vdw);
    elec_energy += elec;
    vdw_energy += vdw;
    return elec_energy + vdw_energy;
}

double CHARMMPotential::CalcCutoffNonbondedEnergyGradForAllPairsWithCutoff(const Vec3D* x,
                                                                           Vec3D* /*grad*/)
{
    UpdateNeighbourTable(x);
    double elec = 0.0, vdw = 0.0;
    AccumulateListedPairs(x, elec, vdw);
    elec_energy += elec;
    vdw_energy += vdw;
    return elec_energy + vdw_energy;
}

double CHARMMPotential::CalcCutoffNonbondedEnergyGradForAllPairsWithoutCutoff(const Vec3D* x,
                                                                              Vec3D* /*grad*/)
{
    double elec = 0.0, vdw = 0.0;
    AccumulateAllPairs(x, elec, vdw);
    elec_energy += elec;
    vdw_energy += vdw;
    return elec_energy + vdw_energy;
}

void CHARMMPotential::Accumulate14AndExcluded(const Vec3D* x, double& elec, double& vdw)
{
    const KernelConstants k{cutoff_on,  rcutoff2,         inv_rcutoff2,     rswitch2,
                            switch_norm, switch_grad_norm, shift_grad_factor};
    const int num14 = static_cast<int>(pairs14.size());
    const int num_excluded = static_cast<int>(excluded_pairs.size());
    double e_sum = 0.0, v_sum = 0.0;
#pragma omp parallel num_threads(num_grad_buffers) reduction(+ : e_sum, v_sum)
    {
        Vec3D* g = grad_buffers[omp_get_thread_num()].data();
        // 1-4 pairs get their own charge product and Lennard-Jones coefficients.
#pragma omp for schedule(static)
        for (int p = 0; p < num14; ++p) {
            const int a = pairs14[p].first, b = pairs14[p].second;
            const Vec3D d = Difference(x[a], x[b]);
            const double r2 = d.x * d.x + d.y * d.y + d.z * d.z;
            if (cutoff_on && r2 > rcutoff2) continue;
            double e, v, G;
            PairKernel(k, charge_products14[p], lj_ab14[p].A, lj_ab14[p].B, r2, e, v, G);
            e_sum += e;
            v_sum += v;
            Vec3D& ga = g[Slot(a)];
            Vec3D& gb = g[Slot(b)];
            ga.x += G * d.x, ga.y += G * d.y, ga.z += G * d.z;
            gb.x -= G * d.x, gb.y -= G * d.y, gb.z -= G * d.z;
        }
        // Excluded pairs: remove what the all-pairs loop adds for them.
#pragma omp for schedule(static)
        for (int p = 0; p < num_excluded; ++p) {
            const int a = excluded_pairs[p].first, b = excluded_pairs[p].second;
            const Vec3D d = Difference(x[a], x[b]);
            const double r2 = d.x * d.x + d.y * d.y + d.z * d.z;
            if (cutoff_on && r2 > rcutoff2) continue;
            const LennardJonesABParam& ab =
                lj_ab_table[atom_type_index[a] * num_types + atom_type_index[b]];
            double e, v, G;
            PairKernel(k, nonbonded_params[a].scaled_charge * nonbonded_params[b].scaled_charge,
                       ab.A, ab.B, r2, e, v, G);
            e_sum -= e;
            v_sum -= v;
            Vec3D& ga = g[Slot(a)];
            Vec3D& gb = g[Slot(b)];
            ga.x -= G * d.x, ga.y -= G * d.y, ga.z -= G * d.z;
            gb.x += G * d.x, gb.y += G * d.y, gb.z += G * d.z;
        }
    }
    elec = e_sum;
    vdw = v_sum;
}

void CHARMMPotential::UpdateNeighbourTable(const Vec3D* x)
{
    const std::vector<int> old_slots = slot_of_atom;
    if (!table_cloud.UpdatePairTable(num_atoms, x, rcutoff, NeighbourSkin, periodic, box_lengths,
                                     neighbour_table))
        return;
    slot_of_atom = neighbour_table.rank;
    SortAtomData();
    // Gradient already in the buffers moves with its atoms to their new places.
    std::vector<Vec3D> moved(static_cast<std::size_t>(num_atoms));
    for (std::vector<Vec3D>& buffer : grad_buffers) {
        for (int i = 0; i < num_atoms; ++i)
            moved[slot_of_atom[i]] = buffer[old_slots.empty() ? i : old_slots[i]];
        buffer.swap(moved);
    }
}

void CHARMMPotential::SortAtomData()
{
    sorted_charges.resize(static_cast<std::size_t>(num_atoms));
    sorted_types.resize(static_cast<std::size_t>(num_atoms));
    sorted_positions.resize(static_cast<std::size_t>(num_atoms));
    for (int p = 0; p < num_atoms; ++p) {
        const int i = neighbour_table.order[p];
        sorted_charges[p] = nonbonded_params[i].scaled_charge;
        sorted_types[p] = atom_type_index[i];
    }
}

void CHARMMPotential::AccumulateListedPairs(const Vec3D* x, double& elec, double& vdw)
{
    const KernelConstants k{cutoff_on,  rcutoff2,         inv_rcutoff2,     rswitch2,
                            switch_norm, switch_grad_norm, shift_grad_factor};
    const int n = num_atoms;
    const std::vector<int>& order = neighbour_table.order;
    Vec3D* xs = sorted_positions.data();
#pragma omp parallel for schedule(static) num_threads(num_grad_buffers)
    for (int p = 0; p < n; ++p) xs[p] = x[order[p]];

    std::size_t longest = 0;
    for (const NeighbourTable::Chunk& chunk : neighbour_table.chunks)
        for (std::size_t r = 0; r + 1 < chunk.offsets.size(); ++r)
            longest = std::max(longest,
                               static_cast<std::size_t>(chunk.offsets[r + 1] - chunk.offsets[r]));
    const int num_chunks = static_cast<int>(neighbour_table.chunks.size());
    const double* q_of = sorted_charges.data();
    const int* type_of = sorted_types.data();
    const LennardJonesABParam* ab_table = lj_ab_table.data();
    const int nt = num_types;
    const bool image = periodic;
    double e_sum = 0.0, v_sum = 0.0;
#pragma omp parallel num_threads(num_grad_buffers) reduction(+ : e_sum, v_sum)
    {
        Vec3D* g = grad_buffers[omp_get_thread_num()].data();
        PairRow row;
        row.Reserve(longest);
#pragma omp for schedule(dynamic, 1)
        for (int c = 0; c < num_chunks; ++c) {
            const NeighbourTable::Chunk& chunk = neighbour_table.chunks[c];
            const int rows = static_cast<int>(chunk.offsets.size()) - 1;
            for (int r = 0; r < rows; ++r) {
                const int p = chunk.first_row + r;
                const Vec3D xi = xs[p];
                const int* list = chunk.neighbours.data() + chunk.offsets[r];
                const int len = chunk.offsets[r + 1] - chunk.offsets[r];
                // Distance filter: keep the pairs within the cutoff.
                int m = 0;
                for (int t = 0; t < len; ++t) {
                    const int q = list[t];
                    double dx = xi.x - xs[q].x, dy = xi.y - xs[q].y, dz = xi.z - xs[q].z;
                    if (image) {
                        Vec3D d(dx, dy, dz);
                        CalcMinimumImage(d);
                        dx = d.x, dy = d.y, dz = d.z;
                    }
                    const double r2 = dx * dx + dy * dy + dz * dz;
                    row.partner[m] = q;
                    row.dx[m] = dx, row.dy[m] = dy, row.dz[m] = dz, row.r2[m] = r2;
                    m += r2 <= rcutoff2 ? 1 : 0;
                }
                const double qi = q_of[p];
                const int ti = type_of[p] * nt;
                for (int t = 0; t < m; ++t) {
                    const int q = row.partner[t];
                    row.C[t] = qi * q_of[q];
                    const LennardJonesABParam& ab = ab_table[ti + type_of[q]];
                    row.A[t] = ab.A;
                    row.B[t] = ab.B;
                }
                // The kernel over the pairs that passed.
                double e_row = 0.0, v_row = 0.0;
                const double *C = row.C.data(), *A = row.A.data(), *B = row.B.data(),
                             *R2 = row.r2.data();
                double* G = row.G.data();
#pragma omp simd reduction(+ : e_row, v_row)
                for (int t = 0; t < m; ++t) {
                    double e, v, gt;
                    PairKernel(k, C[t], A[t], B[t], R2[t], e, v, gt);
                    G[t] = gt;
                    e_row += e;
                    v_row += v;
                }
                e_sum += e_row;
                v_sum += v_row;
                Vec3D gi;
                for (int t = 0; t < m; ++t) {
                    const double fx = G[t] * row.dx[t], fy = G[t] * row.dy[t],
                                 fz = G[t] * row.dz[t];
                    gi.x += fx, gi.y += fy, gi.z += fz;
                    Vec3D& gq = g[row.partner[t]];
                    gq.x -= fx, gq.y -= fy, gq.z -= fz;
                }
                g[p].x += gi.x, g[p].y += gi.y, g[p].z += gi.z;
            }
        }
    }
    elec = e_sum;
    vdw = v_sum;
}

void CHARMMPotential::AccumulateAllPairs(const Vec3D* x, double& elec, double& vdw)
{
    const KernelConstants k{cutoff_on,  rcutoff2,         inv_rcutoff2,     rswitch2,
                            switch_norm, switch_grad_norm, shift_grad_factor};
    const int n = num_atoms;
    double e_sum = 0.0, v_sum = 0.0;
#pragma omp parallel num_threads(num_grad_buffers) reduction(+ : e_sum, v_sum)
    {
        Vec3D* g = grad_buffers[omp_get_thread_num()].data();
#pragma omp for schedule(dynamic, 1)
        for (int i = 0; i < n; ++i) {
            const double qi = nonbonded_params[i].scaled_charge;
            const int ti = atom_type_index[i] * num_types;
            // Each row is summed on its own first: the excluded pairs make the running sums
            // large, and row sums keep their rounding small.
            Vec3D gi;
            double e_row = 0.0, v_row = 0.0;
            for (int j = 0; j < i; ++j) {
                const double dx = x[i].x - x[j].x, dy = x[i].y - x[j].y, dz = x[i].z - x[j].z;
                const double r2 = dx * dx + dy * dy + dz * dz;
                const LennardJonesABParam& ab = lj_ab_table[ti + atom_type_index[j]];
                double e, v, G;
                PairKernel(k, qi * nonbonded_params[j].scaled_charge, ab.A, ab.B, r2, e, v, G);
                e_row += e;
                v_row += v;
                gi.x += G * dx, gi.y += G * dy, gi.z += G * dz;
                Vec3D& gj = g[Slot(j)];
                gj.x -= G * dx, gj.y -= G * dy, gj.z -= G * dz;
            }
            e_sum += e_row;
            v_sum += v_row;
            Vec3D& own = g[Slot(i)];
            own.x += gi.x, own.y += gi.y, own.z += gi.z;
        }
    }
    elec = e_sum;
    vdw = v_sum;
}

}  // namespace ostrel
