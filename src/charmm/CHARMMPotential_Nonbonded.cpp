#include "charmm/CHARMMPotential.h"
#include "charmm/PointCloud.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>


namespace ostrel {

namespace {

// The cutoff constants of the pair kernel.
struct KernelConstants {
    bool cutoff_on;
    double rcutoff2, inv_rcutoff2, rswitch2, switch_norm, switch_grad_norm, shift_grad_factor;
};

// The pair kernel: Coulomb shifted to zero at the cutoff and Lennard-Jones switched off between
// the switching radius and the cutoff (Cutoff true), or both plain (Cutoff false); G is
// (1/r) dE/dr. Written without branches, so that a loop over pairs vectorises: every choice
// is a selection.
template <bool Cutoff>
inline void PairKernel(const KernelConstants& k, double C, double A, double B, double r2,
                       double& elec, double& vdw, double& G)
{
    const double s = 1.0 / r2;
    const double ir = std::sqrt(s);
    const double r = r2 * ir;  // the derivatives of shift and switch take r, not 1/ir
    const double r6 = s * s * s;
    const double e_coul = C * ir;
    const double e_lj = A * (r6 * r6) - B * r6;
    const double g_lj = 6.0 * s * (B * r6 - 2.0 * A * (r6 * r6));
    if (!Cutoff) {
        elec = e_coul;
        vdw = e_lj;
        G = g_lj - C * ir * s;
        return;
    }
    // Shift: (1 - r^2/rc^2)^2, zero beyond the cutoff.
    const bool beyond = r2 > k.rcutoff2;
    const double t = 1.0 - r2 * k.inv_rcutoff2;
    const double shift = beyond ? 0.0 : t * t;
    const double d_shift = beyond ? 0.0 : t * k.shift_grad_factor * r;
    elec = e_coul * shift;
    const double g_coul = e_coul * (d_shift * ir - shift * s);
    // Switch: 1 inside rs, the smooth step between rs and rc, zero from rc on (also when
    // rs = rc, where the step has no width).
    const bool inside = r2 < k.rswitch2;
    const bool outside = r2 >= k.rcutoff2;
    const double p = k.rcutoff2 - r2, q = k.rswitch2 - r2;
    const double sw = outside ? 0.0 : (p - 3.0 * q) * p * p * k.switch_norm;
    const double d_sw = outside ? 0.0 : p * q * k.switch_grad_norm * r;
    vdw = inside ? e_lj : e_lj * sw;
    G = (inside ? g_lj : g_lj * sw + e_lj * d_sw * ir) + g_coul;
}

inline void PairKernel(const KernelConstants& k, double C, double A, double B, double r2,
                       double& elec, double& vdw, double& G)
{
    if (k.cutoff_on)
        PairKernel<true>(k, C, A, B, r2, elec, vdw, G);
    else
        PairKernel<false>(k, C, A, B, r2, elec, vdw, G);
}

// Rows of passing pairs are padded to a multiple of this many lanes with pairs beyond the
// cutoff, which contribute exact zeros, so that the kernel runs in full vectors only.
const int RowPadding = 8;

// Scratch of the listed-pair loop: distances of one row, then the pairs that pass the filter.
struct PairRow {
    std::vector<int> partner;
    std::vector<double> r2_all, r2, C, A, B, G;
    explicit PairRow(std::size_t n)
        : partner(n + RowPadding), r2_all(n + RowPadding), r2(n + RowPadding), C(n + RowPadding),
          A(n + RowPadding), B(n + RowPadding), G(n + RowPadding)
    {
    }
};

// GCC would inline the row's clones into the 512-bit filter; Clang never inlines a
// multiversioned function and refuses the two attributes together.
#ifdef __clang__
#define OSTREL_DISTANCE_ROW __attribute__((target_clones("avx2", "default")))
#else
#define OSTREL_DISTANCE_ROW __attribute__((noinline, target_clones("avx2", "default")))
#endif

// Squared distances from (xi, yi, zi) to the listed points of one row. (Compiled for at most
// 256-bit vectors, and never inlined into the 512-bit code: eight scattered loads per vector
// cost more than they gain.)
OSTREL_DISTANCE_ROW void DistanceRow(
    double xi, double yi, double zi, int len, const int* __restrict list,
    const double* __restrict X, const double* __restrict Y, const double* __restrict Z,
    double* __restrict R2)
{
#pragma omp simd
    for (int t = 0; t < len; ++t) {
        const int q = list[t];
        const double dx = xi - X[q], dy = yi - Y[q], dz = zi - Z[q];
        R2[t] = dx * dx + dy * dy + dz * dz;
    }
}

// The distance filter of one row: the listed points within the cutoff, in list order, with
// their squared distances; returns their count. Plain form, with a branch-free compaction.
int FilterRowPlain(double xi, double yi, double zi, int len, const int* list, const double* X,
                   const double* Y, const double* Z, double cut2, double* r2_all, int* partner,
                   double* R2)
{
    DistanceRow(xi, yi, zi, len, list, X, Y, Z, r2_all);
    int m = 0;
    for (int t = 0; t < len; ++t) {
        partner[m] = list[t];
        R2[m] = r2_all[t];
        m += r2_all[t] <= cut2 ? 1 : 0;
    }
    return m;
}

// The same filter with the compaction done eight pairs at a time by the AVX-512 unit's
// compresses. Writes up to seven entries past the count (the rows' padding).
__attribute__((target("avx512f,avx512vl"))) int FilterRowWide(
    double xi, double yi, double zi, int len, const int* list, const double* X, const double* Y,
    const double* Z, double cut2, double* r2_all, int* partner, double* R2)
{
    DistanceRow(xi, yi, zi, len, list, X, Y, Z, r2_all);
    const __m512d limit = _mm512_set1_pd(cut2);
    int m = 0;
    for (int t = 0; t < len; t += 8) {
        const __mmask8 live = len - t >= 8 ? 0xFF : static_cast<__mmask8>((1u << (len - t)) - 1);
        const __m512d r2 = _mm512_maskz_loadu_pd(live, r2_all + t);
        const __mmask8 within = _mm512_mask_cmp_pd_mask(live, r2, limit, _CMP_LE_OQ);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(partner + m),
            _mm256_maskz_compress_epi32(within, _mm256_maskz_loadu_epi32(live, list + t)));
        _mm512_storeu_pd(R2 + m, _mm512_maskz_compress_pd(within, r2));
        m += __builtin_popcount(within);
    }
    return m;
}

// The kernel (with cutoff) over m pairs given by their charge products and coefficients: G per
// pair, energies summed. Compiled for the widest vector unit present; without contraction into
// fused multiply-adds every lane computes exactly what the scalar kernel computes.
__attribute__((target_clones("avx512f", "avx2", "default"))) void KernelRow(
    const KernelConstants& constants, int m, const double* __restrict C,
    const double* __restrict A, const double* __restrict B, const double* __restrict R2,
    double* __restrict G, double& elec, double& vdw)
{
    const KernelConstants k = constants;
    double e_row = 0.0, v_row = 0.0;
#pragma omp simd reduction(+ : e_row, v_row)
    for (int t = 0; t < m; ++t) {
        double e, v, g;
        PairKernel<true>(k, C[t], A[t], B[t], R2[t], e, v, g);
        G[t] = g;
        e_row += e;
        v_row += v;
    }
    elec = e_row;
    vdw = v_row;
}

// The kernel (with cutoff) over the m pairs of one row that passed the filter, reading each
// pair's charge product and coefficients from the partner's charge and type: G per pair,
// energies summed. Compiled for the widest vector unit present; without contraction into fused
// multiply-adds every lane computes exactly what the scalar kernel computes.
__attribute__((target_clones("avx512f", "avx2", "default"))) void KernelRow(
    const KernelConstants& constants, int m, const int* __restrict partner,
    const double* __restrict R2, double qi, const double* __restrict Q,
    const int* __restrict type, const double* __restrict A_row, const double* __restrict B_row,
    double* __restrict G, double& elec, double& vdw)
{
    const KernelConstants k = constants;
    double e_row = 0.0, v_row = 0.0;
#pragma omp simd reduction(+ : e_row, v_row)
    for (int t = 0; t < m; ++t) {
        const int q = partner[t];
        const int tq = type[q];
        double e, v, g;
        PairKernel<true>(k, qi * Q[q], A_row[tq], B_row[tq], R2[t], e, v, g);
        G[t] = g;
        e_row += e;
        v_row += v;
    }
    elec = e_row;
    vdw = v_row;
}

// Pairs per dynamic chunk of the 1-4 and excluded loops, rows per chunk of the all-pairs loop.
const int PairChunk = 512;
const int RowChunk = 16;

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
    // The pair table (and with it the buffer order) is settled before any term adds to the
    // buffers, and the positions are copied into its order. Then one parallel region: every
    // thread clears its own buffer and takes dynamic chunks of every term family, with one
    // barrier before the reduction.
    const bool listed = elec_scheme == 0 && cutoff_on;
    if (listed) UpdateNeighbourTable(x, false);  // the buffers are cleared below
    double e_bond = 0.0, e_angle = 0.0, e_dihedral = 0.0, e_improper = 0.0, elec = 0.0,
           vdw = 0.0;
#pragma omp parallel num_threads(num_grad_buffers) \
    reduction(+ : e_bond, e_angle, e_dihedral, e_improper, elec, vdw)
    {
        Vec3D* g = OwnBuffer();
        std::fill(g, g + num_atoms, Vec3D());
#pragma omp for schedule(static) nowait
        for (int i = 0; i < num_atoms; ++i) grad[i] = Vec3D();
        if (listed) GatherSortedPositions(x);  // ends with a barrier
        e_bond += BondTerms(x, g);
        e_angle += AngleTerms(x, g);
        e_dihedral += DihedralTerms(x, g);
        e_improper += ImproperTerms(x, g);
        NonbondedTerms(x, g, elec, vdw);
#pragma omp barrier
        ReduceInRegion(grad);
    }
    bond_energy = e_bond;
    angle_energy = e_angle;
    dihedral_energy = e_dihedral;
    improper_energy = e_improper;
    elec_energy = elec;
    vdw_energy = vdw;
    return (elec_energy + vdw_energy) +
           ((dihedral_energy + improper_energy) + (bond_energy + angle_energy));
}

double CHARMMPotential::CalcNonbondedEnergyGrad(const Vec3D* x, Vec3D* grad)
{
    ResetGradBuffer();
    if (elec_scheme == 0 && cutoff_on) {
        UpdateNeighbourTable(x, true);
        GatherSortedPositions(x);
    }
    double elec = 0.0, vdw = 0.0;
#pragma omp parallel num_threads(num_grad_buffers) reduction(+ : elec, vdw)
    NonbondedTerms(x, OwnBuffer(), elec, vdw);
    elec_energy = elec;
    vdw_energy = vdw;
    ReduceGradBuffer(grad);
    return elec_energy + vdw_energy;
}

void CHARMMPotential::NonbondedTerms(const Vec3D* x, Vec3D* g, double& elec, double& vdw)
{
    if (elec_scheme != 0) return;  // no other scheme has nonbonded terms here
    Pair14Terms(x, g, elec, vdw);
    ExcludedPairTerms(x, g, elec, vdw);
    if (cutoff_on)
        ListedPairTerms(g, elec, vdw);
    else
        AllPairTerms(x, g, elec, vdw);
}

double CHARMMPotential::CalcCutoffNonbondedEnergyGradFor14AndBondedPairs(const Vec3D* x,
                                                                         Vec3D* /*grad*/)
{
    double elec = 0.0, vdw = 0.0;
#pragma omp parallel num_threads(num_grad_buffers) reduction(+ : elec, vdw)
    {
        Pair14Terms(x, OwnBuffer(), elec, vdw);
        ExcludedPairTerms(x, OwnBuffer(), elec, vdw);
    }
    elec_energy += elec;
    vdw_energy += vdw;
    return elec_energy + vdw_energy;
}

double CHARMMPotential::CalcCutoffNonbondedEnergyGradForAllPairsWithCutoff(const Vec3D* x,
                                                                           Vec3D* /*grad*/)
{
    UpdateNeighbourTable(x, true);
    GatherSortedPositions(x);
    double elec = 0.0, vdw = 0.0;
#pragma omp parallel num_threads(num_grad_buffers) reduction(+ : elec, vdw)
    ListedPairTerms(OwnBuffer(), elec, vdw);
    elec_energy += elec;
    vdw_energy += vdw;
    return elec_energy + vdw_energy;
}

double CHARMMPotential::CalcCutoffNonbondedEnergyGradForAllPairsWithoutCutoff(const Vec3D* x,
                                                                              Vec3D* /*grad*/)
{
    double elec = 0.0, vdw = 0.0;
#pragma omp parallel num_threads(num_grad_buffers) reduction(+ : elec, vdw)
    AllPairTerms(x, OwnBuffer(), elec, vdw);
    elec_energy += elec;
    vdw_energy += vdw;
    return elec_energy + vdw_energy;
}

void CHARMMPotential::Pair14Terms(const Vec3D* x, Vec3D* g, double& elec, double& vdw) const
{
    // 1-4 pairs get their own charge product and Lennard-Jones coefficients.
    PairListTerms(pairs14, true, 1.0, x, g, elec, vdw);
}

void CHARMMPotential::ExcludedPairTerms(const Vec3D* x, Vec3D* g, double& elec,
                                        double& vdw) const
{
    // Excluded pairs: remove what the all-pairs loops add for them.
    PairListTerms(excluded_pairs, false, -1.0, x, g, elec, vdw);
}

void CHARMMPotential::PairListTerms(const std::vector<AtomPair>& pairs, bool own14, double sign,
                                    const Vec3D* x, Vec3D* g, double& elec, double& vdw) const
{
    const KernelConstants k{cutoff_on,  rcutoff2,         inv_rcutoff2,     rswitch2,
                            switch_norm, switch_grad_norm, shift_grad_factor};
    const int count = static_cast<int>(pairs.size());
    const int num_batches = (count + PairChunk - 1) / PairChunk;
    // With the cutoff the pairs go through the vector kernel in batches; a pair beyond the
    // cutoff gives exact zeros there, as if it were skipped.
    PairRow row(cutoff_on ? PairChunk : 0);
    std::vector<double> dx(cutoff_on ? PairChunk : 0), dy(dx.size()), dz(dx.size());
#pragma omp for schedule(dynamic, 1) nowait
    for (int batch = 0; batch < num_batches; ++batch) {
        const int first = batch * PairChunk, last = std::min(count, first + PairChunk);
        if (!cutoff_on) {
            for (int p = first; p < last; ++p) {
                const int a = pairs[p].first, b = pairs[p].second;
                const Vec3D d = Difference(x[a], x[b]);
                const double r2 = d.x * d.x + d.y * d.y + d.z * d.z;
                double e, v, G;
                if (own14) {
                    PairKernel<false>(k, charge_products14[p], lj_ab14[p].A, lj_ab14[p].B, r2, e,
                                      v, G);
                } else {
                    const LennardJonesABParam& ab =
                        lj_ab_table[atom_type_index[a] * num_types + atom_type_index[b]];
                    PairKernel<false>(
                        k, nonbonded_params[a].scaled_charge * nonbonded_params[b].scaled_charge,
                        ab.A, ab.B, r2, e, v, G);
                }
                elec += sign * e;
                vdw += sign * v;
                const double f = sign * G;
                Vec3D& ga = g[Slot(a)];
                Vec3D& gb = g[Slot(b)];
                ga.x += f * d.x, ga.y += f * d.y, ga.z += f * d.z;
                gb.x -= f * d.x, gb.y -= f * d.y, gb.z -= f * d.z;
            }
            continue;
        }
        int m = 0;
        for (int p = first; p < last; ++p, ++m) {
            const int a = pairs[p].first, b = pairs[p].second;
            const Vec3D d = Difference(x[a], x[b]);
            dx[m] = d.x, dy[m] = d.y, dz[m] = d.z;
            row.r2[m] = d.x * d.x + d.y * d.y + d.z * d.z;
            if (own14) {
                row.C[m] = charge_products14[p];
                row.A[m] = lj_ab14[p].A;
                row.B[m] = lj_ab14[p].B;
            } else {
                const LennardJonesABParam& ab =
                    lj_ab_table[atom_type_index[a] * num_types + atom_type_index[b]];
                row.C[m] = nonbonded_params[a].scaled_charge * nonbonded_params[b].scaled_charge;
                row.A[m] = ab.A;
                row.B[m] = ab.B;
            }
        }
        int padded = m;
        for (; padded % RowPadding != 0; ++padded) {
            row.C[padded] = row.A[padded] = row.B[padded] = 0.0;
            row.r2[padded] = 2.0 * rcutoff2;
        }
        double e_batch, v_batch;
        KernelRow(k, padded, row.C.data(), row.A.data(), row.B.data(), row.r2.data(),
                  row.G.data(), e_batch, v_batch);
        elec += sign * e_batch;
        vdw += sign * v_batch;
        for (int t = 0; t < m; ++t) {
            const int a = pairs[first + t].first, b = pairs[first + t].second;
            const double f = sign * row.G[t];
            Vec3D& ga = g[Slot(a)];
            Vec3D& gb = g[Slot(b)];
            ga.x += f * dx[t], ga.y += f * dy[t], ga.z += f * dz[t];
            gb.x -= f * dx[t], gb.y -= f * dy[t], gb.z -= f * dz[t];
        }
    }
}

void CHARMMPotential::UpdateNeighbourTable(const Vec3D* x, bool keep_gradient)
{
    if (!table_cloud.UpdatePairTable(num_atoms, x, rcutoff, NeighbourSkin, periodic, box_lengths,
                                     neighbour_table))
        return;
    std::vector<int> old_slots = neighbour_table.rank;
    old_slots.swap(slot_of_atom);
    SortAtomData();
    if (!keep_gradient) return;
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
    for (std::vector<double>* v : {&sorted_x, &sorted_y, &sorted_z})
        v->resize(static_cast<std::size_t>(num_atoms));
    for (int p = 0; p < num_atoms; ++p) {
        const int i = neighbour_table.order[p];
        sorted_charges[p] = nonbonded_params[i].scaled_charge;
        sorted_types[p] = atom_type_index[i];
    }
    table_A.resize(lj_ab_table.size());
    table_B.resize(lj_ab_table.size());
    for (std::size_t t = 0; t < lj_ab_table.size(); ++t) {
        table_A[t] = lj_ab_table[t].A;
        table_B[t] = lj_ab_table[t].B;
    }
    longest_row = 0;
    for (const NeighbourTable::Chunk& chunk : neighbour_table.chunks)
        for (std::size_t r = 0; r + 1 < chunk.offsets.size(); ++r)
            longest_row = std::max(
                longest_row, static_cast<std::size_t>(chunk.offsets[r + 1] - chunk.offsets[r]));
}

void CHARMMPotential::GatherSortedPositions(const Vec3D* x)
{
    const int* order = neighbour_table.order.data();
#pragma omp for schedule(static)
    for (int p = 0; p < num_atoms; ++p) {
        const Vec3D& xp = x[order[p]];
        sorted_x[p] = xp.x;
        sorted_y[p] = xp.y;
        sorted_z[p] = xp.z;
    }
}

void CHARMMPotential::ListedPairTerms(Vec3D* g, double& elec, double& vdw) const
{
    const KernelConstants k{cutoff_on,  rcutoff2,         inv_rcutoff2,     rswitch2,
                            switch_norm, switch_grad_norm, shift_grad_factor};
    const int num_chunks = static_cast<int>(neighbour_table.chunks.size());
    const double *X = sorted_x.data(), *Y = sorted_y.data(), *Z = sorted_z.data();
    const double* Q = sorted_charges.data();
    const int* type = sorted_types.data();
    const bool wide = !periodic && PointCloud::HasWideUnit();
    PairRow row(longest_row);
    int* __restrict partner = row.partner.data();
    double* __restrict R2_all = row.r2_all.data();
    double* __restrict R2 = row.r2.data();
    double* __restrict G = row.G.data();
    const double cut2 = rcutoff2;
#pragma omp for schedule(dynamic, 1) nowait
    for (int c = 0; c < num_chunks; ++c) {
        const NeighbourTable::Chunk& chunk = neighbour_table.chunks[c];
        const int rows = static_cast<int>(chunk.offsets.size()) - 1;
        const int* offsets = chunk.offsets.data();
        for (int r = 0; r < rows; ++r) {
            const int p = chunk.first_row + r;
            const double xi = X[p], yi = Y[p], zi = Z[p];
            const int* list = chunk.neighbours.data() + offsets[r];
            const int len = offsets[r + 1] - offsets[r];
            // Distance filter: keep the pairs within the cutoff, without branches.
            int m = 0;
            if (periodic) {
                for (int t = 0; t < len; ++t) {
                    Vec3D d(xi - X[list[t]], yi - Y[list[t]], zi - Z[list[t]]);
                    CalcMinimumImage(d);
                    const double r2 = d.x * d.x + d.y * d.y + d.z * d.z;
                    partner[m] = list[t];
                    R2[m] = r2;
                    m += r2 <= cut2 ? 1 : 0;
                }
            } else if (wide) {
                m = FilterRowWide(xi, yi, zi, len, list, X, Y, Z, cut2, R2_all, partner, R2);
            } else {
                m = FilterRowPlain(xi, yi, zi, len, list, X, Y, Z, cut2, R2_all, partner, R2);
            }
            int padded = m;
            for (; padded % RowPadding != 0; ++padded) {
                partner[padded] = p;
                R2[padded] = 2.0 * cut2;
            }
            const int row_type = type[p] * num_types;
            double e_row, v_row;
            KernelRow(k, padded, partner, R2, Q[p], Q, type, table_A.data() + row_type,
                      table_B.data() + row_type, G, e_row, v_row);
            elec += e_row;
            vdw += v_row;
            // Gradient: +G d on the row's atom, -G d on each partner.
            double gx = 0.0, gy = 0.0, gz = 0.0;
            if (periodic) {
                for (int t = 0; t < m; ++t) {
                    const int q = partner[t];
                    Vec3D d(xi - X[q], yi - Y[q], zi - Z[q]);
                    CalcMinimumImage(d);
                    const double fx = G[t] * d.x, fy = G[t] * d.y, fz = G[t] * d.z;
                    gx += fx, gy += fy, gz += fz;
                    Vec3D& gq = g[q];
                    gq.x -= fx, gq.y -= fy, gq.z -= fz;
                }
            } else {
                for (int t = 0; t < m; ++t) {
                    const int q = partner[t];
                    const double fx = G[t] * (xi - X[q]), fy = G[t] * (yi - Y[q]),
                                 fz = G[t] * (zi - Z[q]);
                    gx += fx, gy += fy, gz += fz;
                    Vec3D& gq = g[q];
                    gq.x -= fx, gq.y -= fy, gq.z -= fz;
                }
            }
            g[p].x += gx, g[p].y += gy, g[p].z += gz;
        }
    }
}

void CHARMMPotential::AllPairTerms(const Vec3D* x, Vec3D* g, double& elec, double& vdw) const
{
    const KernelConstants k{cutoff_on,  rcutoff2,         inv_rcutoff2,     rswitch2,
                            switch_norm, switch_grad_norm, shift_grad_factor};
#pragma omp for schedule(dynamic, RowChunk) nowait
    for (int i = 0; i < num_atoms; ++i) {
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
        elec += e_row;
        vdw += v_row;
        Vec3D& own = g[Slot(i)];
        own.x += gi.x, own.y += gi.y, own.z += gi.z;
    }
}

}  // namespace ostrel
