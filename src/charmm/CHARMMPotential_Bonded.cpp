#include "charmm/CHARMMPotential.h"

#include <cmath>


namespace ostrel {

namespace {

const double Pi = 3.141592653589793;

Vec3D operator-(const Vec3D& a, const Vec3D& b) { return Vec3D(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec3D operator+(const Vec3D& a, const Vec3D& b) { return Vec3D(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec3D operator*(double s, const Vec3D& a) { return Vec3D(s * a.x, s * a.y, s * a.z); }
// One division per vector: the reciprocal scales all three components.
Vec3D operator/(const Vec3D& a, double s)
{
    const double inv = 1.0 / s;
    return Vec3D(a.x * inv, a.y * inv, a.z * inv);
}
Vec3D& operator+=(Vec3D& a, const Vec3D& b) { return a = a + b; }
Vec3D& operator-=(Vec3D& a, const Vec3D& b) { return a = a - b; }
double Dot(const Vec3D& a, const Vec3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Norm(const Vec3D& a) { return std::sqrt(Dot(a, a)); }
Vec3D Cross(const Vec3D& a, const Vec3D& b)
{
    return Vec3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The geometry of a dihedral or improper (i, j, k, l): its angle in (-pi, pi] and what the
// gradient needs. Not valid when a bond angle at j or k is straight or folded, or a bond has
// no length.
struct Torsion {
    bool valid;
    double phi;               // only when asked for
    double cos_phi, sin_phi;
    double c12, c23;        // cosines of the bond angles at j and k
    double n1, n2, n3;      // bond lengths
    Vec3D cross12, cross23;  // u1 x u2 and u2 x u3
};

Torsion MakeTorsion(const Vec3D& b1, const Vec3D& b2, const Vec3D& b3, bool angle)
{
    Torsion t{};
    t.n1 = Norm(b1);
    t.n2 = Norm(b2);
    t.n3 = Norm(b3);
    const Vec3D u1 = b1 / t.n1, u2 = b2 / t.n2, u3 = b3 / t.n3;
    t.c12 = Dot(u1, u2);
    t.c23 = Dot(u2, u3);
    // Written so that a bond without length (NaN cosines) is invalid too.
    t.valid = std::fabs(1.0 - t.c12 * t.c12) >= 1e-8 && std::fabs(1.0 - t.c23 * t.c23) >= 1e-8;
    if (!t.valid) return t;
    t.cross12 = Cross(u1, u2);
    t.cross23 = Cross(u2, u3);
    // With p = u1 x u2, q = u2 x u3 and m = q x u2 (normalised), phi = atan2(m . p, p . q); the
    // common length of the unnormalised products cancels in the angle, its cosine and sine.
    const Vec3D m = Cross(t.cross23, u2);
    const double x = Dot(t.cross12, t.cross23), y = Dot(m, t.cross12);
    const double inv_h = 1.0 / std::sqrt(x * x + y * y);
    t.cos_phi = x * inv_h;
    t.sin_phi = y * inv_h;
    if (angle) t.phi = std::atan2(y, x);
    return t;
}

// Adds the gradient of an energy with dE/dphi = F over the four atoms.
void AddTorsionGradient(const Torsion& t, double F, Vec3D& gi, Vec3D& gj, Vec3D& gk, Vec3D& gl)
{
    const Vec3D Fi = (F / ((t.c12 * t.c12 - 1.0) * t.n1)) * t.cross12;
    const Vec3D Fl = (F / ((1.0 - t.c23 * t.c23) * t.n3)) * t.cross23;
    const Vec3D Fj = ((t.c23 * t.n3) * Fl - (t.c12 * t.n1) * Fi) / t.n2 - Fi;
    const Vec3D Fk = -1.0 * (Fi + Fj + Fl);
    gi += Fi;
    gj += Fj;
    gk += Fk;
    gl += Fl;
}

// Terms per dynamic chunk of the worksharing loops.
const int BondedChunk = 256;

}  // namespace

double CHARMMPotential::RunFamily(BondedLoop terms, const Vec3D* x, Vec3D* grad)
{
    ResetGradBuffer();
    double energy = 0.0;
#pragma omp parallel num_threads(num_grad_buffers) reduction(+ : energy)
    energy += (this->*terms)(x, OwnBuffer());
    ReduceGradBuffer(grad);
    return energy;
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

double CHARMMPotential::BondTerms(const Vec3D* x, Vec3D* g) const
{
    const int count = static_cast<int>(bonds.size());
    double energy = 0.0;
#pragma omp for schedule(dynamic, BondedChunk) nowait
    for (int t = 0; t < count; ++t) {
        const int i = bonds[t].first, j = bonds[t].second;
        const BondParam& p = bond_params[t];
        const Vec3D d = Difference(x[i], x[j]);
        const double r = Norm(d);
        energy += p.kb * (r - p.b0) * (r - p.b0);
        if (r > 0.0) {  // coinciding atoms: no direction, no gradient
            const Vec3D f = (2.0 * p.kb * (r - p.b0) / r) * d;
            g[Slot(i)] += f;
            g[Slot(j)] -= f;
        }
    }
    return energy;
}

double CHARMMPotential::AngleTerms(const Vec3D* x, Vec3D* g) const
{
    const int count = static_cast<int>(angles.size());
    double energy = 0.0;
#pragma omp for schedule(dynamic, BondedChunk) nowait
    for (int t = 0; t < count; ++t) {
        const auto [i, j, k] = angles[t];
        const AngleParam& p = angle_params[t];
        const Vec3D dij = Difference(x[i], x[j]);
        const Vec3D dkj = Difference(x[k], x[j]);
        const Vec3D dik = Difference(x[i], x[k]);
        const double theta0 = p.theta0 * Degree2Radian;
        const double rij = Norm(dij), rkj = Norm(dkj), s = Norm(dik);
        const Vec3D eij = dij / rij, ekj = dkj / rkj;
        // Urey-Bradley 1-3 term.
        energy += p.kUB * (s - p.S0) * (s - p.S0);
        if (s > 0.0) {
            const Vec3D f = (2.0 * p.kUB * (s - p.S0) / s) * dik;
            g[Slot(i)] += f;
            g[Slot(k)] -= f;
        }
        const double c = Dot(eij, ekj);
        if (!(c <= 0.99999999)) {  // folded, or an arm without length
            energy += p.ktheta * (0.0 - theta0) * (0.0 - theta0);
        } else if (c < -0.99999999) {
            energy += p.ktheta * (Pi - theta0) * (Pi - theta0);
        } else {
            const double theta = std::acos(c);
            energy += p.ktheta * (theta - theta0) * (theta - theta0);
            const Vec3D n = Cross(eij, ekj);
            const Vec3D w = (2.0 * p.ktheta * (theta - theta0)) * (n / Norm(n));
            const Vec3D fi = Cross(eij, w) / rij;
            const Vec3D fk = Cross(w, ekj) / rkj;
            g[Slot(i)] += fi;
            g[Slot(k)] += fk;
            g[Slot(j)] -= fi + fk;
        }
    }
    return energy;
}

double CHARMMPotential::DihedralTerms(const Vec3D* x, Vec3D* g) const
{
    const int count = static_cast<int>(dihedrals.size());
    double energy = 0.0;
#pragma omp for schedule(dynamic, BondedChunk) nowait
    for (int t = 0; t < count; ++t) {
        const auto [i, j, k, l] = dihedrals[t];
        const Torsion tor = MakeTorsion(Difference(x[j], x[i]), Difference(x[k], x[j]),
                                        Difference(x[l], x[k]), false);
        if (!tor.valid) continue;
        // Each term k (1 + cos(n phi - delta)) from cos and sin of n phi (by the angle-sum
        // recurrence) and of delta (set up once); the gradient is linear in dE/dphi, so the
        // terms' derivatives are summed first.
        double F = 0.0;
        const std::vector<DihedralParam>& terms = dihedral_params[t];
        for (std::size_t n = 0; n < terms.size(); ++n) {
            const DihedralParam& p = terms[n];
            const int multiplicity = p.multiplicity < 0 ? -p.multiplicity : p.multiplicity;
            double c = 1.0, s = 0.0;
            for (int power = 0; power < multiplicity; ++power) {
                const double next_c = c * tor.cos_phi - s * tor.sin_phi;
                s = s * tor.cos_phi + c * tor.sin_phi;
                c = next_c;
            }
            if (p.multiplicity < 0) s = -s;
            const double cos_delta = dihedral_phases[t][n].first;
            const double sin_delta = dihedral_phases[t][n].second;
            const double cos_a = c * cos_delta + s * sin_delta;
            const double sin_a = s * cos_delta - c * sin_delta;
            energy += p.kchi * (1.0 + cos_a);
            F += -p.multiplicity * p.kchi * sin_a;
        }
        AddTorsionGradient(tor, F, g[Slot(i)], g[Slot(j)], g[Slot(k)], g[Slot(l)]);
    }
    return energy;
}

double CHARMMPotential::ImproperTerms(const Vec3D* x, Vec3D* g) const
{
    const int count = static_cast<int>(impropers.size());
    double energy = 0.0;
#pragma omp for schedule(dynamic, BondedChunk) nowait
    for (int t = 0; t < count; ++t) {
        const auto [i, j, k, l] = impropers[t];
        const ImproperParam& p = improper_params[t];
        const Torsion tor = MakeTorsion(Difference(x[j], x[i]), Difference(x[k], x[j]),
                                        Difference(x[l], x[k]), true);
        if (!tor.valid) continue;  // no plane at a straight or folded bond angle
        // The deviation is an angle: taken in (-pi, pi], so psi0 = 180 and psi = -179
        // degrees are 1 degree apart.
        double dpsi = std::remainder(tor.phi - p.psi0 * Degree2Radian, 2.0 * Pi);
        if (dpsi <= -Pi) dpsi += 2.0 * Pi;
        energy += p.kpsi * dpsi * dpsi;
        AddTorsionGradient(tor, 2.0 * p.kpsi * dpsi, g[Slot(i)], g[Slot(j)], g[Slot(k)],
                           g[Slot(l)]);
    }
    return energy;
}

}  // namespace ostrel
