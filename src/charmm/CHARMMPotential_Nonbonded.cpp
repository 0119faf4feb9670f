#include "charmm/CHARMMPotential.h"
#include "charmm/PairFormulas.h"
#include "charmm/PointCloud.h"
#include "charmm/VectorUnit.h"
#include "sys/ComputationalResource.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <omp.h>


namespace ostrel {

namespace {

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

// Squared distances from (xi, yi, zi) to the listed points of one row. (Compiled for at most
// 256-bit vectors, and never inlined into the 512-bit code: eight scattered loads per vector
// cost more than they gain.)
void DistanceRow(double xi, double yi, double zi, int len, const int* __restrict list,
                 const double* __restrict X, const double* __restrict Y,
                 const double* __restrict Z, double* __restrict R2)
{
    VectorUnit::RunNarrow(
        [](double xi, double yi, double zi, int len, const int* __restrict list,
           const double* __restrict X, const double* __restrict Y, const double* __restrict Z,
           double* __restrict R2) OSTREL_INLINE {
#pragma omp simd
            for (int t = 0; t < len; ++t) {
                const int q = list[t];
                const double dx = xi - X[q], dy = yi - Y[q], dz = zi - Z[q];
                R2[t] = dx * dx + dy * dy + dz * dz;
            }
        },
        xi, yi, zi, len, list, X, Y, Z, R2);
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
OSTREL_WIDE_UNIT int FilterRowWide(double xi, double yi, double zi, int len, const int* list,
                                   const double* X, const double* Y, const double* Z,
                                   double cut2, double* r2_all, int* partner, double* R2)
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

// The charge product and Lennard-Jones coefficients of one pair.
struct PairCoefficients {
    double C, A, B;
};

// The kernel (with cutoff) over m pairs, pair t with the charge product and coefficients that
// get(t) gives and the squared distance R2[t]: G per pair, energies summed. Without
// contraction into fused multiply-adds every lane computes exactly what the scalar kernel
// computes.
template <class Coefficients>
OSTREL_INLINE inline void KernelLoop(const PairFormulas& formulas, int m,
                                     const double* __restrict R2, Coefficients get,
                                     double* __restrict G, double& elec, double& vdw)
{
    const PairFormulas k = formulas;
    double e_row = 0.0, v_row = 0.0;
#pragma omp simd reduction(+ : e_row, v_row)
    for (int t = 0; t < m; ++t) {
        const PairCoefficients c = get(t);
        double e, v, g;
        k.Pair<true>(c.C, c.A, c.B, R2[t], e, v, g);
        G[t] = g;
        e_row += e;
        v_row += v;
    }
    elec = e_row;
    vdw = v_row;
}

// KernelLoop as the body of VectorUnit::Run.
const auto RunKernelLoop = [](const PairFormulas& formulas, int m, const double* R2, auto get,
                              double* G, double& elec, double& vdw)
    OSTREL_INLINE { KernelLoop(formulas, m, R2, get, G, elec, vdw); };

// The kernel over pairs given by their charge products and coefficients, on the widest vector
// unit present.
void KernelRow(const PairFormulas& formulas, int m, const double* __restrict C,
               const double* __restrict A, const double* __restrict B,
               const double* __restrict R2, double* __restrict G, double& elec, double& vdw)
{
    const auto get = [C, A, B](int t) OSTREL_INLINE { return PairCoefficients{C[t], A[t], B[t]}; };
    VectorUnit::Run(RunKernelLoop, formulas, m, R2, get, G, elec, vdw);
}

// Four doubles in one vector: x, y, z and the zero of a PaddedVec.
typedef double Lanes4 __attribute__((vector_size(32), may_alias));
typedef CHARMMPotential::PaddedVec PaddedVec;

// Where the gradient of row p goes when no images are taken: its first m pairs add -G d to
// each partner and +G d to p, in the buffer g that holds the slots from offset on.
struct RowGradient {
    int p, m;
    const PaddedVec* points;
    PaddedVec* g;
    int offset;
};

// The distance filter of one row without images, taken eight listed points at a time: the
// points within the cutoff, in list order, go to partner and R2 (up to seven entries past the
// count m are written).
struct FilterJob {
    double xi, yi, zi, cut2;
    const int* list;
    int len, done;
    const double *X, *Y, *Z;
    int* partner;
    double* R2;
    int m;
};

// The next eight points of a FilterJob, with the arithmetic of DistanceRow.
OSTREL_WIDE_UNIT inline void FilterStep(FilterJob& f)
{
    const int t = f.done;
    const __mmask8 live = f.len - t >= 8 ? 0xFF : static_cast<__mmask8>((1u << (f.len - t)) - 1);
    const __m256i q = _mm256_maskz_loadu_epi32(live, f.list + t);
    const __m512d zero = _mm512_setzero_pd();
    const __m512d dx =
        _mm512_sub_pd(_mm512_set1_pd(f.xi), _mm512_mask_i32gather_pd(zero, live, q, f.X, 8));
    const __m512d dy =
        _mm512_sub_pd(_mm512_set1_pd(f.yi), _mm512_mask_i32gather_pd(zero, live, q, f.Y, 8));
    const __m512d dz =
        _mm512_sub_pd(_mm512_set1_pd(f.zi), _mm512_mask_i32gather_pd(zero, live, q, f.Z, 8));
    const __m512d r2 = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)),
                                     _mm512_mul_pd(dz, dz));
    const __mmask8 within =
        _mm512_mask_cmp_pd_mask(live, r2, _mm512_set1_pd(f.cut2), _CMP_LE_OQ);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(f.partner + f.m),
                        _mm256_maskz_compress_epi32(within, q));
    _mm512_storeu_pd(f.R2 + f.m, _mm512_maskz_compress_pd(within, r2));
    f.m += __builtin_popcount(within);
    f.done = t + 8;
}

// Every step of a FilterJob.
OSTREL_WIDE_UNIT void FilterAll(FilterJob& f)
{
    while (f.done < f.len) FilterStep(f);
}

// The kernel of PairFormulas::Pair<true> written out for the AVX-512 unit, eight pairs at a
// time (m a multiple of eight), with every product, sum and selection of the formulas in their
// order, so that each lane rounds as the scalar kernel; the energies are summed lane by lane.
// With a RowGradient the pairs' gradient is added as each vector is done (as ScatterRow adds
// it), so that the divider's work overlaps the scattered stores.
OSTREL_WIDE_UNIT void KernelRowWide(const PairFormulas& k, int m, const int* __restrict partner,
                                    const double* __restrict R2, double qi,
                                    const double* __restrict Q, const int* __restrict type,
                                    const double* __restrict A_row,
                                    const double* __restrict B_row, double* __restrict G,
                                    double& elec, double& vdw, const RowGradient* scatter,
                                    FilterJob* next)
{
    const __m512d rc2 = _mm512_set1_pd(k.rcutoff2), irc2 = _mm512_set1_pd(k.inv_rcutoff2);
    const __m512d rs2 = _mm512_set1_pd(k.rswitch2), norm = _mm512_set1_pd(k.switch_norm);
    const __m512d grad_norm = _mm512_set1_pd(k.switch_grad_norm);
    const __m512d shift_grad = _mm512_set1_pd(k.shift_grad_factor);
    const __m512d one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0);
    const __m256d one4 = _mm256_set1_pd(1.0), zero4 = _mm256_setzero_pd();
    const __m512d three = _mm512_set1_pd(3.0), six = _mm512_set1_pd(6.0);
    const __m512d zero = _mm512_setzero_pd(), charge = _mm512_set1_pd(qi);
    __m512d e_sum = zero, v_sum = zero;
    const __m256d xi = scatter ? _mm256_load_pd(&scatter->points[scatter->p].x) : zero4;
    __m256d g_sum = zero4;
    for (int t = 0; t < m; t += 8) {
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(partner + t));
        const __m256i tq = _mm256_i32gather_epi32(type, q, 4);
        // (Masked forms over zeros: the plain ones leave GCC's headers warning.)
        const __m512d C = _mm512_mul_pd(charge, _mm512_mask_i32gather_pd(zero, 0xFF, q, Q, 8));
        const __m512d A = _mm512_mask_i32gather_pd(zero, 0xFF, tq, A_row, 8);
        const __m512d B = _mm512_mask_i32gather_pd(zero, 0xFF, tq, B_row, 8);
        const __m512d r2 = _mm512_loadu_pd(R2 + t);
        // The divisions and square roots in 256-bit halves, which the divider of these
        // processors takes faster than the 512-bit forms.
        const __m256d s_lo =
            _mm256_div_pd(one4, _mm512_mask_extractf64x4_pd(zero4, 0xF, r2, 0));
        const __m256d s_hi =
            _mm256_div_pd(one4, _mm512_mask_extractf64x4_pd(zero4, 0xF, r2, 1));
        const __m256d ir_lo = _mm256_sqrt_pd(s_lo), ir_hi = _mm256_sqrt_pd(s_hi);
        const __m512d s = _mm512_mask_insertf64x4(zero, 0xFF, _mm512_castpd256_pd512(s_lo),
                                                  s_hi, 1);
        const __m512d ir = _mm512_mask_insertf64x4(zero, 0xFF, _mm512_castpd256_pd512(ir_lo),
                                                   ir_hi, 1);
        const __m512d r = _mm512_mul_pd(r2, ir);
        const __m512d r6 = _mm512_mul_pd(_mm512_mul_pd(s, s), s);
        const __m512d r12 = _mm512_mul_pd(r6, r6);
        const __m512d e_coul = _mm512_mul_pd(C, ir);
        // Lennard-Jones.
        const __m512d e_lj = _mm512_sub_pd(_mm512_mul_pd(A, r12), _mm512_mul_pd(B, r6));
        const __m512d g_lj = _mm512_mul_pd(
            _mm512_mul_pd(six, s),
            _mm512_sub_pd(_mm512_mul_pd(B, r6), _mm512_mul_pd(_mm512_mul_pd(two, A), r12)));
        // Coulomb shift.
        const __mmask8 beyond = _mm512_cmp_pd_mask(r2, rc2, _CMP_GT_OQ);
        const __m512d u = _mm512_sub_pd(one, _mm512_mul_pd(r2, irc2));
        const __m512d shift = _mm512_mask_blend_pd(beyond, _mm512_mul_pd(u, u), zero);
        const __m512d d_shift =
            _mm512_mask_blend_pd(beyond, _mm512_mul_pd(_mm512_mul_pd(u, shift_grad), r), zero);
        const __m512d e = _mm512_mul_pd(e_coul, shift);
        const __m512d g_coul = _mm512_mul_pd(
            e_coul, _mm512_sub_pd(_mm512_mul_pd(d_shift, ir), _mm512_mul_pd(shift, s)));
        // Lennard-Jones switch.
        const __mmask8 inside = _mm512_cmp_pd_mask(r2, rs2, _CMP_LT_OQ);
        const __mmask8 outside = _mm512_cmp_pd_mask(r2, rc2, _CMP_GE_OQ);
        const __m512d p = _mm512_sub_pd(rc2, r2), w = _mm512_sub_pd(rs2, r2);
        const __m512d step = _mm512_sub_pd(p, _mm512_mul_pd(three, w));
        const __m512d sw = _mm512_mask_blend_pd(
            outside, _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(step, p), p), norm), zero);
        const __m512d d_sw = _mm512_mask_blend_pd(
            outside, _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(p, w), grad_norm), r), zero);
        const __m512d v = _mm512_mask_blend_pd(inside, _mm512_mul_pd(e_lj, sw), e_lj);
        const __m512d g_sw = _mm512_add_pd(_mm512_mul_pd(g_lj, sw),
                                           _mm512_mul_pd(_mm512_mul_pd(e_lj, d_sw), ir));
        _mm512_storeu_pd(G + t, _mm512_add_pd(_mm512_mask_blend_pd(inside, g_sw, g_lj), g_coul));
        e_sum = _mm512_add_pd(e_sum, e);
        v_sum = _mm512_add_pd(v_sum, v);
        // A step of the next row's filter, whose loads and compresses overlap the divider's work.
        if (next && next->done < next->len) FilterStep(*next);
        if (!scatter) continue;
        for (int l = t, end = std::min(t + 8, scatter->m); l < end; ++l) {
            const int q = partner[l];
            const __m256d f = _mm256_mul_pd(
                _mm256_broadcast_sd(G + l),
                _mm256_sub_pd(xi, _mm256_load_pd(&scatter->points[q].x)));
            g_sum = _mm256_add_pd(g_sum, f);
            double* gq = &scatter->g[q - scatter->offset].x;
            _mm256_store_pd(gq, _mm256_sub_pd(_mm256_load_pd(gq), f));
        }
    }
    if (next)
        while (next->done < next->len) FilterStep(*next);
    if (scatter) {
        double* gp = &scatter->g[scatter->p - scatter->offset].x;
        _mm256_store_pd(gp, _mm256_add_pd(_mm256_load_pd(gp), g_sum));
    }
    double lanes[2][8];
    _mm512_storeu_pd(lanes[0], e_sum);
    _mm512_storeu_pd(lanes[1], v_sum);
    elec = vdw = 0.0;
    for (int l = 0; l < 8; ++l) elec += lanes[0][l], vdw += lanes[1][l];
}

// The gradient of row p without images: -G d on each partner, +G d on the row's atom, each
// component with the operations of a scalar loop, in vectors of x, y, z and a zero. Kept out of
// line: inside the row loop its sums end up in memory.
__attribute__((noinline)) void ScatterRow(int p, int m, const int* __restrict partner,
                                          const double* __restrict G, const PaddedVec* points,
                                          PaddedVec* g, int offset)
{
    VectorUnit::RunNarrow(
        [](int p, int m, const int* __restrict partner, const double* __restrict G,
           const PaddedVec* points, PaddedVec* g, int offset) OSTREL_INLINE {
            const Lanes4* at = reinterpret_cast<const Lanes4*>(points);
            Lanes4* gradient = reinterpret_cast<Lanes4*>(g);
            const Lanes4 xi = at[p];
            Lanes4 sum = {0.0, 0.0, 0.0, 0.0};
            for (int t = 0; t < m; ++t) {
                const int q = partner[t];
                const Lanes4 f = G[t] * (xi - at[q]);
                sum += f;
                gradient[q - offset] -= f;
            }
            gradient[p - offset] += sum;
        },
        p, m, partner, G, points, g, offset);
}

// The kernel over the pairs of one row that passed the filter, each pair's charge product and
// coefficients read from the partner's charge and type; with a RowGradient, their gradient
// added too.
void KernelRow(const PairFormulas& formulas, int m, const int* __restrict partner,
               const double* __restrict R2, double qi, const double* __restrict Q,
               const int* __restrict type, const double* __restrict A_row,
               const double* __restrict B_row, double* __restrict G, double& elec, double& vdw,
               const RowGradient* scatter)
{
    if (PointCloud::HasWideUnit())
        return KernelRowWide(formulas, m, partner, R2, qi, Q, type, A_row, B_row, G, elec, vdw,
                             scatter, nullptr);
    const auto get = [partner, qi, Q, type, A_row, B_row](int t) OSTREL_INLINE {
        const int q = partner[t];
        const int tq = type[q];
        return PairCoefficients{qi * Q[q], A_row[tq], B_row[tq]};
    };
    VectorUnit::Run(RunKernelLoop, formulas, m, R2, get, G, elec, vdw);
    if (scatter)
        ScatterRow(scatter->p, scatter->m, partner, G, scatter->points, scatter->g,
                   scatter->offset);
}

// Pairs per batch of the 1-4 and excluded loops.
const int PairChunk = 512;

// The work of a row of the pair table, in listed pairs, besides its pairs.
const int RowWork = 8;

typedef ComputationalResource::Share Share;

// Part k of K of the rows of the loop over all pairs, row i having i pairs: consecutive rows of
// about equal pair counts (the rows up to n sqrt(k / K) for the first k parts).
Share TriangleShare(int n, int k, int K)
{
    const auto bound = [n, K](int b) {
        return b >= K ? n : static_cast<int>(n * std::sqrt(static_cast<double>(b) / K));
    };
    return Share{bound(k), bound(k + 1)};
}

}  // namespace

double CHARMMPotential::ShiftF(double r2, double ir, double& dS) const
{
    return Formulas().Shift(r2, r2 * ir, dS);
}

double CHARMMPotential::SwitchF(double r2, double ir, double& dS) const
{
    return Formulas().Switch(r2, r2 * ir, dS);
}

void CHARMMPotential::CalcCutoffNonbondedEnergyGradWithCAB(double C, double A, double B,
                                                           double r2, double& elec, double& vdw,
                                                           double& G) const
{
    Formulas().Pair(C, A, B, r2, elec, vdw, G);
}

void CHARMMPotential::RowKernel(int m, const int* partner, const double* R2, double qi,
                                const double* Q, const int* type, const double* A_row,
                                const double* B_row, double* G, double& elec, double& vdw) const
{
    KernelRow(Formulas(), m, partner, R2, qi, Q, type, A_row, B_row, G, elec, vdw, nullptr);
}

void CHARMMPotential::RowKernel(int m, const double* C, const double* A, const double* B,
                                const double* R2, double* G, double& elec, double& vdw) const
{
    KernelRow(Formulas(), m, C, A, B, R2, G, elec, vdw);
}

double CHARMMPotential::CalcEnergyGrad(const Vec3D* x, Vec3D* grad)
{
    // One parallel region, which begins with the pair table's rebuild check. When the table
    // must be rebuilt, the region ends there, and the evaluation runs in a second region after
    // the build: the table (and with it the pair buffers' order) is settled before any term adds
    // to the buffers.
    const int team = Team();
    ComputationalResource::AdaptWaiting(team);
    const bool listed = elec_scheme == 0 && cutoff_on;
    if (elec_scheme == 0 && !cutoff_on) PointCloud::CheckCoordinates(num_atoms, x);
    if (!EvaluateInRegion(x, grad, team, listed, listed)) {
        UpdateNeighbourTable(x, true);
        EvaluateInRegion(x, grad, team, listed, false);
    }
    double sums[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (const PartEnergies& e : part_energies)
        for (int k = 0; k < 6; ++k) sums[k] += e.terms[k];
    bond_energy = sums[0];
    angle_energy = sums[1];
    dihedral_energy = sums[2];
    improper_energy = sums[3];
    elec_energy = sums[4];
    vdw_energy = sums[5];
    return (elec_energy + vdw_energy) +
           ((dihedral_energy + improper_energy) + (bond_energy + angle_energy));
}

bool CHARMMPotential::EvaluateInRegion(const Vec3D* x, Vec3D* grad, int team, bool listed,
                                       bool check_table)
{
    // The positions are copied into the table's order. The threads take the parts of the work
    // as they come free, the parts of the bonded terms first, then those of the pair table; each
    // part clears the slots of its buffer that it reaches. One barrier before the reduction. The
    // parts' energies are summed in part order, and the buffers in buffer order.
    const int pair_parts = listed ? PairPartsFor(team) : 0;
    const int parts = team + pair_parts;
    SetPairWindows(pair_parts);
    part_energies.assign(static_cast<std::size_t>(parts), PartEnergies{});
    int moved = 0;  // the check's count, shared by the threads
    bool build_due = false;
#pragma omp parallel num_threads(team)
    {
        // Every thread gets the same answer.
        if (check_table && point_cloud.BuildDueInRegion(num_atoms, x, NeighbourSkin,
                                                        neighbour_table.IsEmpty(), moved)) {
#pragma omp master
            build_due = true;
        } else {
            if (listed) {
                GatherSortedPositions(x);  // ends with a barrier
                PruneTable();
            }
#pragma omp for schedule(dynamic, 1) nowait
            for (int p = 0; p < parts; ++p) {
                double* e = part_energies[p].terms;
                if (p >= team) {
                    std::vector<PaddedVec>& buffer = pair_buffers[p - team];
                    std::fill(buffer.begin(), buffer.end(), PaddedVec());
                    ListedPairTerms(buffer.data(), pair_windows[p - team].first,
                                    Part{p - team, pair_parts}, e[4], e[5]);
                    continue;
                }
                Vec3D* g = grad_buffers[p].data();
                std::fill(g, g + num_atoms, Vec3D());
                const Part part{p, team};
                e[0] = BondTerms(x, g, part);
                e[1] = AngleTerms(x, g, part);
                e[2] = DihedralTerms(x, g, part);
                e[3] = ImproperTerms(x, g, part);
                NonbondedTerms(x, g, part, !listed, e[4], e[5]);
            }
#pragma omp barrier
            ReduceInRegion(grad, team);
        }
    }
    return !build_due;
}

double CHARMMPotential::CalcNonbondedEnergyGrad(const Vec3D* x, Vec3D* grad)
{
    elec_energy = vdw_energy = 0.0;
    if (elec_scheme == 0) {  // no other scheme has nonbonded terms here
        CalcCutoffNonbondedEnergyGradFor14AndBondedPairs(x, grad);
        if (cutoff_on)
            CalcCutoffNonbondedEnergyGradForAllPairsWithCutoff(x, grad);
        else
            CalcCutoffNonbondedEnergyGradForAllPairsWithoutCutoff(x, grad);
    }
    return elec_energy + vdw_energy;
}

void CHARMMPotential::NonbondedTerms(const Vec3D* x, Vec3D* g, Part part, bool all_pairs,
                                     double& elec, double& vdw)
{
    if (elec_scheme != 0) return;  // no other scheme has nonbonded terms here
    Pair14Terms(x, g, part, elec, vdw);
    // The pair table leaves the excluded pairs out: nothing to remove.
    if (!TableLeavesOutExcluded()) ExcludedPairTerms(x, g, part, elec, vdw);
    if (all_pairs) AllPairTerms(x, g, part, elec, vdw);
}

void CHARMMPotential::SetPairWindows(int parts)
{
    if (static_cast<int>(pair_windows.size()) == parts && !windows_stale) return;
    windows_stale = false;
    pair_windows.assign(static_cast<std::size_t>(parts), std::pair<int, int>(0, 0));
    for (int k = 0; k < parts; ++k) {
        // From the lowest partner to the last row of the part's chunks.
        const Share share = ChunkShare(Part{k, parts});
        if (share.first >= share.last) continue;
        const NeighbourTable::Chunk& last = neighbour_table.chunks[share.last - 1];
        int lowest = neighbour_table.chunks[share.first].first_row;
        for (int c = share.first; c < share.last; ++c) lowest = std::min(lowest, chunk_lowest[c]);
        pair_windows[k] = std::pair<int, int>(
            lowest, last.first_row + static_cast<int>(last.offsets.size()) - 1);
    }
    pair_buffers.resize(static_cast<std::size_t>(parts));
    for (int k = 0; k < parts; ++k)
        pair_buffers[k].resize(
            static_cast<std::size_t>(pair_windows[k].second - pair_windows[k].first));
}

double CHARMMPotential::RunPairLoop(PairLoop terms, const Vec3D* x, Vec3D* grad)
{
    ResetGradBuffer();
    const int team = Team(), parts = team;
    std::vector<double> elec(static_cast<std::size_t>(parts), 0.0), vdw = elec;
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
    for (int p = 0; p < parts; ++p)
        (this->*terms)(x, grad_buffers[p].data(), Part{p, parts}, elec[p], vdw[p]);
    elec_energy += SumInOrder(elec);
    vdw_energy += SumInOrder(vdw);
    ReduceGradBuffer(grad);
    return elec_energy + vdw_energy;
}

double CHARMMPotential::CalcCutoffNonbondedEnergyGradFor14AndBondedPairs(const Vec3D* x,
                                                                         Vec3D* grad)
{
    return RunPairLoop(&CHARMMPotential::BondedPairTerms, x, grad);
}

double CHARMMPotential::CalcCutoffNonbondedEnergyGradForAllPairsWithCutoff(const Vec3D* x,
                                                                           Vec3D* grad)
{
    UpdateNeighbourTable(x);
    GatherSortedPositions(x);
    PruneTable();
    return RunPairLoop(&CHARMMPotential::ListedPairLoop, x, grad);
}

double CHARMMPotential::CalcCutoffNonbondedEnergyGradForAllPairsWithoutCutoff(const Vec3D* x,
                                                                              Vec3D* grad)
{
    PointCloud::CheckCoordinates(num_atoms, x);
    return RunPairLoop(&CHARMMPotential::AllPairTerms, x, grad);
}

void CHARMMPotential::BondedPairTerms(const Vec3D* x, Vec3D* g, Part part, double& elec,
                                      double& vdw) const
{
    Pair14Terms(x, g, part, elec, vdw);
    ExcludedPairTerms(x, g, part, elec, vdw);
}

void CHARMMPotential::ListedPairLoop(const Vec3D* x, Vec3D* g, Part part, double& elec,
                                     double& vdw) const
{
    // The vector loop has the cutoff built in; without it the listed pairs take the plain kernel.
    // The loop takes the excluded pairs too: those the table leaves out are added on their own
    // (exact zeros beyond the cutoff).
    if (cutoff_on) {
        std::vector<PaddedVec> buffer(static_cast<std::size_t>(num_atoms));
        ListedPairTerms(buffer.data(), 0, part, elec, vdw);
        const int* atom_at = neighbour_table.order.data();
        for (int slot = 0; slot < num_atoms; ++slot)
            g[atom_at[slot]] += Vec3D(buffer[slot].x, buffer[slot].y, buffer[slot].z);
    } else {
        TablePairTerms(&CHARMMPotential::CalcCutoffNonbondedEnergyGradWithCAB, periodic, g, part,
                       elec, vdw);
    }
    if (TableLeavesOutExcluded()) PairListTerms(excluded_pairs, false, 1.0, x, g, part, elec, vdw);
}

void CHARMMPotential::TablePairTerms(PairKernel kernel, bool image, Vec3D* g, Part part,
                                     double& elec, double& vdw) const
{
    const Share share = ChunkShare(part);
    const double *X = sorted_x.data(), *Y = sorted_y.data(), *Z = sorted_z.data();
    const int* atom_at = neighbour_table.order.data();
    for (int c = share.first; c < share.last; ++c) {
        const NeighbourTable::Chunk& chunk = neighbour_table.chunks[c];
        for (std::size_t r = 0; r + 1 < chunk.offsets.size(); ++r) {
            const int p = chunk.first_row + static_cast<int>(r);
            for (int k = chunk.offsets[r]; k < chunk.offsets[r + 1]; ++k) {
                const int q = chunk.neighbours[k];
                Vec3D d(X[p] - X[q], Y[p] - Y[q], Z[p] - Z[q]);
                if (image) CalcMinimumImage(d);
                const double r2 = Dot(d, d);
                if (r2 > rcutoff2) continue;
                double C, A, B, e, v, G;
                NormalCoefficients(atom_at[p], atom_at[q], C, A, B);
                (this->*kernel)(C, A, B, r2, e, v, G);
                elec += e;
                vdw += v;
                AddPairGradient(g[atom_at[p]], g[atom_at[q]], G, d);
            }
        }
    }
}

void CHARMMPotential::Pair14Terms(const Vec3D* x, Vec3D* g, Part part, double& elec,
                                  double& vdw) const
{
    // 1-4 pairs get their own charge product and Lennard-Jones coefficients.
    PairListTerms(pairs14, true, 1.0, x, g, part, elec, vdw);
}

void CHARMMPotential::ExcludedPairTerms(const Vec3D* x, Vec3D* g, Part part, double& elec,
                                        double& vdw) const
{
    // Excluded pairs: remove what the all-pairs loops add for them.
    PairListTerms(excluded_pairs, false, -1.0, x, g, part, elec, vdw);
}

void CHARMMPotential::PairListTerms(const std::vector<AtomPair>& pairs, bool own14, double sign,
                                    const Vec3D* x, Vec3D* g, Part part, double& elec,
                                    double& vdw) const
{
    const PairFormulas k = Formulas();
    const int count = static_cast<int>(pairs.size());
    const int num_batches = (count + PairChunk - 1) / PairChunk;
    // With the cutoff the pairs go through the vector kernel in batches; a pair beyond the
    // cutoff gives exact zeros there, as if it were skipped.
    PairRow row(cutoff_on ? PairChunk : 0);
    std::vector<Vec3D> d(cutoff_on ? PairChunk : 0);
    const Share share = ShareOf(num_batches, part);
    for (int batch = share.first; batch < share.last; ++batch) {
        const int first = batch * PairChunk, last = std::min(count, first + PairChunk);
        if (!cutoff_on) {
            for (int p = first; p < last; ++p) {
                const int a = pairs[p].first, b = pairs[p].second;
                const Vec3D dp = Difference(x[a], x[b]);
                double C, A, B, e, v, G;
                Coefficients(pairs, p, own14, C, A, B);
                k.Pair<false>(C, A, B, Dot(dp, dp), e, v, G);
                elec += sign * e;
                vdw += sign * v;
                AddPairGradient(g[a], g[b], sign * G, dp);
            }
            continue;
        }
        int m = 0;
        for (int p = first; p < last; ++p, ++m) {
            d[m] = Difference(x[pairs[p].first], x[pairs[p].second]);
            row.r2[m] = Dot(d[m], d[m]);
            Coefficients(pairs, p, own14, row.C[m], row.A[m], row.B[m]);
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
        for (int t = 0; t < m; ++t)
            AddPairGradient(g[pairs[first + t].first], g[pairs[first + t].second],
                            sign * row.G[t], d[t]);
    }
}

void CHARMMPotential::UpdateNeighbourTable(const Vec3D* x, bool due)
{
    // The pair buffers follow the new order: whatever they held is cleared before they are used.
    static const std::vector<AtomPair> none;
    const std::vector<AtomPair>& left_out = TableLeavesOutExcluded() ? excluded_pairs : none;
    if (due)
        point_cloud.BuildPairTable(num_atoms, x, rcutoff, NeighbourSkin, periodic, box_lengths,
                                   neighbour_table, left_out);
    else if (!point_cloud.UpdatePairTable(num_atoms, x, rcutoff, NeighbourSkin, periodic,
                                          box_lengths, neighbour_table, left_out))
        return;
    slot_of_atom = neighbour_table.rank;
    SortAtomData();
}

void CHARMMPotential::SortAtomData()
{
    sorted_charges.resize(static_cast<std::size_t>(num_atoms));
    sorted_types.resize(static_cast<std::size_t>(num_atoms));
    for (std::vector<double>* v : {&sorted_x, &sorted_y, &sorted_z})
        v->resize(static_cast<std::size_t>(num_atoms));
    sorted_points.resize(static_cast<std::size_t>(num_atoms));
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
    pruned_chunks.resize(neighbour_table.chunks.size());
    pruned_x.assign(static_cast<std::size_t>(num_atoms), 0.0);
    pruned_y = pruned_z = pruned_x;
    prune_due = true;
    longest_row = 0;
    chunk_work.assign(1, 0);
    chunk_lowest.clear();
    windows_stale = true;
    for (const NeighbourTable::Chunk& chunk : neighbour_table.chunks) {
        // A row lists its partners ascending: its first is its lowest.
        int lowest = chunk.first_row;
        for (std::size_t r = 0; r + 1 < chunk.offsets.size(); ++r) {
            const int len = chunk.offsets[r + 1] - chunk.offsets[r];
            longest_row = std::max(longest_row, static_cast<std::size_t>(len));
            if (len > 0) lowest = std::min(lowest, chunk.neighbours[chunk.offsets[r]]);
        }
        chunk_lowest.push_back(lowest);
        const std::int64_t rows = static_cast<std::int64_t>(chunk.offsets.size()) - 1;
        chunk_work.push_back(chunk_work.back() + chunk.offsets.back() + RowWork * rows);
    }
}

CHARMMPotential::Share CHARMMPotential::ChunkShare(Part part) const
{
    const int t = part.index, T = part.count;
    const int num_chunks = static_cast<int>(neighbour_table.chunks.size());
    const std::int64_t total = chunk_work.empty() ? 0 : chunk_work.back();
    // The first chunk that starts at or after the work share k / T of the whole.
    const auto bound = [&](int k) {
        if (k >= T) return num_chunks;
        const auto it = std::lower_bound(chunk_work.begin(), chunk_work.end(), total * k / T);
        return std::min(num_chunks, static_cast<int>(it - chunk_work.begin()));
    };
    return Share{bound(t), bound(t + 1)};
}

void CHARMMPotential::GatherSortedPositions(const Vec3D* x)
{
    const int* order = neighbour_table.order.data();
    const double limit = 0.25 * PruneMargin * PruneMargin;
    int moved = 0;
#pragma omp for schedule(static) nowait
    for (int p = 0; p < num_atoms; ++p) {
        const Vec3D& xp = x[order[p]];
        sorted_x[p] = xp.x;
        sorted_y[p] = xp.y;
        sorted_z[p] = xp.z;
        sorted_points[p] = PaddedVec{xp.x, xp.y, xp.z, 0.0};
        const double dx = xp.x - pruned_x[p], dy = xp.y - pruned_y[p], dz = xp.z - pruned_z[p];
        moved += dx * dx + dy * dy + dz * dz <= limit ? 0 : 1;  // a non-finite move too
    }
    if (moved > 0) {
#pragma omp atomic write
        prune_due = true;
    }
    // Every thread's flag is set before any thread reads it.
#pragma omp barrier
}

int CHARMMPotential::FilterRow(int p, const int* list, int len, double cut2, double* r2_all,
                               int* partner, double* R2) const
{
    const double *X = sorted_x.data(), *Y = sorted_y.data(), *Z = sorted_z.data();
    const double xi = X[p], yi = Y[p], zi = Z[p];
    if (!periodic && PointCloud::HasWideUnit())
        return FilterRowWide(xi, yi, zi, len, list, X, Y, Z, cut2, r2_all, partner, R2);
    if (!periodic)
        return FilterRowPlain(xi, yi, zi, len, list, X, Y, Z, cut2, r2_all, partner, R2);
    int m = 0;
    for (int t = 0; t < len; ++t) {
        Vec3D d(xi - X[list[t]], yi - Y[list[t]], zi - Z[list[t]]);
        CalcMinimumImage(d);
        const double r2 = Dot(d, d);
        partner[m] = list[t];
        R2[m] = r2;
        m += r2 <= cut2 ? 1 : 0;
    }
    return m;
}

void CHARMMPotential::PruneTable()
{
    // Every thread reads the flag after the barrier of the positions' gather, and the last
    // barrier of the loop comes before it is cleared.
    if (!prune_due) return;
    const double reach = rcutoff + PruneMargin;
    const int num_chunks = static_cast<int>(neighbour_table.chunks.size());
    PairRow row(longest_row);
#pragma omp for schedule(dynamic, 1)
    for (int c = 0; c < num_chunks; ++c) {
        const NeighbourTable::Chunk& chunk = neighbour_table.chunks[c];
        NeighbourTable::Chunk& pruned = pruned_chunks[c];
        const int rows = static_cast<int>(chunk.offsets.size()) - 1;
        pruned.first_row = chunk.first_row;
        pruned.offsets.assign(1, 0);
        pruned.neighbours.resize(chunk.neighbours.size() + RowPadding);
        int m = 0;
        for (int r = 0; r < rows; ++r) {
            const int p = chunk.first_row + r;
            const int first = chunk.offsets[r], len = chunk.offsets[r + 1] - first;
            m += FilterRow(p, chunk.neighbours.data() + first, len, reach * reach,
                           row.r2_all.data(), pruned.neighbours.data() + m, row.r2.data());
            pruned.offsets.push_back(m);
            pruned_x[p] = sorted_x[p];
            pruned_y[p] = sorted_y[p];
            pruned_z[p] = sorted_z[p];
        }
        pruned.neighbours.resize(static_cast<std::size_t>(m));
    }
#pragma omp single nowait
    prune_due = false;
}

void CHARMMPotential::ListedPairTerms(PaddedVec* g, int offset, Part part, double& elec,
                                      double& vdw) const
{
    const PairFormulas k = Formulas();
    const Share share = ChunkShare(part);
    const double *X = sorted_x.data(), *Y = sorted_y.data(), *Z = sorted_z.data();
    const double* Q = sorted_charges.data();
    const int* type = sorted_types.data();
    PairRow row(longest_row);
    int* __restrict partner = row.partner.data();
    double* __restrict R2_all = row.r2_all.data();
    double* __restrict R2 = row.r2.data();
    double* __restrict G = row.G.data();
    const double cut2 = rcutoff2;
    // The part's sums in locals, which the gradient's stores cannot touch.
    double e_part = 0.0, v_part = 0.0;
    const bool overlap = !periodic && PointCloud::HasWideUnit();
    PairRow other(overlap ? longest_row : 0);
    for (int c = share.first; c < share.last; ++c) {
        const NeighbourTable::Chunk& chunk = pruned_chunks[c];
        const int rows = static_cast<int>(chunk.offsets.size()) - 1;
        const int* offsets = chunk.offsets.data();
        if (overlap) {
            // The filter of each row runs inside the kernel of the row before it.
            PairRow* now = &row;
            PairRow* then = &other;
            // (Past the last row: nothing to filter.)
            const auto job = [&](int r, PairRow& into) {
                FilterJob f{0.0, 0.0, 0.0, cut2, nullptr, 0, 0, X, Y, Z,
                            into.partner.data(), into.r2.data(), 0};
                if (r < rows) {
                    const int p = chunk.first_row + r;
                    f.xi = X[p], f.yi = Y[p], f.zi = Z[p];
                    f.list = chunk.neighbours.data() + offsets[r];
                    f.len = offsets[r + 1] - offsets[r];
                }
                return f;
            };
            FilterJob current = job(0, *now);
            FilterAll(current);
            for (int r = 0; r < rows; ++r) {
                const int p = chunk.first_row + r, m = current.m;
                int padded = m;
                for (; padded % RowPadding != 0; ++padded) {
                    now->partner[padded] = p;
                    now->r2[padded] = 2.0 * cut2;
                }
                FilterJob next = job(r + 1, *then);
                const RowGradient direct{p, m, sorted_points.data(), g, offset};
                const int row_type = type[p] * num_types;
                double e_row, v_row;
                KernelRowWide(k, padded, now->partner.data(), now->r2.data(), Q[p], Q, type,
                              table_A.data() + row_type, table_B.data() + row_type,
                              now->G.data(), e_row, v_row, &direct, &next);
                e_part += e_row;
                v_part += v_row;
                current = next;
                std::swap(now, then);
            }
            continue;
        }
        for (int r = 0; r < rows; ++r) {
            const int p = chunk.first_row + r;
            const double xi = X[p], yi = Y[p], zi = Z[p];
            const int* list = chunk.neighbours.data() + offsets[r];
            const int len = offsets[r + 1] - offsets[r];
            // Distance filter: keep the pairs within the cutoff, without branches.
            const int m = FilterRow(p, list, len, cut2, R2_all, partner, R2);
            int padded = m;
            for (; padded % RowPadding != 0; ++padded) {
                partner[padded] = p;
                R2[padded] = 2.0 * cut2;
            }
            const int row_type = type[p] * num_types;
            double e_row, v_row;
            // Gradient: +G d on the row's atom, -G d on each partner; with images, below.
            const RowGradient direct{p, m, sorted_points.data(), g, offset};
            KernelRow(k, padded, partner, R2, Q[p], Q, type, table_A.data() + row_type,
                      table_B.data() + row_type, G, e_row, v_row, periodic ? nullptr : &direct);
            e_part += e_row;
            v_part += v_row;
            if (!periodic) continue;
            double gx = 0.0, gy = 0.0, gz = 0.0;
            for (int t = 0; t < m; ++t) {
                const int q = partner[t];
                Vec3D d(xi - X[q], yi - Y[q], zi - Z[q]);
                CalcMinimumImage(d);
                const double fx = G[t] * d.x, fy = G[t] * d.y, fz = G[t] * d.z;
                gx += fx, gy += fy, gz += fz;
                PaddedVec& gq = g[q - offset];
                gq.x -= fx, gq.y -= fy, gq.z -= fz;
            }
            PaddedVec& gp = g[p - offset];
            gp.x += gx, gp.y += gy, gp.z += gz;
        }
    }
    elec += e_part;
    vdw += v_part;
}

void CHARMMPotential::AllPairTerms(const Vec3D* x, Vec3D* g, Part part, double& elec,
                                   double& vdw) const
{
    const PairFormulas k = Formulas();
    const Share share = TriangleShare(num_atoms, part.index, part.count);
    for (int i = share.first; i < share.last; ++i) {
        // Each row is summed on its own first: the excluded pairs make the running sums
        // large, and row sums keep their rounding small.
        Vec3D gi;
        double e_row = 0.0, v_row = 0.0;
        for (int j = 0; j < i; ++j) {
            const Vec3D d = x[i] - x[j];
            double C, A, B, e, v, G;
            NormalCoefficients(i, j, C, A, B);
            k.Pair(C, A, B, Dot(d, d), e, v, G);
            e_row += e;
            v_row += v;
            gi += G * d;
            g[j] -= G * d;
        }
        elec += e_row;
        vdw += v_row;
        g[i] += gi;
    }
}

}  // namespace ostrel
