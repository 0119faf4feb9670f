#include "charmm/CHARMMPotential.h"
#include "charmm/VectorUnit.h"
#include "sys/ComputationalResource.h"

#include <algorithm>
#include <cmath>
#include <memory>


namespace ostrel {

namespace {

const double Pi = 3.141592653589793;

// Terms handled together: their geometry is computed across the block in vector lanes, the
// parts that need the parameters or a libm call term by term, and the gradient is added term by
// term in term order. Every lane computes exactly what the term's own formula gives.
const int Block = 64;

// The geometry of a block of dihedrals or impropers (i, j, k, l) from their bond vectors
// b1 = x_j - x_i, b2 = x_k - x_j, b3 = x_l - x_k: the angle's cosine and sine (of
// phi = atan2(y, x), in (-pi, pi]) and what the gradient needs. Not valid when a bond angle at j
// or k is straight or folded, or a bond has no length.
struct TorsionBlock {
    double b[9][Block];            // b1, b2, b3, components x, y, z each
    double n1[Block], n2[Block], n3[Block];  // bond lengths
    double c12[Block], c23[Block];  // cosines of the bond angles at j and k
    double p[3][Block], q[3][Block];  // u1 x u2 and u2 x u3
    double x[Block], y[Block];      // p . q and ((q x u2) . p)
    double cos_phi[Block], sin_phi[Block];
    // cos and sin of n phi for n = 0 .. MaxPower, by the angle-sum recurrence.
    static const int MaxPower = 6;
    double cos_n[MaxPower + 1][Block], sin_n[MaxPower + 1][Block];
    bool valid[Block];              // set by Validate
    double F[Block];                // dE/dphi
    double f[12][Block];            // gradient on i, j, k, l
};

void SetBonds(TorsionBlock& tb, int t, const Vec3D& b1, const Vec3D& b2, const Vec3D& b3)
{
    const Vec3D* bonds[3] = {&b1, &b2, &b3};
    for (int v = 0; v < 3; ++v) {
        tb.b[3 * v][t] = bonds[v]->x;
        tb.b[3 * v + 1][t] = bonds[v]->y;
        tb.b[3 * v + 2][t] = bonds[v]->z;
    }
}

void TorsionGeometry(TorsionBlock& tb, int len)
{
    VectorUnit::Run([](TorsionBlock& tb, int len) OSTREL_INLINE {
#pragma omp simd
        for (int t = 0; t < len; ++t) {
            const Vec3D b1(tb.b[0][t], tb.b[1][t], tb.b[2][t]);
            const Vec3D b2(tb.b[3][t], tb.b[4][t], tb.b[5][t]);
            const Vec3D b3(tb.b[6][t], tb.b[7][t], tb.b[8][t]);
            const double n1 = Norm(b1), n2 = Norm(b2), n3 = Norm(b3);
            const Vec3D u1 = b1 / n1, u2 = b2 / n2, u3 = b3 / n3;
            const double c12 = Dot(u1, u2), c23 = Dot(u2, u3);
            const Vec3D p = Cross(u1, u2), q = Cross(u2, u3);
            // With m = q x u2, phi = atan2(m . p, p . q); the common length of the unnormalised
            // products cancels in the angle, its cosine and sine.
            const Vec3D m = Cross(q, u2);
            const double x = Dot(p, q), y = Dot(m, p);
            const double inv_h = 1.0 / std::sqrt(x * x + y * y);
            tb.n1[t] = n1, tb.n2[t] = n2, tb.n3[t] = n3;
            tb.c12[t] = c12, tb.c23[t] = c23;
            tb.p[0][t] = p.x, tb.p[1][t] = p.y, tb.p[2][t] = p.z;
            tb.q[0][t] = q.x, tb.q[1][t] = q.y, tb.q[2][t] = q.z;
            tb.x[t] = x, tb.y[t] = y;
            tb.cos_phi[t] = x * inv_h;
            tb.sin_phi[t] = y * inv_h;
        }
    }, tb, len);
}

// Written so that a bond without length (NaN cosines) is invalid too.
void TorsionPowers(TorsionBlock& tb, int len)
{
    VectorUnit::Run([](TorsionBlock& tb, int len) OSTREL_INLINE {
#pragma omp simd
        for (int t = 0; t < len; ++t) {
            const double cos_phi = tb.cos_phi[t], sin_phi = tb.sin_phi[t];
            double c = 1.0, s = 0.0;
            tb.cos_n[0][t] = c;
            tb.sin_n[0][t] = s;
            for (int n = 1; n <= TorsionBlock::MaxPower; ++n) {
                const double next_c = c * cos_phi - s * sin_phi;
                s = s * cos_phi + c * sin_phi;
                c = next_c;
                tb.cos_n[n][t] = c;
                tb.sin_n[n][t] = s;
            }
        }
    }, tb, len);
}

void Validate(TorsionBlock& tb, int len)
{
    for (int t = 0; t < len; ++t)
        tb.valid[t] = std::fabs(1.0 - tb.c12[t] * tb.c12[t]) >= 1e-8 &&
                      std::fabs(1.0 - tb.c23[t] * tb.c23[t]) >= 1e-8;
}

// The gradient of energies with dE/dphi = F over the four atoms of each term.
void TorsionForces(TorsionBlock& tb, int len)
{
    VectorUnit::Run([](TorsionBlock& tb, int len) OSTREL_INLINE {
#pragma omp simd
        for (int t = 0; t < len; ++t) {
            const double F = tb.F[t], c12 = tb.c12[t], c23 = tb.c23[t], n1 = tb.n1[t],
                         n3 = tb.n3[t];
            const Vec3D p(tb.p[0][t], tb.p[1][t], tb.p[2][t]);
            const Vec3D q(tb.q[0][t], tb.q[1][t], tb.q[2][t]);
            const Vec3D Fi = (F / ((c12 * c12 - 1.0) * n1)) * p;
            const Vec3D Fl = (F / ((1.0 - c23 * c23) * n3)) * q;
            const Vec3D Fj = ((c23 * n3) * Fl - (c12 * n1) * Fi) / tb.n2[t] - Fi;
            const Vec3D Fk = -1.0 * (Fi + Fj + Fl);
            const Vec3D* forces[4] = {&Fi, &Fj, &Fk, &Fl};
            for (int a = 0; a < 4; ++a) {
                tb.f[3 * a][t] = forces[a]->x;
                tb.f[3 * a + 1][t] = forces[a]->y;
                tb.f[3 * a + 2][t] = forces[a]->z;
            }
        }
    }, tb, len);
}

Vec3D Force(const TorsionBlock& tb, int atom, int t)
{
    return Vec3D(tb.f[3 * atom][t], tb.f[3 * atom + 1][t], tb.f[3 * atom + 2][t]);
}

// The geometry of a block of angles (i, j, k), j the vertex, from d_ij, d_kj and d_ik, and
// the radial and angular parts of the gradient once the term-by-term factors are set.
struct AngleBlock {
    double d[9][Block];               // d_ij, d_kj, d_ik
    double rij[Block], rkj[Block], s[Block];
    double eij[3][Block], ekj[3][Block];
    double c[Block];                  // cos theta
    double ub[Block];                 // Urey-Bradley factor of d_ik
    double w[Block];                  // 2 ktheta (theta - theta0)
    double fi[3][Block], fk[3][Block];
};

void AngleGeometry(AngleBlock& ab, int len)
{
    VectorUnit::Run([](AngleBlock& ab, int len) OSTREL_INLINE {
#pragma omp simd
        for (int t = 0; t < len; ++t) {
            const Vec3D dij(ab.d[0][t], ab.d[1][t], ab.d[2][t]);
            const Vec3D dkj(ab.d[3][t], ab.d[4][t], ab.d[5][t]);
            const Vec3D dik(ab.d[6][t], ab.d[7][t], ab.d[8][t]);
            const double rij = Norm(dij), rkj = Norm(dkj), s = Norm(dik);
            const Vec3D eij = dij / rij, ekj = dkj / rkj;
            ab.rij[t] = rij, ab.rkj[t] = rkj, ab.s[t] = s;
            ab.eij[0][t] = eij.x, ab.eij[1][t] = eij.y, ab.eij[2][t] = eij.z;
            ab.ekj[0][t] = ekj.x, ab.ekj[1][t] = ekj.y, ab.ekj[2][t] = ekj.z;
            ab.c[t] = Dot(eij, ekj);
        }
    }, ab, len);
}

void AngleForces(AngleBlock& ab, int len)
{
    VectorUnit::Run([](AngleBlock& ab, int len) OSTREL_INLINE {
#pragma omp simd
        for (int t = 0; t < len; ++t) {
            const Vec3D eij(ab.eij[0][t], ab.eij[1][t], ab.eij[2][t]);
            const Vec3D ekj(ab.ekj[0][t], ab.ekj[1][t], ab.ekj[2][t]);
            const Vec3D n = Cross(eij, ekj);
            const Vec3D w = ab.w[t] * (n / Norm(n));
            const Vec3D fi = Cross(eij, w) / ab.rij[t];
            const Vec3D fk = Cross(w, ekj) / ab.rkj[t];
            ab.fi[0][t] = fi.x, ab.fi[1][t] = fi.y, ab.fi[2][t] = fi.z;
            ab.fk[0][t] = fk.x, ab.fk[1][t] = fk.y, ab.fk[2][t] = fk.z;
        }
    }, ab, len);
}

}  // namespace

double CHARMMPotential::RunFamily(BondedLoop terms, const Vec3D* x, Vec3D* grad)
{
    ResetGradBuffer();
    const int team = Team(), parts = team;
    std::vector<double> energies(static_cast<std::size_t>(parts), 0.0);
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
    for (int p = 0; p < parts; ++p)
        energies[p] = (this->*terms)(x, grad_buffers[p].data(), Part{p, parts});
    ReduceGradBuffer(grad);
    return SumInOrder(energies);
}

double CHARMMPotential::CalcBondEnergyGrad(const Vec3D* x, Vec3D* grad)
{
    return bond_energy = RunFamily(&CHARMMPotential::BondTerms, x, grad);
}

double CHARMMPotential::CalcAngleEnergyGrad(const Vec3D* x, Vec3D* grad)
{
    return angle_energy = RunFamily(&CHARMMPotential::AngleTerms, x, grad);
}

double CHARMMPotential::CalcDihedralEnergyGrad(const Vec3D* x, Vec3D* grad)
{
    return dihedral_energy = RunFamily(&CHARMMPotential::DihedralTerms, x, grad);
}

double CHARMMPotential::CalcImproperEnergyGrad(const Vec3D* x, Vec3D* grad)
{
    return improper_energy = RunFamily(&CHARMMPotential::ImproperTerms, x, grad);
}

double CHARMMPotential::BondTerms(const Vec3D* x, Vec3D* g, Part part) const
{
    const Share share = ShareOf(static_cast<int>(bonds.size()), part);
    double energy = 0.0;
    for (int t = share.first; t < share.last; ++t) {
        const int i = bonds[t].first, j = bonds[t].second;
        const BondParam& p = bond_params[t];
        const Vec3D d = Difference(x[i], x[j]);
        const double r = Norm(d);
        energy += p.kb * (r - p.b0) * (r - p.b0);
        if (r > 0.0) {  // coinciding atoms: no direction, no gradient
            const Vec3D f = (2.0 * p.kb * (r - p.b0) / r) * d;
            g[i] += f;
            g[j] -= f;
        }
    }
    return energy;
}

double CHARMMPotential::AngleTerms(const Vec3D* x, Vec3D* g, Part part) const
{
    const int count = static_cast<int>(angles.size());
    const int num_blocks = (count + Block - 1) / Block;
    double energy = 0.0;
    // On the heap: a block is far larger than a thread's stack should hold.
    const std::unique_ptr<AngleBlock> block_data(new AngleBlock);
    AngleBlock& ab = *block_data;
    const Share share = ShareOf(num_blocks, part);
    for (int block = share.first; block < share.last; ++block) {
        const int first = block * Block, len = std::min(Block, count - first);
        for (int t = 0; t < len; ++t) {
            const auto [i, j, k] = angles[first + t];
            const Vec3D d[3] = {Difference(x[i], x[j]), Difference(x[k], x[j]),
                                Difference(x[i], x[k])};
            for (int v = 0; v < 3; ++v) {
                ab.d[3 * v][t] = d[v].x;
                ab.d[3 * v + 1][t] = d[v].y;
                ab.d[3 * v + 2][t] = d[v].z;
            }
        }
        AngleGeometry(ab, len);
        for (int t = 0; t < len; ++t) {
            const AngleParam& p = angle_params[first + t];
            const double theta0 = p.theta0 * Degree2Radian;
            const double s = ab.s[t], c = ab.c[t];
            // Urey-Bradley 1-3 term.
            energy += p.kUB * (s - p.S0) * (s - p.S0);
            ab.ub[t] = 2.0 * p.kUB * (s - p.S0) / s;
            ab.w[t] = 0.0;
            if (!(c <= 0.99999999)) {  // folded, or an arm without length
                energy += p.ktheta * (0.0 - theta0) * (0.0 - theta0);
            } else if (c < -0.99999999) {
                energy += p.ktheta * (Pi - theta0) * (Pi - theta0);
            } else {
                const double theta = std::acos(c);
                energy += p.ktheta * (theta - theta0) * (theta - theta0);
                ab.w[t] = 2.0 * p.ktheta * (theta - theta0);
            }
        }
        AngleForces(ab, len);
        for (int t = 0; t < len; ++t) {
            const auto [i, j, k] = angles[first + t];
            if (ab.s[t] > 0.0) {  // coinciding end atoms: no direction, no gradient
                const Vec3D f = ab.ub[t] * Vec3D(ab.d[6][t], ab.d[7][t], ab.d[8][t]);
                g[i] += f;
                g[k] -= f;
            }
            const double c = ab.c[t];
            if (c <= 0.99999999 && !(c < -0.99999999)) {
                const Vec3D fi(ab.fi[0][t], ab.fi[1][t], ab.fi[2][t]);
                const Vec3D fk(ab.fk[0][t], ab.fk[1][t], ab.fk[2][t]);
                g[i] += fi;
                g[k] += fk;
                g[j] -= fi + fk;
            }
        }
    }
    return energy;
}

// The frame both torsion families share, for each block of terms: their geometry in vector
// lanes; terms(first, len, tb) returns the energy of the block's valid terms, summed in term
// order, and sets tb.F[t] to dE/dangle (0 where invalid); then the forces in vector lanes, added
// term by term.
template <class Torsions, class Terms>
double CHARMMPotential::TorsionFrame(const Torsions& list, const Vec3D* x, Vec3D* g,
                                     Part part, Terms terms) const
{
    const int count = static_cast<int>(list.size());
    const int num_blocks = (count + Block - 1) / Block;
    double energy = 0.0;
    const std::unique_ptr<TorsionBlock> block_data(new TorsionBlock);
    TorsionBlock& tb = *block_data;
    const Share share = ShareOf(num_blocks, part);
    for (int block = share.first; block < share.last; ++block) {
        const int first = block * Block, len = std::min(Block, count - first);
        for (int t = 0; t < len; ++t) {
            const auto [i, j, k, l] = list[first + t];
            SetBonds(tb, t, Difference(x[j], x[i]), Difference(x[k], x[j]),
                     Difference(x[l], x[k]));
        }
        TorsionGeometry(tb, len);
        TorsionPowers(tb, len);
        Validate(tb, len);
        energy += terms(first, len, tb);
        TorsionForces(tb, len);
        for (int t = 0; t < len; ++t) {
            if (!tb.valid[t]) continue;
            const auto [i, j, k, l] = list[first + t];
            g[i] += Force(tb, 0, t);
            g[j] += Force(tb, 1, t);
            g[k] += Force(tb, 2, t);
            g[l] += Force(tb, 3, t);
        }
    }
    return energy;
}

double CHARMMPotential::DihedralTerms(const Vec3D* x, Vec3D* g, Part part) const
{
    // Each term k (1 + cos(n phi - delta)) from cos and sin of n phi (by the angle-sum
    // recurrence) and of delta (set up once); the gradient is linear in dE/dphi, so the terms'
    // derivatives are summed first. The block's terms are taken in one run (no loop per
    // dihedral, whose varying length the branch predictor cannot follow), each dihedral's sums
    // kept apart.
    const auto terms = [this](int first, int len, TorsionBlock& tb) {
        double energy_of[Block] = {}, F_of[Block] = {};
        const int last = dihedral_term_first[first + len];
        for (int n = dihedral_term_first[first]; n < last; ++n) {
            const int t = dihedral_term_owner[n] - first;
            const double cos_phi = tb.cos_phi[t], sin_phi = tb.sin_phi[t];
            const DihedralTerm& p = dihedral_terms[n];
            const int multiplicity = p.multiplicity < 0 ? -p.multiplicity : p.multiplicity;
            const int known = std::min(multiplicity, +TorsionBlock::MaxPower);
            double c = tb.cos_n[known][t], s = tb.sin_n[known][t];
            for (int power = known; power < multiplicity; ++power) {
                const double next_c = c * cos_phi - s * sin_phi;
                s = s * cos_phi + c * sin_phi;
                c = next_c;
            }
            if (p.multiplicity < 0) s = -s;
            const double cos_a = c * p.cos_delta + s * p.sin_delta;
            const double sin_a = s * p.cos_delta - c * p.sin_delta;
            energy_of[t] += p.kchi * (1.0 + cos_a);
            F_of[t] += -p.multiplicity * p.kchi * sin_a;
        }
        double energy = 0.0;
        for (int t = 0; t < len; ++t) {
            tb.F[t] = tb.valid[t] ? F_of[t] : 0.0;
            if (tb.valid[t]) energy += energy_of[t];
        }
        return energy;
    };
    return TorsionFrame(dihedrals, x, g, part, terms);
}

double CHARMMPotential::ImproperTerms(const Vec3D* x, Vec3D* g, Part part) const
{
    // Invalid at a straight or folded bond angle: no plane. The deviation is an angle, taken in
    // (-pi, pi], so psi0 = 180 and psi = -179 degrees are 1 degree apart.
    const auto terms = [this](int first, int len, TorsionBlock& tb) {
        double energy = 0.0;
        for (int t = 0; t < len; ++t) {
            tb.F[t] = 0.0;
            if (!tb.valid[t]) continue;
            const ImproperParam& p = improper_params[first + t];
            double dpsi = std::remainder(std::atan2(tb.y[t], tb.x[t]) - p.psi0 * Degree2Radian,
                                         2.0 * Pi);
            if (dpsi <= -Pi) dpsi += 2.0 * Pi;
            tb.F[t] = 2.0 * p.kpsi * dpsi;
            energy += p.kpsi * dpsi * dpsi;
        }
        return energy;
    };
    return TorsionFrame(impropers, x, g, part, terms);
}

}  // namespace ostrel
